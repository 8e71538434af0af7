// The native file layer on the real file system: sharing, codes, creation.
#include "rtl/os_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "rtl/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

using test_support::file_bytes;
using test_support::TempWorkingDir;
using test_support::write_file;

rtl::OsFiles& files() { return rtl::native_os_files(); }

enum class Mode { reading, writing };

const char* to_string(Mode mode) { return mode == Mode::reading ? "reading" : "writing"; }

int open(Mode mode, const char* name, rtl::OsHandle* handle) {
    return mode == Mode::reading ? files().open_read(name, handle) : files().open_write(name, handle);
}

// Someone else holding "bufer" while the test opens it.
class Holder {
public:
    virtual ~Holder() = default;
};

// Another open through this program's own file layer.
class LayerHolder final : public Holder {
public:
    explicit LayerHolder(Mode mode) { EXPECT_EQ(open(mode, "bufer", &handle_), 0); }
    ~LayerHolder() override { files().close(handle_); }

private:
    rtl::OsHandle handle_ = 0;
};

// A peer program that opens the file its own way, under the same sharing
// rules, and leaves the contents alone.
class PeerHolder final : public Holder {
public:
    explicit PeerHolder(Mode mode) {
#ifdef _WIN32
        file_ = CreateFileA("bufer", mode == Mode::reading ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file_, INVALID_HANDLE_VALUE);
#else
        fd_ = ::open("bufer", mode == Mode::reading ? O_RDONLY : O_WRONLY);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, mode == Mode::reading ? LOCK_SH : LOCK_EX), 0);
#endif
    }
    ~PeerHolder() override {
#ifdef _WIN32
        CloseHandle(file_);
#else
        ::close(fd_);
#endif
    }

private:
#ifdef _WIN32
    HANDLE file_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

// Readers share the file; a writer shares it with nobody. A refused open fails
// at once with 32 and leaves the file as the holder has it.
TEST(OsFileSharing, ReadersShareAndAWriterExcludesEveryone) {
    struct Case {
        Mode held;
        Mode wanted;
        int code;
    };
    const Case cases[] = {
        {Mode::reading, Mode::reading, 0},
        {Mode::reading, Mode::writing, 32},
        {Mode::writing, Mode::reading, 32},
        {Mode::writing, Mode::writing, 32},
    };
    for (bool peer : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(peer ? "a peer" : "another open of ours") + " holds the file for " +
                         to_string(c.held) + ", we open it for " + to_string(c.wanted));
            TempWorkingDir dir;
            write_file("bufer", "old\r\n");
            {
                std::unique_ptr<Holder> holder;
                if (peer)
                    holder = std::make_unique<PeerHolder>(c.held);
                else
                    holder = std::make_unique<LayerHolder>(c.held);
                auto before = file_bytes("bufer");
                rtl::OsHandle handle = 0;
                int code = open(c.wanted, "bufer", &handle);
                EXPECT_EQ(code, c.code);
                if (code == 0) {
                    EXPECT_EQ(files().close(handle), 0);
                } else {
                    EXPECT_EQ(file_bytes("bufer"), before);
                }
            }
            rtl::OsHandle handle = 0;
            ASSERT_EQ(open(c.wanted, "bufer", &handle), 0) << "still refused after the holder went";
            EXPECT_EQ(files().close(handle), 0);
        }
    }
}

TEST(OsFileOpen, FailsWithTheSystemsCodeForEachKindOfBadName) {
    TempWorkingDir dir;
    write_file("plain", "x\r\n");
    std::filesystem::create_directory("folder");
    const std::string long_name(300, 'n');
    struct Case {
        std::string name;
        int read_code;
        int write_code;
    };
    const Case cases[] = {
        {"bufer", 2, 0},  // absent: reading fails, writing creates it
        {"nodir/bufer", 3, 3},
        {"plain/bufer", 3, 3},  // a file where a directory should be
        {"folder", 5, 5},
        {long_name, 206, 206},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rtl::OsHandle handle = 0;
        EXPECT_EQ(files().open_read(c.name.c_str(), &handle), c.read_code);
        if (c.read_code == 0) files().close(handle);
        EXPECT_FALSE(c.read_code == 2 && std::filesystem::exists(c.name)) << "reading created the file";
        EXPECT_EQ(files().open_write(c.name.c_str(), &handle), c.write_code);
        if (c.write_code == 0) files().close(handle);
    }
    EXPECT_EQ(file_bytes("plain"), "x\r\n");
    EXPECT_TRUE(std::filesystem::is_directory("folder"));
}

// The writer that creates the file holds it from the moment it has a name, so
// a reader gets 2 or 32 until the writer is done, and then the whole line:
// never the new, empty file.
TEST(OsFileCreate, ANewFileIsNeverSeenBeforeItsWriterIsDone) {
    TempWorkingDir dir;
    // A fault shows within a few dozen rounds; bounded in time for slow machines.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (int round = 0; round < 200 && std::chrono::steady_clock::now() < deadline; ++round) {
        std::filesystem::remove("bufer");
        std::atomic<bool> reading{false};
        std::string seen;
        int unexpected = 0;
        std::thread reader([&] {
            for (;;) {
                rtl::OsHandle handle = 0;
                int code = files().open_read("bufer", &handle);
                reading = true;
                if (code == 2 || code == 32) continue;
                if (code != 0) {
                    unexpected = code;
                    return;
                }
                char buffer[16];
                std::size_t got = 0;
                unexpected = files().read(handle, buffer, sizeof buffer, &got);
                seen.assign(buffer, got);
                files().close(handle);
                return;
            }
        });
        while (!reading) std::this_thread::yield();
        rtl::OsHandle handle = 0;
        int code = files().open_write("bufer", &handle);
        if (code == 0) {
            EXPECT_EQ(files().write(handle, "x\r\n", 3), 0);
            EXPECT_EQ(files().close(handle), 0);
        }
        reader.join();
        ASSERT_EQ(code, 0);
        ASSERT_EQ(unexpected, 0);
        ASSERT_EQ(seen, "x\r\n") << "in round " << round;
    }
}

#ifndef _WIN32
// A program this one starts must not inherit a handle, or it would keep the
// file locked after we closed it.
TEST(OsFileOpen, HandlesAreNotInheritedByProgramsWeStart) {
    TempWorkingDir dir;
    rtl::OsHandle handle = 0;
    ASSERT_EQ(files().open_write("bufer", &handle), 0);  // creates it
    EXPECT_NE(::fcntl(static_cast<int>(handle), F_GETFD) & FD_CLOEXEC, 0);
    files().close(handle);
    ASSERT_EQ(files().open_write("bufer", &handle), 0);  // opens the existing one
    EXPECT_NE(::fcntl(static_cast<int>(handle), F_GETFD) & FD_CLOEXEC, 0);
    files().close(handle);
    ASSERT_EQ(files().open_read("bufer", &handle), 0);
    EXPECT_NE(::fcntl(static_cast<int>(handle), F_GETFD) & FD_CLOEXEC, 0);
    files().close(handle);
}
#endif

}  // namespace
