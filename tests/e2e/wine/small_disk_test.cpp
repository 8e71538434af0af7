// A full disk under Wine: a tmpfs of 64 KiB that small_disk.sh mounts and
// maps as a drive of the prefix, named by FILECHAT_SMALL_DISK ("T:"). A send
// that does not fit fails with 112, as it always did, and the previous
// message stays byte for byte: from filechat-cli.exe, from the button and
// from the close; and no file is left where there was none.
#include <windows.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using namespace e2e;

const std::string crlf = "\r\n";

std::wstring small_disk() {
    wchar_t drive[64] = {};
    DWORD n = GetEnvironmentVariableW(L"FILECHAT_SMALL_DISK", drive, 64);
    return n > 0 && n < 64 ? std::wstring(drive, n) : std::wstring();
}

// Takes every block still free on the drive.
void fill(const std::wstring& drive) {
    HANDLE filler = CreateFileW((drive + L"\\filler").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    SetFilePointer(filler, 0, nullptr, FILE_END);
    char block[512] = {};
    DWORD written = 0;
    while (WriteFile(filler, block, sizeof block, &written, nullptr) && written == sizeof block) {
    }
    CloseHandle(filler);
}

std::wstring tool() {
    const std::wstring& program = program_path();
    return L"\"" + program.substr(0, program.find_last_of(L"\\/") + 1) + L"filechat-cli.exe\" ";
}

TEST(SmallDisk, ASendThatDoesNotFitKeepsThePreviousMessage) {
    const std::wstring drive = small_disk();
    if (drive.empty()) GTEST_SKIP() << "no small disk to fill: small_disk.sh could not mount a tmpfs";
    Folder folder("chat", drive);
    const std::string previous = "previous" + crlf;
    ASSERT_TRUE(folder.write_exchange(previous));
    fill(drive);
    const std::string long_text(8000, 'x');  // two pages; the file holds one

    auto r = CommandRun(folder, tool() + widen("send " + long_text)).finish();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 1u);
    EXPECT_EQ(r->err, "filechat-cli: I/O error 112." + crlf);
    EXPECT_TRUE(folder.exchange_bytes() == previous);

    // The window: the first show writes the line back in the file's own room.
    Copy copy(program_path(), folder, show_normal);
    ASSERT_TRUE(copy.started()) << copy.start_error();
    ASSERT_TRUE(copy.wait_until_shown()) << copy.describe_dialogs() << " exited: " << copy.wait_for_exit(0ms).value_or(259);
    EXPECT_TRUE(copy.reports().empty());
    EXPECT_TRUE(folder.exchange_bytes() == previous);
    ASSERT_TRUE(copy.put_text(long_text));
    copy.click_button1();
    auto report = copy.wait_for_report();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->text, "I/O error 112.");
    EXPECT_TRUE(copy.press_ok(*report));
    EXPECT_TRUE(folder.exchange_bytes() == previous);
    EXPECT_TRUE(copy.box_text() == long_text);

    // The close writes what the box holds: refused the same way.
    copy.close();
    report = copy.wait_for_report();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->text, "I/O error 112.");
    EXPECT_TRUE(copy.press_ok(*report));
    EXPECT_EQ(copy.wait_for_exit(), std::optional<DWORD>(0));
    EXPECT_TRUE(folder.exchange_bytes() == previous);

    // No file yet: none is left by a send that does not fit.
    ASSERT_TRUE(DeleteFileW(folder.file(L"bufer").c_str()));
    fill(drive);
    r = CommandRun(folder, tool() + L"send new").finish();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 1u);
    EXPECT_EQ(r->err, "filechat-cli: I/O error 112." + crlf);
    EXPECT_EQ(folder.exchange_bytes(), std::nullopt);
}

}  // namespace
