// The native file layer on the real file system: sharing, codes, creation.
//
// Sections, in order:
//   Holder, LayerHolder, PeerHolder   someone else holding "bufer"
//   OsFileSharing    readers share, a writer excludes everyone
//   OsFileOpen       the system's codes, handles not inherited, only regular
//                    files, FIFOs, what is swapped in under the name
//   OsFileCreate     a new file unseen before its writer is done
//   OsFileLinks      which links are followed (own, root's, chains), a link
//                    swapped in while opens go on, the same without /proc
#include "rtl/os_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/planted_link.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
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
    std::vector<Case> cases = {
        {"bufer", 2, 0},  // absent: reading fails, writing creates it
        {"nodir/bufer", 3, 3},
        {"plain/bufer", 3, 3},  // a file where a directory should be
        {"folder", 5, 5},
        {long_name, 206, 206},
    };
#ifndef _WIN32
    // A name the system cannot resolve, as Windows says of one behind too many links.
    ASSERT_EQ(::symlink("loop", "loop"), 0);
    cases.push_back({"loop", 1921, 1921});
#endif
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

// What a child gives back for an open's code: the code itself, or 252 for
// one too big for an exit status.
int as_exit_status(int code) { return code >= 0 && code < 252 ? code : 252; }

bool link_bufer_to(const char* target) { return ::symlink(target, "bufer") == 0; }

bool make_socket() {
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "bufer");
    bool made = s >= 0 && ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (s >= 0) ::close(s);  // the socket's name stays behind
    return made;
}

// Only a regular file is opened: anything else under the name is refused at
// once with 5, with no partner at the other end of a FIFO, and stays as it was.
TEST(OsFileOpen, RefusesAnythingButARegularFileWithoutWaiting) {
    struct Special {
        const char* what;
        std::function<bool()> make;  // false: this system won't let us make it
    };
    const Special specials[] = {
        {"a FIFO", [] { return ::mkfifo("bufer", 0600) == 0; }},
        {"a symbolic link to /dev/zero", [] { return link_bufer_to("/dev/zero"); }},
        {"a symbolic link to /dev/urandom", [] { return link_bufer_to("/dev/urandom"); }},
        {"a symbolic link to /dev/null", [] { return link_bufer_to("/dev/null"); }},
        {"a symbolic link to /dev/full", [] { return link_bufer_to("/dev/full"); }},
        {"a socket", make_socket},
        {"a character device", [] { return ::mknod("bufer", S_IFCHR | 0600, makedev(1, 3)) == 0; }},
        {"a block device", [] { return ::mknod("bufer", S_IFBLK | 0600, makedev(7, 0)) == 0; }},
    };
    for (const Special& special : specials) {
        for (Mode mode : {Mode::reading, Mode::writing}) {
            SCOPED_TRACE(std::string(special.what) + ", " + to_string(mode));
            TempWorkingDir dir;
            if (!special.make()) {
                std::printf("skipped: %s (not permitted here)\n", special.what);
                continue;
            }
            struct stat before, after;
            ASSERT_EQ(::lstat("bufer", &before), 0);
            int code = test_support::in_child([mode] {
                rtl::OsHandle handle = 0;
                return as_exit_status(open(mode, "bufer", &handle));
            });
            EXPECT_NE(code, test_support::child_blocked) << "the open waited";
            EXPECT_EQ(code, 5);
            ASSERT_EQ(::lstat("bufer", &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
    }
}

// With partners at both ends, a FIFO opens at once for either side: it is
// refused all the same, and nothing is written into it.
TEST(OsFileOpen, AFifoWithPartnersIsRefusedAndGetsNothing) {
    TempWorkingDir dir;
    ASSERT_EQ(::mkfifo("bufer", 0600), 0);
    int code = test_support::in_child([] {
        int reader = ::open("bufer", O_RDONLY | O_NONBLOCK);
        int writer = ::open("bufer", O_WRONLY | O_NONBLOCK);
        if (reader < 0 || writer < 0) return 10;
        rtl::OsHandle handle = 0;
        if (files().open_read("bufer", &handle) != 5) return 11;
        if (files().open_write("bufer", &handle) != 5) return 12;
        char byte;
        if (::read(reader, &byte, 1) != -1 || errno != EAGAIN) return 13;  // something was written
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// Each open judges what it really opened: a FIFO swapped in under the name is
// refused, a regular file swapped back is taken again, and no open blocks,
// however the swaps fall between the open and its check.
TEST(OsFileOpen, WhatIsSwappedInUnderTheNameIsJudgedAsWhatWasOpened) {
    TempWorkingDir dir;
    int code = test_support::in_child([] {
        auto put_file = [](const char* spare) {
            int fd = ::open(spare, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            bool written = fd >= 0 && ::write(fd, "x\r\n", 3) == 3;
            if (fd >= 0) ::close(fd);
            return written && ::rename(spare, "bufer") == 0;
        };
        auto put_fifo = [](const char* spare) { return ::mkfifo(spare, 0600) == 0 && ::rename(spare, "bufer") == 0; };
        auto open_and_close = [](Mode mode) {
            rtl::OsHandle handle = 0;
            int result = open(mode, "bufer", &handle);
            if (result == 0) {
                struct stat st;
                if (::fstat(static_cast<int>(handle), &st) != 0 || !S_ISREG(st.st_mode)) result = 20;
                files().close(handle);
            }
            return result;
        };
        // One swap at a time.
        for (Mode mode : {Mode::reading, Mode::writing}) {
            if (!put_file("file.new") || open_and_close(mode) != 0) return 1;
            if (!put_fifo("fifo.new") || open_and_close(mode) != 5) return 2;
            if (!put_file("file.new") || open_and_close(mode) != 0) return 3;
        }
        // Swaps racing the opens.
        std::atomic<bool> done{false};
        std::atomic<bool> swapping{true};
        std::thread swapper([&] {
            while (!done && swapping) swapping = put_fifo("fifo.new") && put_file("file.new");
        });
        int result = 0;
        for (int round = 0; round < 4000 && result == 0 && swapping; ++round) {
            int opened = open_and_close(round % 2 == 0 ? Mode::reading : Mode::writing);
            if (opened != 0 && opened != 5) result = as_exit_status(opened);
        }
        done = true;
        swapper.join();
        return swapping ? result : 4;
    });
    EXPECT_NE(code, test_support::child_blocked) << "an open waited";
    EXPECT_EQ(code, 0);
}

// What one open through the layer met: its code, and what it saw of the file
// (for reading its first bytes, for writing nothing) with the inode it got.
struct Opened {
    int code = -1;
    std::string bytes;
    ino_t inode = 0;
};

// Opens "bufer"; reads up to 64 bytes, or writes the line given.
Opened open_and_use(Mode mode, const std::string& line = "new\r\n") {
    Opened opened;
    rtl::OsHandle handle = 0;
    opened.code = open(mode, "bufer", &handle);
    if (opened.code != 0) return opened;
    struct stat st;
    if (::fstat(static_cast<int>(handle), &st) == 0) opened.inode = st.st_ino;
    if (mode == Mode::reading) {
        char buffer[64];
        std::size_t got = 0;
        if (files().read(handle, buffer, sizeof buffer, &got) == 0) opened.bytes.assign(buffer, got);
    } else {
        files().write(handle, line.data(), line.size());
    }
    files().close(handle);
    return opened;
}

// Runs body in a child that has become the given user.
int as_user(uid_t user, const std::function<int()>& body) {
    return test_support::in_child([&] {
        if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) return 251;
        return body();
    });
}

constexpr const char* secret = "token\r\n";

// A file of root's that anyone may read and write, so that only the rule on
// links keeps a planter's link from it.
void write_target(const char* name = "target") {
    write_file(name, secret);
    ::chmod(name, 0666);
}

// A link named "bufer" is followed when it belongs to the user running the
// program or to root; anyone else's is refused with 5, for reading and for
// writing, and the file it points at is neither read nor changed.
TEST(OsFileLinks, ALinkIsFollowedOnlyWhenItIsTheUsersOwnOrRoots) {
    SKIP_UNLESS_ROOT();
    constexpr uid_t root = 0, third = 65533;
    struct Case {
        uid_t runner;
        uid_t owner;
        bool followed;
    };
    const Case cases[] = {
        {root, root, true},          {root, test_support::nobody, false}, {root, third, false},
        {test_support::nobody, test_support::nobody, true}, {test_support::nobody, root, true},
        {test_support::nobody, third, false},
    };
    for (const Case& c : cases) {
        for (Mode mode : {Mode::reading, Mode::writing}) {
            SCOPED_TRACE("user " + std::to_string(c.runner) + ", link of " + std::to_string(c.owner) + ", " +
                         to_string(mode));
            TempWorkingDir dir;
            ASSERT_TRUE(test_support::share_working_dir());
            write_target();
            ASSERT_TRUE(test_support::plant_link("target", "bufer", c.owner));
            int code = as_user(c.runner, [mode] {
                Opened opened = open_and_use(mode);
                if (opened.code == 0 && mode == Mode::reading && opened.bytes != secret) return 250;
                return as_exit_status(opened.code);
            });
            EXPECT_EQ(code, c.followed ? 0 : 5);
            EXPECT_EQ(file_bytes("target"), c.followed && mode == Mode::writing ? "new\r\n" : secret);
            struct stat st;
            ASSERT_EQ(::lstat("bufer", &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode) && st.st_uid == c.owner) << "the link was replaced";
        }
    }
}

// Where a link's target is, taken against the link's own folder.
std::string place_named_by(const std::string& link, const std::string& target) {
    std::size_t slash = link.rfind('/');
    return slash == std::string::npos ? target : link.substr(0, slash + 1) + target;
}

// A chain is followed only while every link on it is trusted; a relative
// target is taken against its own link's directory; a link to nothing is a
// missing file to read, and a write creates the file at its end.
TEST(OsFileLinks, EachLinkOfAChainIsJudgedOnItsOwn) {
    SKIP_UNLESS_ROOT();
    const uid_t other = test_support::nobody;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, uid_t>> links;  // "bufer" first: {target, owner}
        int read_code, write_code;
        const char* end = "target";  // the file a write reaches
    };
    const Case cases[] = {
        {"own link to someone else's", {{"hop", 0}, {"target", other}}, 5, 5},
        {"own link to an own one", {{"hop", 0}, {"target", 0}}, 0, 0},
        {"someone else's link to an own one", {{"hop", other}, {"target", 0}}, 5, 5},
        {"own links, relative to their folders", {{"sub/hop", 0}, {"../target", 0}}, 0, 0},
        {"own link, through a folder, to someone else's", {{"sub/hop", 0}, {"../target", other}}, 5, 5},
        {"own link to a missing file", {{"missing", 0}}, 2, 0, "missing"},
        {"own link to a link to a missing file", {{"hop", 0}, {"missing", 0}}, 2, 0, "missing"},
        {"own link into a missing folder", {{"nowhere/missing", 0}}, 2, 3},
        {"someone else's link to a missing file", {{"missing", other}}, 5, 5},
    };
    for (const Case& c : cases) {
        for (Mode mode : {Mode::reading, Mode::writing}) {
            SCOPED_TRACE(std::string(c.what) + ", " + to_string(mode));
            TempWorkingDir dir;
            ASSERT_TRUE(test_support::share_working_dir());
            std::filesystem::create_directory("sub");
            write_target();
            std::string at = "bufer";
            for (const auto& [target, owner] : c.links) {
                ASSERT_TRUE(test_support::plant_link(target, at, owner));
                at = place_named_by(at, target);
            }
            Opened opened = open_and_use(mode);
            EXPECT_EQ(opened.code, mode == Mode::reading ? c.read_code : c.write_code);
            bool followed = opened.code == 0;
            if (followed && mode == Mode::reading) {
                EXPECT_EQ(opened.bytes, secret);
            }
            std::string written = followed && mode == Mode::writing ? c.end : "";
            EXPECT_EQ(file_bytes("target"), written == "target" ? "new\r\n" : secret);
            EXPECT_EQ(file_bytes("missing"), written == "missing" ? std::optional<std::string>("new\r\n") : std::nullopt);
        }
    }
}

// Puts a regular file or someone else's link to the target under the name,
// each by a rename, as a planter would swap them.
bool swap_in_file() {
    write_file("file.new", "file\r\n");
    return ::rename("file.new", "bufer") == 0;
}
bool swap_in_link() {
    return test_support::plant_link("target", "link.new", test_support::nobody) && ::rename("link.new", "bufer") == 0;
}

// The planted link swapped in and out while opens go on: every open either
// gets the regular file or is refused with 5; none ever reaches the target.
TEST(OsFileLinks, ALinkSwappedInWhileOpensGoOnNeverReachesItsTarget) {
    SKIP_UNLESS_ROOT();
    TempWorkingDir dir;
    ASSERT_TRUE(test_support::share_working_dir());
    write_target();
    int code = test_support::in_child([] {
        struct stat target;
        if (::stat("target", &target) != 0 || !swap_in_file()) return 1;
        std::atomic<bool> done{false};
        std::atomic<bool> swapping{true};
        std::thread swapper([&] {
            while (!done && swapping) swapping = swap_in_link() && swap_in_file();
        });
        int result = 0, taken = 0, refused = 0;
        for (int round = 0; round < 4000 && result == 0 && swapping; ++round) {
            Mode mode = round % 2 == 0 ? Mode::reading : Mode::writing;
            Opened opened = open_and_use(mode, "w\r\n");
            if (opened.code == 5) {
                ++refused;
            } else if (opened.code != 0) {
                result = as_exit_status(opened.code);
            } else {
                ++taken;
                if (opened.inode == target.st_ino) result = 2;  // the target was opened
                if (mode == Mode::reading && opened.bytes == secret) result = 3;
            }
        }
        done = true;
        swapper.join();
        if (!swapping) return 4;
        if (result == 0 && (taken == 0 || refused == 0)) return 5;  // the swaps never fell between opens
        return result;
    });
    EXPECT_NE(code, test_support::child_blocked) << "an open waited";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(file_bytes("target"), secret);
}

// Without /proc to reopen a judged file through its descriptor, the file is
// opened by name and kept only if it is the one judged: links are followed
// and refused as with /proc, and an absent file is still created.
TEST(OsFileLinks, WithoutProcTheSameLinksAreFollowedAndRefused) {
    SKIP_UNLESS_ROOT();
    TempWorkingDir dir;
    ASSERT_TRUE(test_support::share_working_dir());
    write_target();
    write_target("theirs");
    ASSERT_TRUE(test_support::plant_link("target", "own", 0));
    ASSERT_TRUE(test_support::plant_link("theirs", "planted", test_support::nobody));
    constexpr int no_namespace = 240;
    int code = test_support::in_child([] {
        // A mount namespace of the child's own, with an empty /proc.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            return no_namespace;
        if (::access("/proc/self/fd", F_OK) == 0) return 10;
        auto use = [](const char* name, Mode mode) {
            if (::rename(name, "bufer") != 0) return 11;
            Opened opened = open_and_use(mode);
            if (::rename("bufer", name) != 0) return 12;
            if (opened.code == 0 && mode == Mode::reading && opened.bytes != secret) return 13;
            return as_exit_status(opened.code);
        };
        if (use("own", Mode::reading) != 0) return 20;
        if (use("own", Mode::writing) != 0) return 21;
        if (use("planted", Mode::reading) != 5) return 22;
        if (use("planted", Mode::writing) != 5) return 23;
        if (open_and_use(Mode::writing).code != 0) return 24;  // creates "bufer"
        return 0;
    });
    if (code == no_namespace) GTEST_SKIP() << "no mount namespace of our own here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(file_bytes("target"), "new\r\n");
    EXPECT_EQ(file_bytes("theirs"), secret);
    EXPECT_EQ(file_bytes("bufer"), "new\r\n");
}

#endif

}  // namespace
