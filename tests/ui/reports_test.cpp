/*
 * Pins down the program title and the words a person reads when something fails. Titles are made
 * from a path and a simulated window system; the other texts come from a message or an exception
 * alone. failure_message() gives the bare sentence, report_text() ends it with a full stop where
 * needed, and last_resort_text() puts a heading with class, module and address before the ended
 * sentence.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "contract/titles.h"
#include "rtl/sysutils.h"
#include "ui/application.h"
#include "ui/reports.h"
#include "ui/sim/sim_window_system.h"

namespace {

struct Title {
    const char* path;
    const char* title;
};

class ApplicationTitle : public ::testing::TestWithParam<Title> {};

// The directory goes, whichever separator it has, and everything from the
// first "." of the name on.
TEST_P(ApplicationTitle, FromTheExecutablesFileName) {
    ui::sim::SimWindowSystem sim;
    EXPECT_EQ(ui::application_title(GetParam().path, sim), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Reports, ApplicationTitle,
                         ::testing::Values(Title{"C:\\Programs\\NOTES.V2.EXE", "Notes"},
                                           Title{"/usr/bin/filechat", "filechat"},
                                           Title{"C:\\x\\filechat.exe", "filechat"},
                                           Title{"/opt/a.b/tool", "tool"},
                                           Title{"c:\\dir/Mixed\\SEP.x", "Sep"},
                                           Title{"/home/ЧАТЫ/ЧАТ.EXE", "Чат"}));

class TitleCases : public ::testing::TestWithParam<scenarios::TitleCase> {};

TEST_P(TitleCases, LowerCasedBySimulatedSystem) {
    ui::sim::SimWindowSystem sim;
    EXPECT_EQ(ui::application_title(std::string("/opt/") + GetParam().file_name, sim), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Sim, TitleCases, ::testing::ValuesIn(scenarios::title_cases()));

struct Text {
    const char* message;
    const char* shown;
};

class ReportText : public ::testing::TestWithParam<Text> {};

TEST_P(ReportText, AppendsAFullStopAfterCharactersAboveIt) {
    EXPECT_EQ(ui::report_text(GetParam().message), GetParam().shown);
}

// The last character is measured against ".", 0x2E: "/" is 0x2F and gets a stop, "," and "-" are
// 0x2C and 0x2D and get none. The Cyrillic case ends in the byte 0x8F, which as a signed char
// would be negative and fall below.
INSTANTIATE_TEST_SUITE_P(Reports, ReportText,
                         ::testing::Values(Text{"File not found", "File not found."},
                                           Text{"I/O error 32", "I/O error 32."},
                                           Text{"ends.", "ends."}, Text{"space ", "space "},
                                           Text{"bang!", "bang!"}, Text{"(paren)", "(paren)"},
                                           Text{"comma,", "comma,"}, Text{"dash-", "dash-"},
                                           Text{"slash/", "slash/."}, Text{"", ""},
                                           Text{"cyrillic \xD1\x8F", "cyrillic \xD1\x8F."}));

TEST(LastResortText, NamesTheClassModuleAndAddressAndEndsTheMessage) {
    rtl::EOutOfResources failure("Error reading Timer1.OnTimer: Not enough timers available");
    std::string text = ui::last_resort_text(failure);
    EXPECT_TRUE(text.starts_with("Exception EOutOfResources in module ")) << text;
    EXPECT_TRUE(text.ends_with(".\r\nError reading Timer1.OnTimer: Not enough timers available.\r\n")) << text;
    std::size_t at = text.find(" at ");
    // Ends the test here if there is no match, since the offsets below count from it: four
    // characters of " at ", eight hexadecimal digits, then the stop at 4 + 8 = 12.
    ASSERT_NE(at, std::string::npos);
    std::string address = text.substr(at + 4, 8);
    EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
    EXPECT_EQ(text.substr(at + 12, 3), ".\r\n");

    // A message with its own full stop doesn't get a second one.
    rtl::Exception ended("already ended.");
    EXPECT_TRUE(ui::last_resort_text(ended).ends_with("\r\nalready ended.\r\n"));
}

}  // namespace

namespace {

// What a person reads of a failure that is not an I/O error: never the
// C++ type name that what() gives for the standard library's exceptions.
TEST(FailureMessage, IsReadableWhateverWasThrown) {
    EXPECT_EQ(ui::failure_message(rtl::EInOutError(32)), "I/O error 32");
    EXPECT_EQ(ui::failure_message(std::bad_alloc()), "Out of memory");
    EXPECT_EQ(ui::failure_message(std::bad_array_new_length()), "Out of memory");
    // A string asked to grow beyond its maximum size throws length_error, so that counts as lack
    // of memory too.
    EXPECT_EQ(ui::failure_message(std::length_error("basic_string::_M_create")), "Out of memory");
    EXPECT_EQ(ui::failure_message(std::bad_function_call()), "Internal error");
    EXPECT_EQ(ui::failure_message(std::runtime_error("std::something")), "Internal error");
    EXPECT_EQ(ui::report_text(ui::failure_message(std::bad_alloc())), "Out of memory.");

    // The heading gives bad_alloc the class name EOutOfMemory, so no std:: name shows there
    // either.
    std::string last_resort = ui::last_resort_text(std::bad_alloc());
    EXPECT_TRUE(last_resort.starts_with("Exception EOutOfMemory in module ")) << last_resort;
    EXPECT_TRUE(last_resort.ends_with(".\r\nOut of memory.\r\n")) << last_resort;
    EXPECT_EQ(last_resort.find("std::"), std::string::npos) << last_resort;
}

}  // namespace
