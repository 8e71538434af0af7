// The fault layer itself (support/fault_fuse.cpp), through plain system
// calls: each fault does what the storage table's rows rely on, switched
// while the mount is in use, and the layer passes everything else through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_fuse.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using test_support::FaultFuse;
using test_support::file_bytes;

// Each test gets its own temporary folder and a fresh mount over it, so one file can be reached by
// two paths: through the layer, where the faults act, and on the backing folder, which shows what
// was really stored.
class FaultLayer : public ::testing::Test {
protected:
    void SetUp() override {
        backing = dir.path() / "backing";
        std::filesystem::create_directory(backing);
        layer = std::make_unique<FaultFuse>(FILECHAT_FAULT_FUSE, backing);
        // A skip in SetUp keeps the test body from running, so the tests use the layer without
        // asking again whether it is mounted.
        if (!layer->mounted()) GTEST_SKIP() << layer->reason();
    }
    std::string on_mount(const std::string& name) const { return (layer->mount_point() / name).string(); }
    std::string on_backing(const std::string& name) const { return (backing / name).string(); }
    // Gives -1 with errno set when the open fails; the caller closes the descriptor. The 0644
    // counts only with O_CREAT.
    int open_on_mount(const std::string& name, int flags) const {
        return ::open(on_mount(name).c_str(), flags | O_CLOEXEC, 0644);
    }

    test_support::TempWorkingDir dir;
    std::filesystem::path backing;
    // Declared last, so destroyed first: the mount goes before the temporary folder beneath it.
    std::unique_ptr<FaultFuse> layer;
};

// The result of each of three 128-byte writes through the mount: the bytes
// written, or -errno.
std::vector<long> three_writes(int fd) {
    std::vector<long> results;
    std::string block(128, 'b');
    for (int i = 0; i < 3; ++i) {
        ssize_t n = ::write(fd, block.data(), block.size());
        // A short write is recorded as it came and not retried, so a case can expect 64 of the 128
        // bytes.
        results.push_back(n < 0 ? -errno : static_cast<long>(n));
    }
    return results;
}

// What the caller is told and what reaches the disk are kept apart, since the losing faults make
// them differ: with lose_half=1 three writes report 384 bytes and store 3 x 64 = 192.
struct WriteCase {
    const char* name;
    std::vector<std::string> settings;
    std::vector<long> results;  // of three_writes()
    std::size_t stored;         // the backing file's size after them
};

TEST_F(FaultLayer, WriteFaultsGiveWhatTheyName) {
    const WriteCase cases[] = {
        {"none", {}, {128, 128, 128}, 384},
        {"the 2nd fails with EIO", {"fail_write=2"}, {128, -EIO, 128}, 256},
        {"from the 2nd on, ENOSPC", {"fail_from=2", "fail_errno=ENOSPC"}, {128, -ENOSPC, -ENOSPC}, 128},
        {"short writes", {"short_write=1"}, {64, 64, 64}, 192},
        {"half stored, the whole reported", {"lose_half=1"}, {128, 128, 128}, 192},
        {"nothing stored of the next two", {"lose_writes=2"}, {128, 128, 128}, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one mount, so a setting such as fail_from=2 must not reach the next row.
        ASSERT_TRUE(layer->reset());
        ASSERT_TRUE(layer->set(c.settings));
        std::filesystem::remove(on_backing("f"));
        // Appending keeps the stored size a plain sum. At the descriptor's own offset, which moves
        // by the bytes reported, the third block after two lost ones would land at 256 and leave a
        // size of 384, not 128.
        int fd = open_on_mount("f", O_WRONLY | O_CREAT | O_APPEND);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(three_writes(fd), c.results);
        ::close(fd);
        EXPECT_EQ(std::filesystem::file_size(on_backing("f")), c.stored);
    }
}

TEST_F(FaultLayer, FallocateTruncateAndFreeSpaceFollowTheSettings) {
    test_support::write_file(on_backing("f"), "old line\r\n");
    int fd = open_on_mount("f", O_WRONLY);
    ASSERT_GE(fd, 0);
    // KEEP_SIZE reserves room without lengthening the file, so the comparison below still finds
    // just the ten bytes of the old line.
    EXPECT_EQ(::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096), 0);
    ASSERT_TRUE(layer->set({"fallocate=refuse"}));
    EXPECT_EQ(::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    ASSERT_TRUE(layer->set({"drop_truncate=1"}));
    EXPECT_EQ(::ftruncate(fd, 0), 0);
    EXPECT_EQ(file_bytes(on_backing("f")), "old line\r\n");
    EXPECT_EQ(layer->counter("dropped_truncates"), 1);
    ASSERT_TRUE(layer->set({"drop_truncate=0"}));
    EXPECT_EQ(::ftruncate(fd, 0), 0);
    EXPECT_EQ(file_bytes(on_backing("f")), "");
    ::close(fd);

    ASSERT_TRUE(layer->set({"free=40960"}));
    struct statvfs st{};
    ASSERT_EQ(::statvfs(layer->mount_point().c_str(), &st), 0);
    // f_bavail counts units of f_frsize bytes, so only the product can be compared: 10 units of
    // 4096 would give 40960.
    EXPECT_EQ(static_cast<unsigned long long>(st.f_bavail) * st.f_frsize, 40960u);
    ASSERT_TRUE(layer->set({"free=none"}));
    ASSERT_EQ(::statvfs(layer->mount_point().c_str(), &st), 0);
    EXPECT_EQ(st.f_blocks, 0u);
    EXPECT_EQ(st.f_bfree, 0u);
    EXPECT_EQ(st.f_bavail, 0u);
}

TEST_F(FaultLayer, AHungCallGoesOnOnceReleased) {
    test_support::write_file(on_backing("f"), "line\r\n");
    int fd = open_on_mount("f", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(layer->set({"hang=1"}));
    // read() gives -1, 0 or a count, so -2 can only mean that it has not returned. Atomic, as two
    // threads use it.
    std::atomic<ssize_t> got{-2};
    std::thread reader([&] {
        char buffer[64];
        got = ::read(fd, buffer, sizeof buffer);
    });
    // Without this wait the check for -2 could pass merely because the thread had not reached its
    // read. The checks up to the join are EXPECT, as an ASSERT would leave the test with the
    // thread still joinable and end the process.
    EXPECT_TRUE(layer->wait_for_counter("hung", 1));
    EXPECT_EQ(got.load(), -2);  // still waiting
    EXPECT_TRUE(layer->release());
    reader.join();
    EXPECT_EQ(got.load(), 6);
    ::close(fd);
}

// Whether a lock of that kind on that file can be had at once.
bool can_lock(const std::string& path, int kind) {
    // A flock belongs to the open file, not to the process, so this separate open competes with a
    // lock the test itself holds. A file that cannot be opened also counts as not lockable.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool granted = ::flock(fd, kind | LOCK_NB) == 0;
    ::close(fd);
    return granted;
}

// An exclusive lock taken through the mount is tried from both sides: "pass" carries it to the
// backing file, "local" keeps it among users of the mount, and "none" grants it while excluding
// nobody.
TEST_F(FaultLayer, LocksHoldWhereTheModeSays) {
    test_support::write_file(on_backing("f"), "line\r\n");
    struct Case {
        const char* mode;
        bool excludes_on_mount, excludes_on_backing;
    } cases[] = {{"pass", true, true}, {"local", true, false}, {"none", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(layer->set({std::string("flock=") + c.mode}));
        int fd = open_on_mount("f", O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(!can_lock(on_mount("f"), LOCK_SH), c.excludes_on_mount);
        EXPECT_EQ(!can_lock(on_backing("f"), LOCK_SH), c.excludes_on_backing);
        ::close(fd);
        // The close lets go of the lock before it returns.
        EXPECT_TRUE(can_lock(on_mount("f"), LOCK_EX));
        EXPECT_TRUE(can_lock(on_backing("f"), LOCK_EX));
    }
}

}  // namespace
