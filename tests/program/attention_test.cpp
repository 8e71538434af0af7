// When the program asks for the user's attention: a line from the peer that a
// tick brings while the window is not active, and nothing else. Each request
// is a line "attention Form1" in the simulated trace; the simulated system
// ends it at the form's next activation ("attention ended Form1").
#include <algorithm>
#include <cstdio>
#include <optional>

#include "program/program_fixture.h"

using namespace ui::sim;
using test_support::ProgramTest;
using test_support::write_file;

namespace {

Step peer_writes(const std::string& line) {
    return run([line] { write_file("bufer", line + "\r\n"); });
}

struct Case {
    const char* name;
    Script steps;  // then the close box
    int requests;  // how often the program asks
    bool asking_at_end = false;
    Config config = {};
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Attention : public ProgramTest, public ::testing::WithParamInterface<Case> {};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // Three ticks read the peer's line: the first puts it into the box and
        // asks; the others find it there.
        {"APeersLineAsksOnceAndLaterTicksDoNotAskAgain", {turn_away(), peer_writes("hi"), wait(3000)}, 1, true},
        {"EachNewLineOfThePeerAsks",
         {turn_away(), peer_writes("one"), wait(1000), peer_writes("two"), wait(1000)}, 2, true},
        {"ItsOwnMessageComingBackDoesNotAsk", {type("mine"), click("Button1"), turn_away(), wait(3000)}, 0},
        // The creation read "start" into the box, the first show wrote it back
        // and emptied the box, and the ticks read it again.
        {"TheFirstShowsWriteBackReadBackDoesNotAsk", {turn_away(), wait(3000)}, 0},
        {"StartedInTheBackgroundTheWriteBackDoesNotAskButThePeerDoes",
         {wait(2000), peer_writes("hi"), wait(1000)}, 1, true, Config{.activate_on_show = false}},
        // Minimized, the program is not shown at all and reads what the
        // creation read; a new line asks all the same.
        {"StartedMinimizedAPeersLineAsks", {wait(2000), peer_writes("hi"), wait(1000)}, 1, true,
         Config{.show_command = 7}},
        {"MinimizedAPeersLineAsks", {minimize(), peer_writes("hi"), wait(1000)}, 1, true},
        {"AFailingTickDoesNotAsk",
         {turn_away(), run([] { std::remove("bufer"); }), wait(1000), answer_report(), peer_writes("start"),
          turn_away(), wait(2000)},
         0},
        {"AStartWithoutTheFileDoesNotAsk", {wait(2000), answer_report(), turn_away(), wait(2000)}, 0},
        {"TheActiveWindowReadsNothingAndAsksNothing", {peer_writes("hi"), wait(3000)}, 0},
        // The system ends the request at the activation; the line is in the
        // box by then, and later ticks that find it there do not ask again.
        {"ActivationEndsTheRequest",
         {turn_away(), peer_writes("hi"), wait(1000), turn_back(), turn_away(), wait(2000)}, 1, false},
    };
    return table;
}

TEST_P(Attention, AsksForALineOfThePeerOnly) {
    const Case& c = GetParam();
    if (std::string(c.name) != "AStartWithoutTheFileDoesNotAsk") write_file("bufer", "start\r\n");
    Script script = c.steps;
    bool asking = false;
    script.push_back(run([&] { asking = sim().asks_attention("Form1"); }));
    script.push_back(close());
    EXPECT_EQ(run_program(std::move(script), c.config), 0);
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
