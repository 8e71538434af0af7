// The writer's putting back of the old line on real storage: a write failing
// at the second block, made in-process through the table of system calls, on
// ext2 (which can't reserve room), ext4, XFS, btrfs, tmpfs and the FAT sticks
// (vfat, exFAT; through FUSE where the kernel has neither), each a small
// file system of the test's own (support/loop_disk.h; root only, skipped with
// the reason otherwise). What the programs leave on the same storages is the
// storage table's (tests/storage).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "exchange/chat.h"
#include "rtl/sysutils.h"
#include "support/fault_calls.h"
#include "support/loop_disk.h"
#include "support/temp_dir.h"

namespace {

using test_support::file_bytes;
using test_support::write_file;

class FullStorage : public testing::TestWithParam<const char*> {
protected:
    test_support::LoopDisk disk_{GetParam()};

    std::string bufer() const { return (disk_.folder() / "bufer").string(); }
};

// What the old line is put back with (truncation, writes, fsync) is this
// storage's own.
TEST_P(FullStorage, AWriteFailingAtTheSecondBlockLeavesTheOldLine) {
    if (!disk_.mounted()) GTEST_SKIP() << "no loop-mounted file system here: " << disk_.reason();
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

INSTANTIATE_TEST_SUITE_P(Storage, FullStorage, testing::Values("ext2", "ext4", "xfs", "btrfs", "tmpfs", "vfat", "exfat"),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
