// When the program asks for the user's attention: a new message that a tick
// reads while the user is not looking at the program, and nothing else. Each request
// is a line "attention Form1" in the simulated trace; the simulated system
// ends it at the form's next activation ("attention ended Form1").
#include <algorithm>
#include <cstdio>
#include <optional>

#include "program/program_fixture.h"
#include "rtl/error_codes.h"
#include "support/fault_files.h"

using namespace ui::sim;
using test_support::ProgramTest;
using test_support::write_file;

namespace {

Step peer_writes(const std::string& line) {
    return run([line] { write_file("bufer", line + "\r\n"); });
}

// The peer holds the file for reading, so that this copy's writes are refused
// and its reads are not; it lets go before it writes, as Windows would not
// let it write otherwise.
std::optional<test_support::PeerHold> peer_hold;
Step peer_holds() { return run([] { peer_hold.emplace(false); }); }
Step peer_lets_go() { return run([] { peer_hold.reset(); }); }

struct Case {
    const char* name;
    Script steps;  // then the ending
    int requests;  // how often the program asks
    bool asking_at_end = false;
    Config config = {};
    bool start_file = true;  // "start" in the file at the start, or no file
    int failing_write = 0;   // the nth block write fails, the disk being full
    Script ending = {close()};
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Attention : public ProgramTest, public ::testing::WithParamInterface<Case> {};

const std::string long_text(200, 'x');  // a block of 128 bytes and more

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // Three ticks read the peer's line: the first puts it into the box and
        // asks; the others read it again.
        {"APeersLineAsksOnceAndLaterTicksDoNotAskAgain", {turn_away(), peer_writes("hi"), wait(3000)}, 1, true},
        {"EachNewLineOfThePeerAsks",
         {turn_away(), peer_writes("one"), wait(1000), peer_writes("two"), wait(1000)}, 2, true},
        // The box shows the line up to its byte 0; what the ticks read is the
        // whole line, the same each time.
        {"ALineHoldingANulAsksOnceAndNotAgainAfterALook",
         {turn_away(), peer_writes(std::string("a\0b", 3)), wait(2000), turn_back(), turn_away(), wait(3000)}, 1},
        {"ItsOwnMessageComingBackDoesNotAsk", {type("mine"), click("Button1"), turn_away(), wait(3000)}, 0},
        // Read back, the file gives the text up to its first line end, its
        // CRs dropped: still this copy's own.
        {"ItsOwnMultiLineMessageComingBackDoesNotAsk",
         {type("one\r\ntwo\nthree"), click("Button1"), turn_away(), wait(2000)}, 0},
        {"ItsOwnMessageWithALoneCrAndAnEndOfFileByteDoesNotAsk",
         {type("a\rb\x1a" "c"), click("Button1"), turn_away(), wait(2000)}, 0},
        // Once the peer has said something else, this copy's old line from
        // the peer is news.
        {"APeerRepeatingThisCopysOldLineAsks",
         {type("ok"), click("Button1"), turn_away(), wait(1000), peer_writes("sure"), wait(1000), peer_writes("ok"),
          wait(1000)},
         2, true},
        {"APeersEmptyLineDoesNotAsk", {turn_away(), peer_writes("hi"), wait(1000), peer_writes(""), wait(2000)}, 1,
         true},
        // The disk full at the send's second block: the file holds its first
        // 128 bytes; at its first block: nothing.
        {"WhatASendThatFailedPartWayLeftDoesNotAsk",
         {type(long_text), click("Button1"), answer_report(), turn_away(), wait(2000)}, 0, false, {}, true, 3},
        {"TheEmptyFileASendThatFailedLeftDoesNotAsk",
         {type("hello"), click("Button1"), answer_report(), turn_away(), wait(2000)}, 0, false, {}, true, 2},
        // The creation read "start" into the box, the first show wrote it back
        // and emptied the box, and the ticks read it again.
        {"TheFirstShowsWriteBackReadBackDoesNotAsk", {turn_away(), wait(3000)}, 0},
        {"StartedInTheBackgroundTheWriteBackDoesNotAskButThePeerDoes",
         {wait(2000), peer_writes("hi"), wait(1000)}, 1, true, Config{.activate_on_show = false}},
        // Minimized from the start, the window has never been shown: nothing
        // to look at yet. Once restored and shown, a new line asks.
        {"StartedMinimizedNothingAsksBeforeTheFirstShow", {wait(2000), peer_writes("hi"), wait(1000)}, 0, false,
         Config{.show_command = 7}},
        {"StartedMinimizedALineAsksAfterTheFirstShow",
         {wait(1000), restore(), turn_away(), peer_writes("hi"), wait(1000)}, 1, true, Config{.show_command = 7}},
        {"MinimizedAPeersLineAsks", {minimize(), peer_writes("hi"), wait(1000)}, 1, true},
        {"AFailingTickDoesNotAsk",
         {turn_away(), run([] { std::remove("bufer"); }), wait(1000), answer_report(), peer_writes("start"),
          turn_away(), wait(2000)},
         0},
        {"AStartWithoutTheFileDoesNotAsk", {wait(2000), answer_report(), turn_away(), wait(2000)}, 0, false, {}, false},
        // The start-up report: the window is not on the screen yet, while the
        // ticks read what the peer wrote meanwhile.
        {"TheStartUpReportsTicksDoNotAsk",
         {wait(1000), peer_writes("late"), wait(2000), answer_report(), turn_away(), wait(2000)}, 0, false, {}, false},
        // The shutdown report: the window has left the screen.
        {"TheShutdownReportsTicksDoNotAsk", {type("unsent"), peer_holds()}, 0, false, {}, true, 0,
         {close(), peer_lets_go(), peer_writes("bye"), wait(2000), answer_report()}},
        // The user reads this copy's report: the program has the user's eyes.
        {"TicksWhileItsReportIsActiveDoNotAsk",
         {type("msg"), peer_holds(), click("Button1"), peer_lets_go(), peer_writes("hi"), wait(2000),
          answer_report()},
         0},
        {"ALineArrivingAfterTheUserTurnedAwayFromItsReportAsks",
         {type("msg"), peer_holds(), click("Button1"), turn_away(), peer_lets_go(), peer_writes("hi"), wait(1000),
          answer_report()},
         1},
        {"TheActiveWindowReadsNothingAndAsksNothing", {peer_writes("hi"), wait(3000)}, 0},
        // The system ends the request at the activation; later ticks that
        // read the same line do not ask again.
        {"ActivationEndsTheRequest",
         {turn_away(), peer_writes("hi"), wait(1000), turn_back(), turn_away(), wait(2000)}, 1, false},
    };
    return table;
}

TEST_P(Attention, AsksForANewMessageOnly) {
    const Case& c = GetParam();
    if (c.start_file) write_file("bufer", "start\r\n");
    test_support::FaultFiles disk;
    if (c.failing_write != 0)
        disk.fail(test_support::FaultFiles::Call::write, c.failing_write, rtl::windows_error::disk_full);
    Script script = c.steps;
    bool asking = false;
    script.push_back(run([&] { asking = sim().asks_attention("Form1"); }));
    script.insert(script.end(), c.ending.begin(), c.ending.end());
    EXPECT_EQ(run_program(std::move(script), c.config), 0);
    peer_hold.reset();
    EXPECT_EQ(static_cast<int>(sim().trace_of("attention Form1").size()), c.requests);
    EXPECT_EQ(asking, c.asking_at_end);
}

INSTANTIATE_TEST_SUITE_P(Program, Attention, ::testing::ValuesIn(cases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The request comes after the tick has put the peer's line into the box, and
// the next activation ends it.
TEST_F(ProgramTest, TheRequestFollowsTheLineInTheBoxAndEndsAtTheActivation) {
    write_file("bufer", "start\r\n");
    run_program({turn_away(), peer_writes("hi"), wait(1000), turn_back(), close()});
    const auto& t = sim().trace();
    auto tick = std::find(t.begin(), t.end(), "event Timer1.OnTimer Button2Click inactive");
    auto set = std::find(tick, t.end(), "set text Edit1");
    auto request = std::find(t.begin(), t.end(), "attention Form1");
    auto activated = std::find(request, t.end(), "activated Form1");
    auto ended = std::find(request, t.end(), "attention ended Form1");
    ASSERT_NE(set, t.end());
    EXPECT_LT(set, request);
    ASSERT_NE(activated, t.end());
    EXPECT_EQ(ended, activated + 1);
}

// The box is named for screen readers, the button by its caption and the
// window by its own; the hidden button is offered to none.
TEST_F(ProgramTest, AScreenReaderIsOfferedTheNamedBoxTheButtonAndTheWindow) {
    write_file("bufer", "start\r\n");
    std::optional<std::string> edit, button1, button2, form;
    run_program({run([&] {
                     edit = sim().accessible_name("Edit1");
                     button1 = sim().accessible_name("Button1");
                     button2 = sim().accessible_name("Button2");
                     form = sim().accessible_name("Form1");
                 }),
                 close()});
    EXPECT_EQ(edit, "Message");
    EXPECT_EQ(button1, "Отправить сообщение");
    EXPECT_EQ(button2, std::nullopt);
    EXPECT_EQ(form, "Тенвира_Приложение_1");
}

}  // namespace
