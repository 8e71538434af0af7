// The program on storage that takes its time: each file operation (a tick's
// read, a press's send, the first show's and the close's writes) ends
// file_work_ms after it was handed to the worker, on the simulated clock,
// while the user goes on using the window.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "program/program_fixture.h"
#include "program/situations.h"
#include "rtl/error_codes.h"
#include "ui/application.h"

using namespace ui::sim;
using test_support::PeerHold;
using test_support::ProgramTest;
using test_support::write_file;

using namespace scenarios;

namespace {

// The building's read and the first show's write take their time before
// the window is on the screen: the user's steps begin once it is.
Step until_shown(int file_work_ms) { return wait(2 * file_work_ms); }

Config slow(int file_work_ms) {
    Config config;
    config.file_work_ms = file_work_ms;
    return config;
}

}  // namespace

// One operation at a time: a tick that falls due while a read is in flight
// is dropped, not queued behind it (and fires no handler). Reads of 2.5 s
// with a tick each second: of the nine ticks after the window has turned
// away only the first, the fourth and the seventh read.
TEST_F(ProgramTest, TicksThatFallDueWhileAReadIsInFlightAreDropped) {
    write_file("bufer", "L\r\n");
    run_program({until_shown(2500), turn_away(), wait(9500), close()}, slow(2500));
    EXPECT_EQ(events(), (std::vector<std::string>{on_create, on_show, on_activate, tick_active, tick_inactive,
                                                  tick_inactive, tick_inactive, on_hide}));
}

// The press takes the box's text at the press; what is typed while the send
// is in flight stays, and on success only the sent text leaves the box. On
// a refusal the box keeps all of it, and the report is the same as ever.
TEST_F(ProgramTest, TextTypedDuringASendStaysInTheBox) {
    struct Row {
        bool refused;
        std::string during, after, file, report;
    };
    const Row rows[] = {
        {false, "abcdef", "def", "abc\r\n", ""},
        {true, "abcdef", "abcdef", "L\r\n", "I/O error 32."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.refused ? "refused" : "sent");
        write_file("bufer", "L\r\n");
        std::optional<PeerHold> peer;
        std::string during, after, file;
        Script script{until_shown(500),
                      type("abc"),
                      run([&] {
                          if (row.refused) peer.emplace(false);
                      }),
                      click("Button1"),
                      click("Edit1"),
                      type("def"),
                      run([&] { during = sim().edit_text("Edit1"); }),
                      wait(600)};
        if (row.refused) script.push_back(answer_report());
        script.push_back(run([&] {
            after = sim().edit_text("Edit1");
            file = test_support::file_bytes("bufer").value_or("<none>");
            peer.reset();
        }));
        script.push_back(close());
        run_program(std::move(script), slow(500));
        EXPECT_EQ(during, row.during);
        EXPECT_EQ(after, row.after);
        EXPECT_EQ(file, row.file);
        std::vector<std::string> texts;
        for (const auto& box : sim().boxes()) texts.push_back(box.text);
        EXPECT_EQ(texts, row.report.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.report});
        EXPECT_EQ(bufer(), row.after + "\r\n") << "the close writes what the box holds";
    }
}

// A press while a tick's read is in flight waits for it, and a press while
// an earlier send is in flight takes the box as it is at that press: each
// send goes out whole, one after the other, and what is typed after the
// last press stays in the box.
TEST_F(ProgramTest, APressWaitsForTheOperationInFlight) {
    write_file("bufer", "L\r\n");
    std::vector<std::string> sent;
    run_program({until_shown(700), type("one"), turn_away(), wait(1000), turn_back(), click("Button1"), wait(2000),
                 run([&] { sent.push_back(test_support::file_bytes("bufer").value_or("")); }), click("Edit1"),
                 type("two"), click("Button1"), click("Button1"), wait(2000),
                 run([&] { sent.push_back(test_support::file_bytes("bufer").value_or("")); }), close()},
                slow(700));
    EXPECT_EQ(sent, (std::vector<std::string>{"one\r\n", "two\r\n"}))
        << "a second press in a row sends the same text, not the box the first emptied";
    EXPECT_EQ(bufer(), "\r\n");
}

TEST_F(ProgramTest, APressDuringASendTakesTheBoxAtThatPress) {
    write_file("bufer", "L\r\n");
    std::vector<std::string> lines;
    std::string box;
    run_program(
        {until_shown(700), type("a"), click("Button1"), click("Edit1"), type("b"), click("Button1"), click("Edit1"),
         type("c"), wait(700), run([&] { lines.push_back(test_support::file_bytes("bufer").value_or("")); }), wait(700),
         run([&] { lines.push_back(test_support::file_bytes("bufer").value_or("")); }),
         run([&] { box = sim().edit_text("Edit1"); }), close()},
        slow(700));
    EXPECT_EQ(lines, (std::vector<std::string>{"a\r\n", "ab\r\n"}));
    EXPECT_EQ(box, "c") << "the text typed after the last press stays, and only that";
    EXPECT_EQ(bufer(), "c\r\n");
}

// A person who comes back while a tick's read is in flight, types an answer,
// presses send and turns away again before the read ends: the press takes
// the box at once, so it sends what was typed, not the peer's line the read
// then brings. Reads of 2.5 s, a tick each second: 1.2 s after turning away
// a read is in flight, and stays so for the typing.
TEST_F(ProgramTest, TextTypedDuringATicksReadIsWhatThePressSends) {
    write_file("bufer", "L\r\n");
    std::string sent;
    run_program({until_shown(2500), turn_away(), run([] { write_file("bufer", "peer\r\n"); }), wait(1200),
                 turn_back(), type("mine"), click("Button1"), turn_away(), wait(7500),
                 run([&] { sent = test_support::file_bytes("bufer").value_or(""); }), close()},
                slow(2500));
    EXPECT_EQ(sent, "mine\r\n");
}

// The close writes the box after the operation in flight: a tick's read that
// brings the peer's line ends first, and the close writes that line, not the
// empty box that the first show left.
TEST_F(ProgramTest, TheCloseWritesTheBoxAfterTheReadInFlight) {
    write_file("bufer", "L\r\n");
    std::string box_at_close;
    run_program({until_shown(800), turn_away(), run([] { write_file("bufer", "peer\r\n"); }), wait(1000),
                 run([&] { box_at_close = sim().edit_text("Edit1"); }), close()},
                slow(800));
    EXPECT_EQ(box_at_close, "") << "the read was to be in flight at the close";
    EXPECT_EQ(bufer(), "peer\r\n");
    EXPECT_EQ(events().back(), on_hide);
}

// A close on a share that does not answer: the window goes at once, and the
// write is given up once the program's bound for it is up, with the report
// of the timeout; the program then ends with exit code 0.
TEST(SlowStorageDeathTest, ACloseOnAShareThatDoesNotAnswerGivesUpAfterItsBound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto program = [] {
        test_support::TempWorkingDir dir;
        write_file("bufer", "L\r\n");
        ui::sim::SimWindowSystem sim;
        test_support::TracedFiles files(sim);
        int closed_at = 0;
        ui::sim::ScriptedUser user(sim, {wait(100), run([&] {
                                             // The share stops answering.
                                             sim.set_file_work_ms(ui::TApplication::file_work_at_the_end_ms + 60000);
                                             closed_at = sim.now_ms();
                                         }),
                                         close(), run([&] {
                                             std::fprintf(
                                                 stderr, "on screen %d, waited %d s, report %s\n",
                                                 sim.on_screen("Form1") ? 1 : 0, (sim.now_ms() - closed_at + 500) / 1000,
                                                 sim.boxes().empty() ? "none" : sim.boxes().back().text.c_str());
                                         }),
                                         answer_report()});
        exchange::Chat chat(".", test_support::clock_of(sim));
        program_main(sim, chat);
        std::exit(3);  // not reached: the program ends without its worker
    };
    EXPECT_EXIT(program(), ::testing::ExitedWithCode(0),
                "on screen 0, waited 10 s, report I/O error 121");
}
