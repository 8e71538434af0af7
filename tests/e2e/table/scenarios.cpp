// The end-to-end table: behaviours of the real program that every real
// system shows, each written once and run by each driver (desktop_driver.h).
// A row names the systems it is not given on and why, and is skipped there.
//
// Sections, in order:
//   Row, bounds       what a row is; how long a copy may take
//   start-up          no file at start, unreadable at start
//   helpers           a copy shown, the box where it is seen, a tick's take,
//                     collisions of two copies, a send as a person makes it
//   the rows          two copies both ways, a line at the limit, a press
//                     while a peer holds the file, the close box, a full
//                     disk, the command-line peer, a refused poll, the keys
//   the table         each row with the systems it is not given on and why
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "desktop_driver.h"
#include "support/poll.h"

namespace e2e_table {
namespace {

using namespace std::chrono_literals;

// How long a copy may take for what it does at once (a window, a report),
// and for what its poll does (a tick is due within a second): both the
// bound of every wait for an event, which a loaded machine still meets.
constexpr Millis prompt_bound = test_support::event_bound;
constexpr Millis tick_bound = test_support::event_bound;

const std::string crlf = "\r\n";

struct Row {
    const char* name;
    int not_given;    // on(System::…) of the systems it is not given on
    const char* why;  // why not, there
    std::function<void(Desktop&)> run;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// No file at start: the read's report, titled with the application title,
// is on the screen before the main window, and creates no file; answered,
// the window comes up, the first show makes the file an empty line, and the
// close writes what was typed into the empty box.
void no_file_at_start(Desktop& desktop) {
    auto a = desktop.start();
    ASSERT_TRUE(a->wait_for_report(prompt_bound)) << "no report";
    EXPECT_EQ(a->report_title(), desktop.application_title());
    EXPECT_FALSE(a->window_shown_within(300ms)) << "the report comes before the window is on the screen";
    EXPECT_EQ(desktop.exchange(), std::nullopt) << "a read creates no file";
    // The poll timer runs while the report is open; any report its failing
    // reads add says the same.
    auto answered = a->answer_reports_until_shown("File not found.");
    ASSERT_TRUE(answered.has_value()) << "the window never came up";
    EXPECT_GE(*answered, 1);
    ASSERT_TRUE(desktop.exchange_becomes("\r\n", 5s));
    a->type("bye");
    EXPECT_EQ(a->close(), 0);
    EXPECT_EQ(desktop.exchange(), "bye\r\n");
}

// At start-up the read is refused at once, without blocking or taking the
// line whole: the report, then the window, both answering the desktop while
// "bufer" is still unreadable; once it is a file again the window works as
// ever.
void unreadable_at_start(Desktop& desktop, Unreadable what, const std::string& report) {
    ASSERT_TRUE(desktop.put(what));
    auto a = desktop.start();
    ASSERT_TRUE(a->wait_for_report(prompt_bound)) << "no report";
    EXPECT_FALSE(a->window_shown_within(300ms)) << "the report comes before the window is on the screen";
    EXPECT_TRUE(a->report_answers());
    // The first show's write may meet the same refusal and say so.
    auto answered = a->answer_reports_until_shown(report);
    ASSERT_TRUE(answered.has_value()) << "the window never came up";
    EXPECT_TRUE(a->window_answers_throughout(1500ms));
    EXPECT_TRUE(a->memory_bounded()) << "the line was taken whole";

    ASSERT_TRUE(desktop.write_exchange("x\r\n"));
    a->answer_reports_while_they_come(report);
    a->replace_text("bye");
    EXPECT_EQ(a->close(), 0);
    EXPECT_EQ(desktop.exchange(), "bye\r\n");
}

// --- helpers of the rows below ---

// Starts a copy on "bufer" as it is, and waits until its window is on the
// screen with no report.
void start_shown(Desktop& desktop, std::unique_ptr<Copy>& copy) {
    copy = desktop.start();
    ASSERT_TRUE(copy->shown_without_report(prompt_bound)) << "the window never came up, or a report came with it";
}

// What the box shows, where the driver sees it; elsewhere a later write of
// the box (a press, the close) tells what it held.
void expect_seen(std::optional<bool> seen, const char* what) {
    if (seen.has_value()) {
        EXPECT_TRUE(*seen) << what;
    }
}

// Whether an inactive copy takes the line into its box at its next tick:
// seen in the box where the driver sees it, else told by a read of the file.
bool takes_in(Desktop& desktop, Copy& copy, const std::string& line) {
    if (auto shown = copy.box_shows(line, tick_bound)) return *shown;
    return desktop.read_within(tick_bound).value_or(false);
}

// Two copies that poll and write one file can meet: a poll that falls on the
// instant of the other's write is refused with code 32 and reported, as it
// should be. Under Wine a file open for writing refuses every other open
// for as long as it is open, and two copies meet now and then; the Linux
// program's locks last only the instant of its read or write, and no run
// here has ever met one, so any such report fails a row there.
constexpr const char* collision = "I/O error 32.";
int collisions_allowed(System system) { return system == System::wine ? 2 : 0; }

// Answers the reports of a copy, each of which must be a collision; how many.
int answer_collisions(Copy& copy) {
    int answered = 0;
    while (copy.report_open() && answered < 10) {
        EXPECT_TRUE(copy.answer_report(collision)) << "a report that is not a collision";
        ++answered;
    }
    return answered;
}

// Sends from the copy as a person does: the text typed in place of the box's
// (or the box as it is, when there is none), then the button; pressed again
// after a collision. Returns once the file holds the text and the box is
// empty, where it is seen.
void send(Desktop& desktop, Copy& copy, const std::string& text, int& collisions, bool type_it = true) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (type_it) copy.replace_text(text);
        copy.press_button();
        bool done = desktop.wait_until(
            [&] { return copy.report_open() || desktop.exchange() == text + crlf; }, prompt_bound);
        ASSERT_TRUE(done) << "the press neither sent nor reported";
        if (!copy.report_open()) {
            expect_seen(copy.box_shows("", prompt_bound), "the send left the box as it was");
            return;
        }
        collisions += answer_collisions(copy);
    }
    FAIL() << "three presses in a row met the peer's poll";
}

// --- the rows ---

// Two copies both ways: what the active one sends, the inactive one takes
// in at its next tick, within about a second; the active one reads nothing,
// and takes its own message back once it is no longer active; a peer's line
// stays out of the box of the active copy, whose button then sends what the
// box holds; and back. The closes write what the boxes hold.
void two_copies_exchange_both_ways(Desktop& desktop) {
    ASSERT_TRUE(desktop.write_exchange("hello" + crlf));
    std::unique_ptr<Copy> a, b;
    ASSERT_NO_FATAL_FAILURE(start_shown(desktop, a));
    ASSERT_NO_FATAL_FAILURE(start_shown(desktop, b));
    ASSERT_TRUE(desktop.exchange_becomes("hello" + crlf, prompt_bound)) << "the copies did not write the line back";
    int collisions = 0;
    ASSERT_TRUE(a->activate());

    ASSERT_NO_FATAL_FAILURE(send(desktop, *a, "message from A", collisions));
    auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(takes_in(desktop, *b, "message from A")) << "B, not active, did not take A's message in";
    auto latency = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - sent);
    std::printf("B took A's message in after %lld ms\n", static_cast<long long>(latency.count()));
    EXPECT_LE(latency, 3000ms) << "B polls about once a second";
    expect_seen(a->box_holds("", 1500ms), "A, active, read the file");

    // Once A is no longer active its own message comes back into its box.
    ASSERT_TRUE(desktop.activate_another());
    EXPECT_TRUE(takes_in(desktop, *a, "message from A")) << "A, not active, did not read";

    // B, active, reads no more: a peer's line stays out of its box, which its
    // button sends as it is.
    ASSERT_TRUE(b->activate());
    ASSERT_TRUE(desktop.write_exchange("while B is active" + crlf));
    expect_seen(b->box_holds("message from A", 1600ms), "B, active, read the peer's line");
    EXPECT_FALSE(desktop.wait_until([&] { return a->report_open() || b->report_open(); }, 1600ms))
        << "a report came";
    ASSERT_NO_FATAL_FAILURE(send(desktop, *b, "message from A", collisions, false));

    // And back: B answers, A (not active) takes it in.
    ASSERT_NO_FATAL_FAILURE(send(desktop, *b, "reply from B", collisions));
    EXPECT_TRUE(takes_in(desktop, *a, "reply from B")) << "A, not active, did not take B's reply in";
    collisions += answer_collisions(*a) + answer_collisions(*b);
    std::printf("collision reports answered: %d\n", collisions);
    EXPECT_LE(collisions, collisions_allowed(desktop.system()));

    // A's close writes the reply its box took in; B's, its box emptied by the send.
    EXPECT_EQ(a->close(), 0);
    EXPECT_EQ(desktop.exchange(), "reply from B" + crlf);
    EXPECT_EQ(b->close(), 0);
    EXPECT_EQ(desktop.exchange(), crlf);
}

// A line as long as a line may be, the first of several: into the box whole
// at start, written back whole by the first show, taken in again by a tick,
// and written whole by the close; memory stays bounded throughout.
void a_line_at_the_limit_goes_through_the_box_whole(Desktop& desktop) {
    std::string line(std::size_t{1} << 20, 'x');
    line.back() = 'y';
    ASSERT_TRUE(desktop.write_exchange(line + crlf + "more" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(desktop, a));
    EXPECT_TRUE(desktop.exchange_becomes(line + crlf, prompt_bound)) << "the first show did not write the line whole";

    ASSERT_TRUE(desktop.activate_another());
    EXPECT_TRUE(takes_in(desktop, *a, line)) << "no tick took the line in whole";
    ASSERT_TRUE(a->activate());
    ASSERT_TRUE(desktop.write_exchange("peer" + crlf));  // the active copy reads it not
    EXPECT_FALSE(a->report_open());
    EXPECT_TRUE(a->memory_bounded()) << "the line was taken in more than once over";
    EXPECT_EQ(a->close(), 0);
    auto left = desktop.exchange();
    EXPECT_TRUE(left == line + crlf) << "the close wrote " << left.value_or("").size() << " bytes";
}

// A peer holds the file at a press: the send is reported with code 32 under
// the application title, modal; the ticks go on under the report (reading,
// or refused as well while the peer writes) and leave the typed text in the
// box, also when a new line comes; the refused open left the file alone.
// Answered, the window is active again, and its next press sends the text.
void press_while_a_peer_holds(Desktop& desktop, Hold how) {
    ASSERT_TRUE(desktop.write_exchange("before" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(desktop, a));
    ASSERT_TRUE(a->activate());
    a->replace_text("kept");
    ASSERT_TRUE(desktop.hold_exchange(how)) << "the peer's open failed";
    a->press_button();
    ASSERT_TRUE(a->wait_for_report(prompt_bound)) << "no report";
    EXPECT_EQ(a->report_title(), desktop.application_title());
    if (auto enabled = a->window_enabled()) {
        EXPECT_FALSE(*enabled) << "the report is not modal";
    }
    // The ticks under the report: seen keeping the box where it is seen,
    // else told by their reads.
    if (auto kept = a->box_holds("kept", 2500ms)) {
        EXPECT_TRUE(*kept) << "a tick under the report took the text";
    } else {
        EXPECT_TRUE(desktop.read_within(tick_bound).value_or(false)) << "the ticks did not go on under the report";
    }
    desktop.release_exchange();
    EXPECT_EQ(desktop.exchange(), "before" + crlf) << "a refused open left the file changed";

    // A peer's line while the report is still open: the ticks read it and
    // leave the text in the box all the same.
    ASSERT_TRUE(desktop.write_exchange("peer" + crlf));
    if (auto read = desktop.read_within(tick_bound)) {
        EXPECT_TRUE(*read && desktop.read_within(tick_bound).value_or(false)) << "the ticks under the report did not read";
    }
    expect_seen(a->box_holds("kept", 1500ms), "a tick under the report took the text");
    a->answer_reports_while_they_come(collision);
    EXPECT_FALSE(a->report_open());
    expect_seen(a->box_shows("kept", 0ms), "the report took the text with it");
    if (auto enabled = a->window_enabled()) {
        EXPECT_TRUE(*enabled);
    }
    EXPECT_TRUE(a->active_within(prompt_bound)) << "the window active before the report is not active after it";

    // Nothing is left pending or held: the next press sends what the box kept.
    a->press_button();
    EXPECT_TRUE(desktop.exchange_becomes("kept" + crlf, prompt_bound)) << "the box did not keep the text";
    expect_seen(a->box_shows("", prompt_bound), "the send left the box as it was");
    EXPECT_FALSE(a->report_open());
    EXPECT_EQ(a->close(), 0);
    EXPECT_EQ(desktop.exchange(), crlf);
}

// The close box writes the text in the box, sent or not, and the program
// ends with exit code 0.
void the_close_writes_the_box(Desktop& desktop) {
    ASSERT_TRUE(desktop.write_exchange("before" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(desktop, a));
    a->replace_text("typed, not sent");
    EXPECT_EQ(a->close(), 0);
    EXPECT_EQ(desktop.exchange(), "typed, not sent" + crlf);
}

// On a full disk the first show's line fits in the file's own room; a send
// that does not fit, from the button and from the close, is reported with
// 112, as it always was, the previous message staying byte for byte and
// the text in the box.
void a_full_disk_keeps_the_previous_message(Desktop& desktop) {
    if (std::string why = desktop.on_small_disk(); !why.empty()) GTEST_SKIP() << why;
    const std::string previous = "previous" + crlf;
    ASSERT_TRUE(desktop.write_exchange(previous));
    desktop.fill_disk();
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(desktop, a));
    EXPECT_TRUE(desktop.exchange() == previous);

    // A line of two pages from a peer, which a tick puts into the inactive box.
    desktop.free_disk();
    const std::string long_line(6000, 'w');
    ASSERT_TRUE(desktop.write_exchange(long_line + crlf));
    ASSERT_TRUE(desktop.activate_another());
    ASSERT_TRUE(takes_in(desktop, *a, long_line)) << "the copy does not poll";
    ASSERT_TRUE(a->activate());
    ASSERT_TRUE(desktop.write_exchange(previous));
    desktop.fill_disk();

    a->press_button();
    ASSERT_TRUE(a->wait_for_report(prompt_bound)) << "no report for the press";
    EXPECT_TRUE(a->answer_report("I/O error 112."));
    EXPECT_TRUE(desktop.exchange() == previous);
    expect_seen(a->box_shows(long_line, 0ms), "the refused send took the text out of the box");

    a->request_close();
    ASSERT_TRUE(a->wait_for_report(prompt_bound)) << "no report for the close";
    EXPECT_TRUE(a->answer_report("I/O error 112."));
    EXPECT_EQ(a->exit_code(prompt_bound), 0);
    EXPECT_TRUE(desktop.exchange() == previous);
}

// The command-line peer is a peer like a second window: what the window
// sends, Cyrillic among it, the tool reads, in UTF-8; what the tool sends
// reaches the box of the window while it is not active, as Windows-1251
// bytes in the file, and stays out of it while it is.
void the_command_line_peer_talks_with_the_window(Desktop& desktop) {
    const std::string privet_1251 = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0";   // "Привет, мир"
    const std::string hello_1251 = "\xC7\xE4\xF0\xE0\xE2\xF1\xF2\xE2\xF3\xE9";  // "Здравствуй"
    const std::string eol = desktop.tool_line_end();
    ASSERT_TRUE(desktop.write_exchange("start" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(desktop, a));
    ASSERT_TRUE(a->activate());
    int collisions = 0;

    ASSERT_NO_FATAL_FAILURE(send(desktop, *a, "from the window", collisions));
    auto read = desktop.tool("read");
    ASSERT_TRUE(read.has_value()) << "the tool did not run";
    EXPECT_EQ(read->exit_code, 0);
    EXPECT_EQ(read->out, "from the window" + eol);
    EXPECT_EQ(read->err, "");
    a->replace_text("Привет, мир");
    a->press_button();
    ASSERT_TRUE(desktop.exchange_becomes(privet_1251 + crlf, prompt_bound))
        << "the window did not send it in Windows-1251";
    read = desktop.tool("read");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->out, "Привет, мир" + eol);

    ASSERT_TRUE(desktop.activate_another());
    auto sent = desktop.tool("send Здравствуй");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->exit_code, 0) << sent->err;
    EXPECT_EQ(desktop.exchange(), hello_1251 + crlf);
    EXPECT_TRUE(takes_in(desktop, *a, hello_1251)) << "the window, not active, did not take the tool's line in";

    ASSERT_TRUE(a->activate());
    sent = desktop.tool("send again");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->exit_code, 0) << sent->err;
    expect_seen(a->box_holds(hello_1251, 1500ms), "the active window took the tool's line in");
    EXPECT_FALSE(desktop.wait_until([&] { return a->report_open(); }, 1500ms)) << "a report came";
    collisions += answer_collisions(*a);
    EXPECT_LE(collisions, std::min(1, collisions_allowed(desktop.system())));
    EXPECT_EQ(a->close(), 0);
    EXPECT_EQ(desktop.exchange(), hello_1251 + crlf) << "the box did not hold the tool's line";
}

// A tick's read refused while a copy that is not active polls: a peer holds
// the file for writing, or something is put in its place. The refusal is
// reported under the application title, the box as it was; the copy neither
// blocks nor grows while the ticks go on meeting it under the report; with
// the file back and the reports answered, the ticks read again.
void a_refused_poll_is_reported_and_polling_goes_on(Desktop& desktop, std::optional<Unreadable> in_place,
                                                    const std::string& report) {
    ASSERT_TRUE(desktop.write_exchange("before" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(desktop, a));
    ASSERT_TRUE(desktop.activate_another());
    ASSERT_TRUE(takes_in(desktop, *a, "before")) << "the copy does not poll";

    if (in_place) {
        ASSERT_TRUE(desktop.put(*in_place));
    } else {
        ASSERT_TRUE(desktop.hold_exchange(Hold::writing)) << "the peer's open failed";
    }
    ASSERT_TRUE(a->wait_for_report(tick_bound)) << "no report from the polls";
    EXPECT_EQ(a->report_title(), desktop.application_title());
    expect_seen(a->box_shows("before", 0ms), "the refused read changed the box");
    auto before = a->memory_peak_kib();
    EXPECT_TRUE(a->report_answers_throughout(2500ms)) << "the report stopped answering";
    EXPECT_TRUE(a->window_answers_throughout(0ms)) << "the window does not answer";
    auto after = a->memory_peak_kib();
    if (before && after) {
        std::printf("memory peak: %ld KiB before the ticks under the report, %ld KiB after\n", *before, *after);
        EXPECT_LT(*after - *before, 16 * 1024) << "the ticks' refused reads grew the program";
    }

    // The file back, then the reports answered; answering may hand the
    // activation back to the window, so another takes it again.
    if (!in_place) desktop.release_exchange();
    ASSERT_TRUE(desktop.write_exchange("after" + crlf));
    a->answer_reports_while_they_come(report);
    EXPECT_FALSE(a->report_open());
    ASSERT_TRUE(desktop.activate_another());
    ASSERT_TRUE(desktop.write_exchange("again" + crlf));
    EXPECT_TRUE(takes_in(desktop, *a, "again")) << "the ticks did not read again";
    EXPECT_FALSE(a->report_open());
    EXPECT_EQ(a->close(), 0);
    EXPECT_EQ(desktop.exchange(), "again" + crlf) << "the box did not hold what the ticks read";
}

// The keys: Enter in the box sends nothing; Tab takes the focus to the
// button, where Space or Enter sends; Tab goes back to the box, the hidden
// button taking no focus, and what is typed then goes into the box.
void space_or_enter_on_the_button_sends(Desktop& desktop) {
    ASSERT_TRUE(desktop.write_exchange("start" + crlf));
    std::unique_ptr<Copy> a;
    ASSERT_NO_FATAL_FAILURE(start_shown(desktop, a));
    ASSERT_TRUE(a->activate());
    expect_seen(a->focus_within(Control::box, prompt_bound), "the focus is not in the box at start");

    a->replace_text("enter in the box");
    a->press_key(Key::enter);
    EXPECT_FALSE(desktop.wait_until([&] { return desktop.exchange() != "start" + crlf; }, 1500ms))
        << "Enter in the box sent";
    expect_seen(a->box_shows("enter in the box", 0ms), "Enter in the box changed it");
    a->press_key(Key::tab);
    expect_seen(a->focus_within(Control::button, prompt_bound), "Tab did not take the focus to the button");
    a->press_key(Key::space);
    EXPECT_TRUE(desktop.exchange_becomes("enter in the box" + crlf, prompt_bound))
        << "Space on the button did not send";
    expect_seen(a->box_shows("", prompt_bound), "the send left the box as it was");

    a->replace_text("enter on the button");
    a->press_key(Key::tab);
    expect_seen(a->focus_within(Control::button, prompt_bound), "Tab did not take the focus to the button");
    a->press_key(Key::enter);
    EXPECT_TRUE(desktop.exchange_becomes("enter on the button" + crlf, prompt_bound))
        << "Enter on the button did not send";
    expect_seen(a->box_shows("", prompt_bound), "the send left the box as it was");

    a->press_key(Key::tab);
    expect_seen(a->focus_within(Control::box, prompt_bound), "Tab did not take the focus back to the box");
    a->type("back in the box");
    EXPECT_FALSE(a->report_open());
    EXPECT_EQ(a->close(), 0);
    EXPECT_EQ(desktop.exchange(), "back in the box" + crlf) << "what was typed after the Tab missed the box";
}

// Windows has no named pipes or devices under a file's name in a folder;
// there a folder is what a program can find in its place.
constexpr const char* windows_has_none = "a Windows program finds no named pipe or device under a file's name";

const std::vector<Row> rows = {
    {"NoFileAtStart", 0, "", no_file_at_start},
    {"UnreadableAtStart_folder", 0, "",
     [](Desktop& d) { unreadable_at_start(d, Unreadable::folder, "File access denied."); }},
    {"UnreadableAtStart_fifo", on(System::wine), windows_has_none,
     [](Desktop& d) { unreadable_at_start(d, Unreadable::fifo, "File access denied."); }},
    {"UnreadableAtStart_device", on(System::wine), windows_has_none,
     [](Desktop& d) { unreadable_at_start(d, Unreadable::device, "File access denied."); }},
    {"UnreadableAtStart_gigabyte_line", 0, "",
     [](Desktop& d) { unreadable_at_start(d, Unreadable::gigabyte_line, "I/O error 8."); }},
    {"TwoCopiesExchangeMessagesBothWays", 0, "", two_copies_exchange_both_ways},
    {"ALineAtTheLimitGoesThroughTheBoxWhole", 0, "", a_line_at_the_limit_goes_through_the_box_whole},
    {"PressWhileAPeerHolds_reading", 0, "", [](Desktop& d) { press_while_a_peer_holds(d, Hold::reading); }},
    {"PressWhileAPeerHolds_writing", 0, "", [](Desktop& d) { press_while_a_peer_holds(d, Hold::writing); }},
    {"TheCloseWritesTheBox", 0, "", the_close_writes_the_box},
    {"SpaceOrEnterOnTheButtonSends", 0, "", space_or_enter_on_the_button_sends},
    {"FullDiskKeepsThePreviousMessage", 0, "", a_full_disk_keeps_the_previous_message},
    {"TheCommandLinePeerTalksWithTheWindow", 0, "", the_command_line_peer_talks_with_the_window},
    {"ARefusedPoll_peer_writes", 0, "",
     [](Desktop& d) { a_refused_poll_is_reported_and_polling_goes_on(d, std::nullopt, collision); }},
    {"ARefusedPoll_fifo", on(System::wine), windows_has_none,
     [](Desktop& d) { a_refused_poll_is_reported_and_polling_goes_on(d, Unreadable::fifo, "File access denied."); }},
    {"ARefusedPoll_device", on(System::wine), windows_has_none,
     [](Desktop& d) { a_refused_poll_is_reported_and_polling_goes_on(d, Unreadable::device, "File access denied."); }},
    {"ARefusedPoll_random_device", on(System::wine), windows_has_none,
     [](Desktop& d) {
         a_refused_poll_is_reported_and_polling_goes_on(d, Unreadable::random_device, "File access denied.");
     }},
};

class EndToEndTable : public testing::TestWithParam<Row> {};

TEST_P(EndToEndTable, Runs) {
    auto desktop = make_desktop();
    if (std::string why = desktop->missing(); !why.empty()) GTEST_SKIP() << why;
    const Row& row = GetParam();
    if ((row.not_given & on(desktop->system())) != 0) GTEST_SKIP() << "not given here: " << row.why;
    row.run(*desktop);
}

INSTANTIATE_TEST_SUITE_P(Table, EndToEndTable, testing::ValuesIn(rows),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e_table
