// The writer on real storage filled up: ext2 (which can't reserve room),
// ext4, XFS, btrfs and tmpfs, each a small file system of the test's own
// (support/loop_disk.h; root only, skipped with the reason otherwise).
// filechat-cli sends as a person would; a write failing halfway is made
// in-process, through the table of system calls, on the same storage.
//
// Each storage runs the same rows:
//   - a line that does not fit (100,000 bytes, 40 KiB free): 112, and the
//     file keeps the previous message byte for byte;
//   - a line that fits once the old one is gone (300 KiB in the file, 96 KiB
//     free, a line of 348 KiB): written whole;
//   - a write failing at the second block (EIO, ENOSPC): its code, and the
//     previous message byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <unistd.h>

#include "exchange/chat.h"
#include "rtl/sysutils.h"
#include "support/fault_calls.h"
#include "support/loop_disk.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace {

using test_support::file_bytes;
using test_support::write_file;

const std::string tool = FILECHAT_CLI;

struct Storage {
    const char* type;
    std::size_t mib;  // as small as its mkfs allows, or near it
};

std::string name_of(const testing::TestParamInfo<Storage>& info) { return info.param.type; }

class FullStorage : public testing::TestWithParam<Storage> {
protected:
    test_support::TempWorkingDir dir_;
    test_support::LoopDisk disk_{GetParam().type, GetParam().mib, std::filesystem::current_path()};

    std::string bufer() const { return (disk_.folder() / "bufer").string(); }

    // The old line in the file, then the disk filled to about free_kib free.
    void prepare(const std::string& old_line, std::size_t free_kib) {
        write_file(bufer(), old_line);
        disk_.leave_free(free_kib);
    }

    // filechat-cli sends the line, given on its standard input.
    test_support::ToolResult send(std::size_t bytes) {
        return test_support::run_tool(tool, {"send", "--wait", "0", "--dir", disk_.folder().string()},
                                      std::string(bytes, 'n') + "\n");
    }
};

TEST_P(FullStorage, ALineThatDoesNotFitIsRefusedAndTheOldOneStays) {
    SKIP_UNLESS_LOOP_MOUNTED(disk_);
    const std::string old_line = "the previous message\r\n";
    prepare(old_line, 40);
    ASSERT_LT(disk_.free_bytes(), 100000u) << "the disk was not filled: " << disk_.free_bytes();
    test_support::ToolResult result = send(100000);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.err.find("I/O error 112."), std::string::npos) << result.err;
    EXPECT_EQ(file_bytes(bufer()), old_line);
}

TEST_P(FullStorage, ALineThatFitsOnceTheOldOneIsGoneIsWritten) {
    SKIP_UNLESS_LOOP_MOUNTED(disk_);
    prepare(std::string(300 * 1024, 'o') + "\r\n", 96);
    ASSERT_LT(disk_.free_bytes(), 348u * 1024) << "the disk was not filled: " << disk_.free_bytes();
    test_support::ToolResult result = send(348 * 1024);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(file_bytes(bufer()), std::string(348 * 1024, 'n') + "\r\n");
}

// The second block's write fails on the storage itself: what the old line
// is put back with (truncation, writes, fsync) is this storage's.
TEST_P(FullStorage, AWriteFailingAtTheSecondBlockLeavesTheOldLine) {
    SKIP_UNLESS_LOOP_MOUNTED(disk_);
    struct Case {
        int err;
        int code;
    };
    const std::string old_line = std::string(200, 'o') + "\r\n";
    for (Case c : {Case{EIO, 1117}, Case{ENOSPC, 112}}) {
        SCOPED_TRACE("errno " + std::to_string(c.err));
        write_file(bufer(), old_line);
        int code = 0;
        {
            test_support::FaultCalls calls;
            calls.fail(test_support::FaultCalls::Call::write, 2, c.err);
            try {
                exchange::Chat(disk_.folder()).send(std::string(1000, 'n'));
            } catch (const rtl::EInOutError& e) {
                code = e.ErrorCode;
            }
            EXPECT_EQ(calls.held(), 0u);
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(file_bytes(bufer()), old_line);
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, FullStorage,
                         testing::Values(Storage{"ext2", 8}, Storage{"ext4", 8}, Storage{"xfs", 20},
                                         Storage{"btrfs", 120}, Storage{"tmpfs", 8}),
                         name_of);

}  // namespace
