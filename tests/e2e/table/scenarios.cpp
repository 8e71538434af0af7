// The end-to-end table: behaviours of the real program that every real
// system shows, each written once and run by each driver (desktop_driver.h).
// A row names the systems it is not given on and why, and is skipped there.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "desktop_driver.h"

namespace e2e_table {
namespace {

using namespace std::chrono_literals;

// How long a copy may take for what it does at once (a window, a report).
constexpr Millis prompt_bound = 10s;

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
