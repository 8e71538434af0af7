// A full disk under Wine: a tmpfs of 64 KiB that small_disk.sh mounts and
// maps as a drive of the prefix, named by FILECHAT_SMALL_DISK ("T:"). A send
// from filechat-cli.exe that does not fit fails with 112, as it always did,
// and the previous message stays byte for byte; no file is left where there
// was none. (The window on a full disk is a row of the end-to-end table,
// which small_disk.sh runs too.)
#include <windows.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using namespace e2e;

const std::string crlf = "\r\n";

TEST(SmallDisk, ASendThatDoesNotFitKeepsThePreviousMessage) {
    const std::wstring drive = small_disk();
    if (drive.empty()) GTEST_SKIP() << "no small disk to fill: small_disk.sh could not mount a tmpfs";
    Folder folder("chat", drive);
    const std::string previous = "previous" + crlf;
    ASSERT_TRUE(folder.write_exchange(previous));
    fill_drive(drive);
    const std::string long_text(8000, 'x');  // two pages; the file holds one

    auto r = CommandRun(folder, tool_command() + widen("send " + long_text)).finish();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 1u);
    EXPECT_EQ(r->err, "filechat-cli: I/O error 112." + crlf);
    EXPECT_TRUE(folder.exchange_bytes() == previous);

    // No file yet: none is left by a send that does not fit.
    ASSERT_TRUE(DeleteFileW(folder.file(L"bufer").c_str()));
    fill_drive(drive);
    r = CommandRun(folder, tool_command() + L"send new").finish();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 1u);
    EXPECT_EQ(r->err, "filechat-cli: I/O error 112." + crlf);
    EXPECT_EQ(folder.exchange_bytes(), std::nullopt);
}

}  // namespace
