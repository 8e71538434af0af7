// The program's whole life on the simulated window system: which events fire
// in each situation, with which handler and active state, and what the text
// box and the exchange file hold.
#include <optional>

#include "app/Unit1.h"
#include "program/program_fixture.h"
#include "program/situations.h"
#include "rtl/os_file.h"
#include "rtl/error_codes.h"
#include "rtl/text_file.h"
#include "support/fault_files.h"
#include "support/pass_through_files.h"

using namespace ui::sim;
using test_support::file_bytes;
using test_support::PeerHold;
using test_support::ProgramTest;
using test_support::write_file;

using namespace scenarios;

namespace {

class Situations : public ProgramTest, public ::testing::WithParamInterface<Situation> {};

}  // namespace

TEST_P(Situations, EventsTextBoxAndFile) {
    const Situation& s = GetParam();
    write_file("bufer", start_file);
    std::string box, file, focus;
    Script script = s.steps;
    script.push_back(run([&] {
        box = sim().edit_text("Edit1");
        file = file_bytes("bufer").value_or("<none>");
        focus = sim().focus_name();
    }));
    script.push_back(s.ending);

    EXPECT_EQ(run_program(std::move(script), s.config), 0);
    EXPECT_EQ(events(), s.events);
    EXPECT_EQ(box, s.box);
    EXPECT_EQ(file, s.file);
    EXPECT_EQ(focus, s.focus);
    EXPECT_EQ(bufer(), s.file_at_end);
    std::vector<std::string> texts;
    for (const auto& shown : sim().boxes()) texts.push_back(shown.text);
    EXPECT_EQ(texts, s.reports);
}

INSTANTIATE_TEST_SUITE_P(Program, Situations, ::testing::ValuesIn(situations()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProgramTest, FirstShowHappensAfterOnShowAndShutdownWritesAfterTheWindowLeft) {
    write_file("bufer", start_file);
    run_program({close()});
    const auto& t = sim().trace();
    auto at = [&](const std::string& line) { return std::find(t.begin(), t.end(), line) - t.begin(); };
    EXPECT_LT(at("taskbar entry"), at(on_show)) << "the taskbar entry comes first at the first show";
    EXPECT_LT(at(on_show), at("show Form1"));
    EXPECT_LT(at("show Form1"), at("activated Form1"));
    EXPECT_LT(at("activated Form1"), at(on_activate));
    EXPECT_LT(at("loop ended"), at("hide Form1"));
    EXPECT_LT(at("hide Form1"), at(on_hide));
}

TEST_F(ProgramTest, StartedMaximizedShowsMaximized) {
    write_file("bufer", start_file);
    Config config;
    config.show_command = 3;
    bool maximized = false;
    run_program({run([&] { maximized = sim().maximized("Form1"); }), close()}, config);
    EXPECT_TRUE(maximized);
}

TEST_F(ProgramTest, StartWithoutFileReportsBeforeTheWindowShowsThenCreatesAnEmptyLine) {
    bool shown_during_report = true;
    std::string active_during_report;
    EXPECT_EQ(run_program({run([&] {
                       shown_during_report = sim().on_screen("Form1");
                       active_during_report = sim().active_name();
                   }),
                   wait(3500),  // failing ticks while the report is open open no second report
                   answer_report(), run([&] { EXPECT_EQ(bufer(), "\r\n"); }), close()}),
              0);
    EXPECT_FALSE(shown_during_report);
    EXPECT_EQ(active_during_report, "box");
    EXPECT_EQ(reports(), std::vector<std::string>{"filechat: File not found."});
    EXPECT_EQ(events(), (std::vector<std::string>{on_create, tick_inactive, tick_inactive, tick_inactive, on_show,
                                                  on_activate, on_hide}));
    EXPECT_EQ(sim().edit_text("Edit1"), "");
}

// Before a report opens, a mouse capture the program holds is let go: the
// capture released, then the box.
TEST_F(ProgramTest, TheMouseCaptureIsReleasedBeforeAReportOpens) {
    run_program({answer_report(), close()});
    const auto& t = sim().trace();
    auto release = std::find(t.begin(), t.end(), "release capture");
    auto box = std::find_if(t.begin(), t.end(), [](const auto& line) { return line.starts_with("box "); });
    ASSERT_NE(box, t.end());
    EXPECT_LT(release, box);
}

TEST_F(ProgramTest, TickDuringAReportReadsTheFileThePeerCreated) {
    run_program({wait(1000), run([] { write_file("bufer", "late\r\n"); }), wait(1000),
         run([&] { EXPECT_EQ(sim().edit_text("Edit1"), "late"); }), answer_report(),
         run([&] {
             // The first show wrote back what the tick put in the box.
             EXPECT_EQ(sim().edit_text("Edit1"), "");
             EXPECT_EQ(bufer(), "late\r\n");
         }),
         close()});
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(bufer(), "\r\n");
}

TEST_F(ProgramTest, AfterAReportClosesTheNextFailingTickReportsAgain) {
    run_program({answer_report(), turn_away(), run([] { std::remove("bufer"); }), wait(1000), answer_report(), close()},
        Config{});
    // The start without a file: one report at creation; the first show creates
    // the file, the peer removes it, and the next tick reports again.
    EXPECT_EQ(reports(), (std::vector<std::string>{"filechat: File not found.", "filechat: File not found."}));
}

// A refused send: while its report is open the ticks read what the peer
// writes, and leave the text to be sent again in the box; once the report is
// answered the box holds it still, and the close writes it. The first tick
// with the window inactive after that reads into the box as ever.
TEST_F(ProgramTest, ARefusedSendKeepsTheTypedTextWhileTicksReadDuringItsReport) {
    write_file("bufer", "start\r\n");
    std::optional<PeerHold> peer;
    std::string in_report, after_report, after_tick;
    std::size_t reads_before = 0, reads_in_report = 0;
    run_program({type("msg"), run([&] { peer.emplace(false); }), click("Button1"),
                 run([&] {
                     peer.reset();  // it lets go, and writes
                     write_file("bufer", "peer\r\n");
                     reads_before = sim().trace_of("file read").size();
                 }),
                 wait(2000),
                 run([&] {
                     in_report = sim().edit_text("Edit1");
                     reads_in_report = sim().trace_of("file read").size() - reads_before;
                 }),
                 answer_report(), run([&] { after_report = sim().edit_text("Edit1"); }), turn_away(), wait(1000), run([&] { after_tick = sim().edit_text("Edit1"); }), turn_back(),
                 type("again "), click("Button1"), close()});
    EXPECT_EQ(reports(), std::vector<std::string>{"filechat: I/O error 32."});
    EXPECT_GE(reads_in_report, 2u) << "the ticks did not read while the report was open";
    EXPECT_EQ(in_report, "msg");
    EXPECT_EQ(after_report, "msg");
    EXPECT_EQ(after_tick, "peer");
    EXPECT_EQ(bufer(), "\r\n");  // the press sent "again peer", the close the empty box
}

// Where a write of the first show or of the close is refused, the box holds
// no typed text of a press: while the report is open, the ticks put the
// peer's new lines into it, so that what is written after never puts an
// older line over a newer message.
TEST_F(ProgramTest, ARefusedFirstShowAndARefusedCloseLetTheTicksReadIntoTheBox) {
    write_file("bufer", "start\r\n");
    std::optional<PeerHold> peer(std::in_place, false);
    auto peer_writes = [&](const char* line) {
        return run([&peer, line] {
            peer.reset();  // it lets go, and writes
            write_file("bufer", line);
        });
    };
    std::string at_show, after_show, at_close;
    run_program({peer_writes("peer\r\n"), wait(2000), run([&] { at_show = sim().edit_text("Edit1"); }),
                 answer_report(), run([&] { after_show = sim().edit_text("Edit1"); }), type("unsent "),
                 run([&] { peer.emplace(false); }), close(), peer_writes("bye\r\n"), wait(2000),
                 run([&] { at_close = sim().edit_text("Edit1"); }), answer_report()});
    EXPECT_EQ(reports(), (std::vector<std::string>{"filechat: I/O error 32.", "filechat: I/O error 32."}));
    EXPECT_EQ(at_show, "peer");
    EXPECT_EQ(after_show, "peer");
    EXPECT_EQ(at_close, "bye");
}

// A report that no write raised: the ticks in it read into the box as ever,
// even after a refused send's report has come and gone.
TEST_F(ProgramTest, TicksDuringAFailingTicksReportReplaceTheBoxAfterARefusedSend) {
    write_file("bufer", "start\r\n");
    std::optional<PeerHold> peer;
    std::string in_report;
    run_program({type("msg"), run([&] { peer.emplace(false); }), click("Button1"), answer_report(),
                 run([&] {
                     peer.reset();
                     peer.emplace(true);  // now the peer writes: the next read is refused
                 }),
                 turn_away(), wait(1000),
                 run([&] {
                     peer.reset();
                     write_file("bufer", "new\r\n");
                 }),
                 wait(1000), run([&] { in_report = sim().edit_text("Edit1"); }), answer_report(), close()});
    EXPECT_EQ(reports(), (std::vector<std::string>{"filechat: I/O error 32.", "filechat: I/O error 32."}));
    EXPECT_EQ(in_report, "new");
}

TEST_F(ProgramTest, EachFailedPressGivesOneReportAndLeavesTheText) {
    write_file("bufer", "peer\r\n");
    std::optional<PeerHold> peer;
    run_program({type("msg"), run([&] { peer.emplace(false); }), click("Button1"), answer_report(), click("Button1"),
         answer_report(), run([&] { EXPECT_EQ(sim().edit_text("Edit1"), "msg"); }), run([&] { peer.reset(); }),
         close()});
    EXPECT_EQ(reports(), (std::vector<std::string>{"filechat: I/O error 32.", "filechat: I/O error 32."}));
    EXPECT_EQ(bufer(), "msg\r\n");
}

// The disk refuses the room for the line: the press reports it and the file
// keeps the peer's line, through the trace of the file calls as without it.
TEST_F(ProgramTest, ASendThatDoesNotFitKeepsThePeersLine) {
    write_file("bufer", "peer\r\n");
    test_support::FaultFiles disk;
    // The first show's write-back is the first truncation, the press the second.
    disk.fail(test_support::FaultFiles::Call::truncate, 2, rtl::windows_error::disk_full);
    run_program({type("msg"), click("Button1"),
                 run([&] { EXPECT_EQ(file_bytes("bufer"), "peer\r\n") << "the send did not keep the line"; }),
                 answer_report(), close()});
    EXPECT_EQ(reports(), std::vector<std::string>{"filechat: I/O error 112."});
    EXPECT_EQ(disk.calls(test_support::FaultFiles::Call::truncate), 3);
    EXPECT_EQ(bufer(), "msg\r\n");
}

TEST_F(ProgramTest, ReadWhileThePeerWritesIsReportedAndTheNextTickReadsAgain) {
    write_file("bufer", "old\r\n");
    std::optional<PeerHold> peer;
    run_program({turn_away(), run([&] { peer.emplace(true); }), wait(1000), answer_report(),
         run([&] {
             peer.reset();
             write_file("bufer", "new\r\n");
         }),
         wait(1000), run([&] { EXPECT_EQ(sim().edit_text("Edit1"), "new"); }), close()});
    EXPECT_EQ(reports(), std::vector<std::string>{"filechat: I/O error 32."});
}

TEST_F(ProgramTest, ShutdownWriteFailureIsReportedAfterTheWindowLeftAndTheExitCodeIsZero) {
    write_file("bufer", "peer\r\n");
    std::optional<PeerHold> peer;
    EXPECT_EQ(run_program({type("unsent"), run([&] { peer.emplace(false); }), close(), wait(2000), answer_report()}), 0);
    peer.reset();
    EXPECT_EQ(reports(), std::vector<std::string>{"filechat: I/O error 32."});
    const auto& t = sim().trace();
    auto at = [&](const std::string& prefix) {
        return std::find_if(t.begin(), t.end(), [&](const auto& line) { return line.starts_with(prefix); }) -
               t.begin();
    };
    EXPECT_LT(at("hide Form1"), at("box filechat"));
    EXPECT_EQ(bufer(), "peer\r\n");
}

TEST_F(ProgramTest, EqualTextIsNotSetAgainSoCaretAndSelectionStay) {
    write_file("bufer", "abc\r\n");
    EditState before, after;
    run_program({type("abc"), select(1, 1), run([&] { before = sim().edit_state("Edit1"); }), turn_away(), wait(3000),
         run([&] { after = sim().edit_state("Edit1"); }), close()});
    EXPECT_EQ(after.text, "abc");
    EXPECT_EQ(after.times_set, before.times_set);
    EXPECT_EQ(after.selection_start, 1);
    EXPECT_EQ(after.selection_length, 1);
    // Creation, three ticks, and the look back after each write (the first
    // show's, the close's).
    EXPECT_EQ(sim().trace_of("file open read").size(), 6u);
    // The layer keeps the box's bytes: it reads them once after the typing,
    // not at each tick.
    EXPECT_LE(after.times_read - before.times_read, 1);
}

// Whatever changes the box's text makes the layer read it again: a tick
// after typing sees the typed text and puts the file's line back.
TEST_F(ProgramTest, ATickAfterTypingSeesTheTypedText) {
    write_file("bufer", "abc\r\n");
    std::string after_typing, after_tick;
    run_program({turn_away(), wait(2000), turn_back(), type("x"),  // the second tick found its line in the box
                 run([&] { after_typing = sim().edit_text("Edit1"); }), turn_away(), wait(1000),
                 run([&] { after_tick = sim().edit_text("Edit1"); }), close()});
    EXPECT_EQ(after_typing, "xabc");  // the caret was at the start
    EXPECT_EQ(after_tick, "abc");
}

// A change of the box that the system never reported, after a tick has
// found its line in the box: the send takes what the box holds all the same,
// and nothing typed is lost.
TEST_F(ProgramTest, ASendTakesTheBoxsTextFromTheSystem) {
    write_file("bufer", "\r\n");
    std::optional<std::string> sent;
    run_program({turn_away(), wait(1000), turn_back(), run([&] { sim().type_unreported("typed"); }),
                 click("Button1"), run([&] { sent = bufer(); }), close()});
    EXPECT_EQ(sent, "typed\r\n");
}

// A line as long as a line may be fills the box whole, typing past it is
// refused, and the close writes it whole.
TEST_F(ProgramTest, ABoxHoldsALineAtTheLimitAndNoMore) {
    const std::string line(rtl::TextFile::max_line_length, 'x');
    write_file("bufer", line + "\r\n");
    std::string shown, after_typing;
    run_program({turn_away(), wait(1000), run([&] { shown = sim().edit_text("Edit1"); }), turn_back(), type("more"),
                 run([&] { after_typing = sim().edit_text("Edit1"); }), close()});
    EXPECT_EQ(shown.size(), line.size());
    EXPECT_EQ(after_typing.size(), line.size());
    EXPECT_EQ(bufer(), line + "\r\n");
}

TEST_F(ProgramTest, OwnMessageComesBackAfterTheWindowLosesActivation) {
    write_file("bufer", "\r\n");
    run_program({type("mine"), click("Button1"), wait(1000), run([&] { EXPECT_EQ(sim().edit_text("Edit1"), ""); }),
         turn_away(), wait(1000), run([&] { EXPECT_EQ(sim().edit_text("Edit1"), "mine"); }), close()});
}

TEST_F(ProgramTest, RefusedTimerEndsTheStartWithTheLastResortReport) {
    write_file("bufer", start_file);
    Config config;
    config.refuse_timers = true;
    EXPECT_EQ(run_program({answer_report()}, config), 1);
    ASSERT_EQ(sim().boxes().size(), 1u);
    const Box& box = sim().boxes()[0];
    EXPECT_EQ(box.title, "Application Error");
    EXPECT_EQ(box.kind, ui::BoxKind::last_resort);
    EXPECT_TRUE(box.text.starts_with("Exception EOutOfResources in module ")) << box.text;
    EXPECT_TRUE(box.text.ends_with(".\r\nError reading Timer1.OnTimer: Not enough timers available.\r\n"))
        << box.text;
    EXPECT_EQ(Form1, nullptr);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(sim().trace_of("file ").empty());
    EXPECT_EQ(bufer(), start_file);
}

// The simulated frame goes where it is dragged; the component layer hears of
// it and gives the client area its automatic size again.
TEST_F(ProgramTest, FrameDragLeavesTheClientAreaAtItsAutomaticSize) {
    write_file("bufer", start_file);
    ui::Size before, after;
    ui::Rect frame;
    run_program({run([&] { before = sim().client_size_of("Form1"); }), drag_frame(800, 600),
                 run([&] {
                     after = sim().client_size_of("Form1");
                     frame = sim().bounds_of("Form1");
                 }),
                 close()});
    EXPECT_EQ(before, (ui::Size{393, 49}));
    EXPECT_EQ(after, (ui::Size{393, 49}));
    EXPECT_EQ(frame.width, 393 + Config{}.frame.width);
    EXPECT_EQ(frame.height, 49 + Config{}.frame.height);
    const auto& t = sim().trace();
    auto drag = std::find(t.begin(), t.end(), "drag frame to 800 x 600");
    ASSERT_NE(drag, t.end()) << "the drag changed nothing";
    EXPECT_NE(std::find(drag, t.end(), "client Form1 393 x 49"), t.end()) << "the client size was not set again";
}

struct Screen {
    int pixels_per_inch;
    int text_height;
    int font_height;
    ui::Rect edit;
    ui::Rect button;
    ui::Size client;
};

void PrintTo(const Screen& screen, std::ostream* out) {
    *out << screen.pixels_per_inch << " ppi, text height " << screen.text_height;
}

class Scaling : public ProgramTest, public ::testing::WithParamInterface<Screen> {};

TEST_P(Scaling, LayoutFollowsTheScreen) {
    const Screen& s = GetParam();
    write_file("bufer", start_file);
    Config config;
    config.pixels_per_inch = s.pixels_per_inch;
    config.text_height = s.text_height;
    ui::Rect edit, button;
    ui::Size client;
    ui::FontSpec font;
    run_program({run([&] {
             edit = sim().bounds_of("Edit1");
             button = sim().bounds_of("Button1");
             client = sim().client_size_of("Form1");
             font = sim().font_of("Edit1");
         }),
         close()},
        config);
    EXPECT_EQ(font.height, s.font_height);
    EXPECT_EQ(edit, s.edit);
    EXPECT_EQ(button, s.button);
    EXPECT_EQ(client, s.client);
}

INSTANTIATE_TEST_SUITE_P(Program, Scaling,
                         ::testing::Values(Screen{96, 13, -11, {0, 0, 393, 21}, {0, 24, 177, 25}, {393, 49}},
                                           Screen{120, 16, -14, {0, 0, 484, 26}, {0, 30, 218, 31}, {484, 61}},
                                           Screen{96, 16, -11, {0, 0, 484, 26}, {0, 30, 218, 31}, {484, 61}}));

namespace {
// A file layer whose reads run out of memory, as a read of a line without
// end from a device would.
class ReadsOutOfMemory final : public test_support::PassThroughFiles {
public:
    int read(rtl::OsHandle handle, void* buffer, std::size_t size, std::size_t* got) override {
        if (failing) throw std::bad_alloc();
        return inner_.read(handle, buffer, size, got);
    }
    bool failing = false;
};
}  // namespace

TEST_F(ProgramTest, AFailureThatIsNoIOErrorIsReportedInWords) {
    write_file("bufer", start_file);
    ReadsOutOfMemory files;
    rtl::OsFilesOverride override(files);
    run_program({turn_away(), run([&] { files.failing = true; }), wait(1000), answer_report(),
                 run([&] { files.failing = false; }), close()});
    EXPECT_EQ(reports(), std::vector<std::string>{"filechat: Out of memory."});
}

#ifndef _WIN32
#include "support/planted_link.h"

// Someone else's link named "bufer", planted before the start: the start-up
// read and the close's write-back are refused with 5, and the file it points
// at never reaches the box, nor is it written.
TEST_F(ProgramTest, SomeoneElsesLinkIsRefusedAtTheStartAndAtTheClose) {
    SKIP_UNLESS_ROOT();
    ASSERT_TRUE(test_support::share_working_dir());
    write_file("target", "token\r\n");
    ASSERT_TRUE(test_support::plant_link("target", "bufer", test_support::nobody));
    std::string box = "unread";
    run_program({answer_report(), answer_report(), run([&] { box = sim().edit_text("Edit1"); }), close(),
                 answer_report()});
    EXPECT_EQ(box, "");
    EXPECT_EQ(reports(), std::vector<std::string>(3, "filechat: File access denied."));  // creation, show, close
    EXPECT_EQ(sim().trace_of("file open read bufer failed 5").size(), 1u);
    EXPECT_EQ(sim().trace_of("file open write keeping bufer failed 5").size(), 2u);
    EXPECT_TRUE(sim().trace_of("file read").empty());
    EXPECT_EQ(file_bytes("target"), "token\r\n");
}

// A link of the user's own is followed: the polls and the write-back go
// through it to the file elsewhere.
TEST_F(ProgramTest, OwnLinkIsFollowedToTheFileElsewhere) {
    SKIP_UNLESS_ROOT();
    std::filesystem::create_directory("elsewhere");
    write_file("elsewhere/bufer", "there\r\n");
    ASSERT_TRUE(test_support::plant_link("elsewhere/bufer", "bufer", ::geteuid()));
    std::string box;
    run_program({turn_away(), run([] { write_file("elsewhere/bufer", "peer\r\n"); }), wait(1000),
                 run([&] {
                     box = sim().edit_text("Edit1");
                     write_file("elsewhere/bufer", "changed\r\n");
                 }),
                 close()});
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(box, "peer");
    EXPECT_EQ(file_bytes("elsewhere/bufer"), "peer\r\n");  // the close wrote the box back
    EXPECT_TRUE(std::filesystem::is_symlink("bufer"));
}
#endif
