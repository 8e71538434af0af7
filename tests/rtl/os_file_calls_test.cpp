// The POSIX file layer with its system calls failed, interrupted, cut short or
// raced on purpose, through the table it calls them by: the ways out that the
// real file system takes only by chance.
//
// Sections, in order:
//   use_bufer, call tables   one use of "bufer"; a system without unnamed
//                            files, one without /proc
//   creation and locking     unnamed files refused, a file appearing or a
//                            name never settling, a refused lock, a failed
//                            truncation, no lock left (36)
//   Scenario sweeps          every call of every use failed, interrupted
//                            (EINTR) or cut short, and each descriptor released
//   links without /proc      unreadable link targets, files and names that
//                            change after they were judged
#include "rtl/os_file.h"
#include "rtl/text_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "support/fault_calls.h"
#include "support/temp_dir.h"

namespace {

using test_support::FaultCalls;
using test_support::file_bytes;
using test_support::TempWorkingDir;
using test_support::Times;
using test_support::write_file;
using Call = FaultCalls::Call;

rtl::OsFiles& files() { return rtl::native_os_files(); }

enum class Mode { reading, writing };

const char* to_string(Mode mode) { return mode == Mode::reading ? "reading" : "writing"; }

// What one use of "bufer" through the layer met: the open's code, the bytes
// read (reading) and the close's code.
struct Used {
    int code = -1;
    std::string bytes;
    int closed = -1;
    bool operator==(const Used&) const = default;
};

// Opens "bufer"; reads up to 64 bytes, or writes the line given; closes.
Used use(Mode mode, const std::string& line = "ours\r\n") {
    Used used;
    rtl::OsHandle handle = 0;
    used.code = mode == Mode::reading ? files().open_read("bufer", &handle) : files().open_write("bufer", &handle);
    if (used.code != 0) return used;
    if (mode == Mode::reading) {
        char buffer[64];
        std::size_t got = 0;
        if (files().read(handle, buffer, sizeof buffer, &got) == 0) used.bytes.assign(buffer, got);
    } else {
        used.bytes = std::to_string(files().write(handle, line.data(), line.size()));
    }
    used.closed = files().close(handle);
    return used;
}

ino_t inode_of(const char* name) {
    struct stat st{};
    ::lstat(name, &st);
    return st.st_ino;
}

// The errno that the file system without unnamed files gives for O_TMPFILE.
int no_unnamed_files_errno = EOPNOTSUPP;

// A file system that can't make unnamed files.
int open_without_unnamed_files(const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = no_unnamed_files_errno;
        return -1;
    }
    return rtl::system_posix_calls().open(path, flags, mode);
}

void without_unnamed_files(FaultCalls& calls, int err = EOPNOTSUPP) {
    no_unnamed_files_errno = err;
    calls.inner().open = open_without_unnamed_files;
}

bool in_proc(const char* path) { return std::string(path).starts_with("/proc/"); }

// A system without /proc: no name there opens or links.
int open_without_proc(const char* path, int flags, mode_t mode) {
    if (in_proc(path)) {
        errno = ENOENT;
        return -1;
    }
    return rtl::system_posix_calls().open(path, flags, mode);
}

int linkat_without_proc(int old_dir, const char* old_path, int new_dir, const char* new_path, int flags) {
    if (in_proc(old_path)) {
        errno = ENOENT;
        return -1;
    }
    return rtl::system_posix_calls().linkat(old_dir, old_path, new_dir, new_path, flags);
}

void without_proc(FaultCalls& calls) {
    calls.inner().open = open_without_proc;
    calls.inner().linkat = linkat_without_proc;
}

// Where unnamed files can't be made (O_TMPFILE refused as such a file system
// refuses it), the file is created with O_EXCL and locked right after: it is
// there, empty and held, and holds what was written once closed.
TEST(OsFileCalls, WithoutUnnamedFilesTheFileIsCreatedThenLocked) {
    for (int err : {EOPNOTSUPP, EISDIR, EINVAL}) {
        SCOPED_TRACE("O_TMPFILE refused with " + std::to_string(err));
        TempWorkingDir dir;
        FaultCalls calls;
        without_unnamed_files(calls, err);
        rtl::OsHandle handle = 0;
        ASSERT_EQ(files().open_write("bufer", &handle), 0);
        EXPECT_EQ(calls.calls(Call::open), 3);  // the name, O_TMPFILE, O_EXCL
        EXPECT_EQ(calls.calls(Call::linkat), 0);
        EXPECT_EQ(file_bytes("bufer"), "");
        rtl::OsHandle other = 0;
        EXPECT_EQ(files().open_read("bufer", &other), 32) << "the new file is not locked";
        EXPECT_EQ(files().write(handle, "x\r\n", 3), 0);
        EXPECT_EQ(files().close(handle), 0);
        EXPECT_EQ(file_bytes("bufer"), "x\r\n");
        EXPECT_EQ(calls.held(), 0u);
    }
}

// Any other refusal of the unnamed file is the open's failure: no file is
// made another way.
TEST(OsFileCalls, AnUnnamedFileRefusedForAnotherReasonFailsTheOpen) {
    const std::pair<int, int> cases[] = {{EACCES, 5}, {ENOSPC, 112}, {EMFILE, 4}, {EIO, 1117}};
    for (auto [err, code] : cases) {
        SCOPED_TRACE("O_TMPFILE refused with " + std::to_string(err));
        TempWorkingDir dir;
        FaultCalls calls;
        calls.fail(Call::open, 2, err);  // the name, then O_TMPFILE
        rtl::OsHandle handle = 0;
        EXPECT_EQ(files().open_write("bufer", &handle), code);
        EXPECT_EQ(calls.calls(Call::open), 2);
        EXPECT_FALSE(file_bytes("bufer"));
        EXPECT_EQ(calls.held(), 0u);
    }
}

// A peer's file appears under the name between our open that missed it and
// the creation: the round starts again and opens the peer's file, truncated
// under our lock, whichever way the file is created; nothing of ours is left.
TEST(OsFileCalls, AFileThatAppearsBeforeTheCreationIsOpenedInTheNextRound) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "linked from an unnamed file" : "created with O_EXCL");
        TempWorkingDir dir;
        FaultCalls calls;
        if (!unnamed) without_unnamed_files(calls);
        ino_t peers = 0;
        auto peer_creates = [&peers] {
            write_file("bufer", "peer\r\n");
            peers = inode_of("bufer");
        };
        if (unnamed)
            calls.before(Call::linkat, 1, peer_creates);
        else
            calls.before(Call::open, 3, peer_creates);  // the name, O_TMPFILE, O_EXCL
        rtl::OsHandle handle = 0;
        ASSERT_EQ(files().open_write("bufer", &handle), 0);
        struct stat st{};
        ASSERT_EQ(::fstat(static_cast<int>(handle), &st), 0);
        EXPECT_EQ(st.st_ino, peers) << "not the peer's file";
        EXPECT_EQ(st.st_size, 0) << "not truncated";
        EXPECT_EQ(calls.calls(Call::linkat), unnamed ? 1 : 0);
        EXPECT_EQ(calls.calls(Call::ftruncate), 1);
        EXPECT_EQ(files().write(handle, "ours\r\n", 6), 0);
        EXPECT_EQ(files().close(handle), 0);
        EXPECT_EQ(file_bytes("bufer"), "ours\r\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
        EXPECT_EQ(calls.held(), 0u);
    }
}

// A name that is taken at every creation and gone at every open fails after a
// bounded number of rounds, as a missing path, instead of spinning.
TEST(OsFileCalls, ANameThatNeverSettlesFailsInsteadOfSpinning) {
    TempWorkingDir dir;
    FaultCalls calls;
    calls.fail(Call::linkat, 1, EEXIST, Times::from_then_on);
    rtl::OsHandle handle = 0;
    EXPECT_EQ(files().open_write("bufer", &handle), 3);
    EXPECT_EQ(calls.calls(Call::linkat), 16);
    EXPECT_FALSE(file_bytes("bufer"));
    EXPECT_EQ(calls.held(), 0u);
}

// A peer opens the file made with O_EXCL before we lock it: the open fails
// with 32 and takes the name away again, unless someone has put another file
// in its place meanwhile, which stays.
TEST(OsFileCalls, ACreatedFileWhoseLockIsRefusedIsRemovedIfStillOurs) {
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "another file put in its place" : "still ours");
        TempWorkingDir dir;
        FaultCalls calls;
        without_unnamed_files(calls);
        if (replaced) {
            calls.before(Call::flock, 1, [] {
                write_file("other.new", "theirs\r\n");
                std::filesystem::rename("other.new", "bufer");
            });
        }
        calls.fail(Call::flock, 1, EWOULDBLOCK);
        rtl::OsHandle handle = 0;
        EXPECT_EQ(files().open_write("bufer", &handle), 32);
        EXPECT_EQ(file_bytes("bufer"), replaced ? std::optional<std::string>("theirs\r\n") : std::nullopt);
        EXPECT_EQ(calls.held(), 0u);
    }
}

// The lock is granted and the truncation fails: the open fails with the
// truncation's code, the file keeps its bytes and is released, so that the
// next open gets it.
TEST(OsFileCalls, ATruncationThatFailsAfterTheLockReleasesTheFile) {
    const std::pair<int, int> cases[] = {{EIO, 1117}, {EPERM, 5}, {EINVAL, 87}, {EROFS, 5}};
    for (auto [err, code] : cases) {
        SCOPED_TRACE("ftruncate fails with " + std::to_string(err));
        TempWorkingDir dir;
        write_file("bufer", "old\r\n");
        {
            FaultCalls calls;
            calls.fail(Call::ftruncate, 1, err);
            rtl::OsHandle handle = 0;
            EXPECT_EQ(files().open_write("bufer", &handle), code);
            EXPECT_EQ(calls.calls(Call::flock), 1);
            EXPECT_EQ(calls.held(), 0u);
        }
        EXPECT_EQ(file_bytes("bufer"), "old\r\n");
        EXPECT_EQ(use(Mode::writing).code, 0) << "still held";
    }
}

// No lock left to take (ENOLCK) fails the open with 36 on each way to the
// lock, releases what was opened, changes nothing, and creates nothing.
TEST(OsFileCalls, NoLockLeftFailsTheOpenWith36) {
    struct Case {
        const char* what;
        Mode mode;
        bool exists;
        bool unnamed;  // whether the file system makes unnamed files
    };
    const Case cases[] = {
        {"reading", Mode::reading, true, true},
        {"writing an existing file", Mode::writing, true, true},
        {"creating from an unnamed file", Mode::writing, false, true},
        {"creating with O_EXCL", Mode::writing, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkingDir dir;
        if (c.exists) write_file("bufer", "old\r\n");
        FaultCalls calls;
        if (!c.unnamed) {
            without_unnamed_files(calls);
        }
        calls.fail(Call::flock, 1, ENOLCK);
        EXPECT_EQ(use(c.mode).code, 36);
        EXPECT_EQ(calls.calls(Call::flock), 1);
        EXPECT_EQ(calls.calls(Call::ftruncate), 0);
        EXPECT_EQ(calls.calls(Call::linkat), 0);
        EXPECT_EQ(file_bytes("bufer"), c.exists ? std::optional<std::string>("old\r\n") : std::nullopt);
        EXPECT_EQ(calls.held(), 0u);
    }
}

// The uses that the sweeps below run, each in a fresh folder, with every call
// of the layer counted.
struct Scenario {
    const char* what;
    Mode mode;
    std::function<void()> prepare;
    std::function<void(FaultCalls&)> system;  // the system the layer meets; none: as it is
};

void own_link() {
    write_file("target", "linked\r\n");
    ::symlink("target", "bufer");
}

std::vector<Scenario> scenarios() {
    auto existing = [] { write_file("bufer", "old\r\n"); };
    auto absent = [] {};
    auto no_unnamed = [](FaultCalls& calls) { without_unnamed_files(calls); };
    return {
        {"reading a file", Mode::reading, existing, nullptr},
        {"writing a file", Mode::writing, existing, nullptr},
        {"creating from an unnamed file", Mode::writing, absent, nullptr},
        {"creating with O_EXCL", Mode::writing, absent, no_unnamed},
        {"creating without /proc", Mode::writing, absent, without_proc},
        {"reading through an own link", Mode::reading, own_link, nullptr},
        {"writing through an own link", Mode::writing, own_link, nullptr},
        {"reading through an own link without /proc", Mode::reading, own_link, without_proc},
        {"writing through an own link without /proc", Mode::writing, own_link, without_proc},
    };
}

struct Outcome {
    Used used;
    std::array<int, FaultCalls::call_kinds> calls{};
    std::size_t held = 0;
    std::optional<std::string> bufer;  // the bytes under the name afterwards, through links
};

// Runs the scenario, with faults planned by plan.
Outcome run(const Scenario& scenario, const std::function<void(FaultCalls&)>& plan = nullptr) {
    TempWorkingDir dir;
    scenario.prepare();
    Outcome result;
    {
        FaultCalls calls;
        if (scenario.system) scenario.system(calls);
        if (plan) plan(calls);
        result.used = use(scenario.mode);
        for (std::size_t kind = 0; kind < FaultCalls::call_kinds; ++kind)
            result.calls[kind] = calls.calls(static_cast<Call>(kind));
        result.held = calls.held();
    }
    result.bufer = file_bytes("bufer");
    return result;
}

int& count(Outcome& run, Call call) { return run.calls[static_cast<std::size_t>(call)]; }

// Each call that can be interrupted is retried on EINTR: whichever one of
// them is interrupted, once, the use ends as it does uninterrupted, with that
// one call made once more. A close is not retried: the descriptor is gone.
TEST(OsFileCalls, AnInterruptedCallIsRetriedOnce) {
    const Call retried[] = {Call::open, Call::flock, Call::linkat, Call::ftruncate, Call::read, Call::write};
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.what);
        Outcome plain = run(scenario);
        ASSERT_EQ(plain.used.code, 0);
        ASSERT_EQ(plain.used.closed, 0);
        for (Call call : retried) {
            for (int nth = 1; nth <= count(plain, call); ++nth) {
                SCOPED_TRACE(std::string(FaultCalls::name_of(call)) + ", the " + std::to_string(nth) +
                             "th interrupted");
                Outcome interrupted = run(scenario, [&](FaultCalls& calls) { calls.fail(call, nth, EINTR); });
                EXPECT_EQ(interrupted.used, plain.used);
                EXPECT_EQ(interrupted.bufer, plain.bufer);
                Outcome expected = plain;
                ++count(expected, call);
                EXPECT_EQ(interrupted.calls, expected.calls);
                EXPECT_EQ(interrupted.held, 0u);
            }
        }
        Outcome interrupted = run(scenario, [](FaultCalls& calls) { calls.fail(Call::close, 1, EINTR, Times::from_then_on); });
        EXPECT_EQ(interrupted.used.closed, 0) << "an interrupted close is no failure";
        EXPECT_EQ(interrupted.calls, plain.calls);
        EXPECT_EQ(interrupted.held, 0u);
    }
}

// Whichever call of a use fails, and however (once, or that call and every
// one of its kind after it), nothing crashes or waits, every descriptor
// opened is closed again, and a failed open for writing leaves the file as
// it was: an existing one with its bytes, an absent one absent.
TEST(OsFileCalls, WhicheverCallFailsEveryDescriptorIsReleased) {
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.what);
        Outcome plain = run(scenario);
        Outcome untouched = run(scenario, [](FaultCalls& calls) { calls.fail(Call::open, 1, EACCES); });
        for (std::size_t kind = 0; kind < FaultCalls::call_kinds; ++kind) {
            Call call = static_cast<Call>(kind);
            for (int nth = 1; nth <= count(plain, call); ++nth) {
                for (Times times : {Times::once, Times::from_then_on}) {
                    SCOPED_TRACE(std::string(FaultCalls::name_of(call)) + " fails from the " + std::to_string(nth) +
                                 "th" + (times == Times::once ? ", once" : " on"));
                    Outcome failed = run(scenario, [&](FaultCalls& calls) { calls.fail(call, nth, EIO, times); });
                    EXPECT_EQ(failed.held, 0u);
                    if (failed.used.code != 0) {
                        EXPECT_EQ(failed.bufer, untouched.bufer);
                    }
                }
            }
        }
    }
}

// A write that the system takes in parts is completed by the layer, part by
// part; one that takes nothing and names no reason fails with 31, and a
// failure after some parts with its own code.
TEST(OsFileCalls, AShortWriteIsCompleted) {
    TempWorkingDir dir;
    const std::string line = std::string(62, 'x') + "\r\n";
    {
        FaultCalls calls;
        calls.inner().write = [](int fd, const void* buffer, std::size_t size) {
            return rtl::system_posix_calls().write(fd, buffer, size < 5 ? size : 5);
        };
        EXPECT_EQ(use(Mode::writing, line).bytes, "0");
        EXPECT_EQ(calls.calls(Call::write), 13);
    }
    EXPECT_EQ(file_bytes("bufer"), line);
    {
        FaultCalls calls;
        calls.inner().write = [](int, const void*, std::size_t) -> ssize_t { return 0; };
        EXPECT_EQ(use(Mode::writing, line).bytes, "31");
        EXPECT_EQ(calls.calls(Call::write), 1);
    }
    {
        FaultCalls calls;
        calls.inner().write = [](int fd, const void* buffer, std::size_t size) {
            return rtl::system_posix_calls().write(fd, buffer, size < 5 ? size : 5);
        };
        calls.fail(Call::write, 3, ENOSPC);
        EXPECT_EQ(use(Mode::writing, line).bytes, "112");
        EXPECT_EQ(calls.calls(Call::write), 3);
    }
    EXPECT_EQ(file_bytes("bufer"), line.substr(0, 10));
}

// A link whose target the system can't give, or gives too long for the
// layer's buffer, fails the open with its code, and nothing is followed.
TEST(OsFileCalls, ALinkWhoseTargetCantBeReadFailsTheOpen) {
    struct Case {
        const char* what;
        ssize_t (*readlinkat)(int, const char*, char*, std::size_t);
        int code;
    };
    const Case cases[] = {
        {"the system fails", [](int, const char*, char*, std::size_t) -> ssize_t { errno = EIO; return -1; }, 1117},
        {"the target fills the buffer",
         [](int, const char*, char*, std::size_t size) { return static_cast<ssize_t>(size); }, 206},
    };
    for (const Case& c : cases) {
        for (Mode mode : {Mode::reading, Mode::writing}) {
            SCOPED_TRACE(std::string(c.what) + ", " + to_string(mode));
            TempWorkingDir dir;
            own_link();
            FaultCalls calls;
            calls.inner().readlinkat = c.readlinkat;
            EXPECT_EQ(use(mode).code, c.code);
            EXPECT_EQ(calls.calls(Call::readlinkat), 1);
            EXPECT_EQ(calls.held(), 0u);
            EXPECT_EQ(file_bytes("target"), "linked\r\n");
        }
    }
}

// Without /proc, a judged file is opened by its name again and kept only if
// the name still holds it; when the name changed in between, the links are
// resolved again from the start, and judged as they are then.
TEST(OsFileCalls, WithoutProcAFileChangedAfterItWasJudgedIsResolvedAgain) {
    // The opens of a use through "bufer" -> "target": the name (a link), the
    // link, the target, the target through /proc (none here), then the
    // target's name again: the change falls just before that last one.
    constexpr int reopen = 5;
    struct Case {
        const char* what;
        std::function<void()> change;
        int read_code, write_code;
        const char* opened;  // the file the open then gets, by the name it has afterwards
        int opens;  // all the opens made: more than five when resolved again
        int write_opens = opens;  // when writing, if the write made more
    };
    const Case cases[] = {
        {"unchanged", [] {}, 0, 0, "target", 5},
        {"another file put in its place",
         [] {
             write_file("other.new", "other\r\n");
             std::filesystem::rename("other.new", "target");
         },
         0, 0, "target", 9},
        // Read, a missing file; written, it is created where the link leads.
        {"the file removed", [] { std::filesystem::remove("target"); }, 2, 0, nullptr, 7, 9},  // O_TMPFILE, O_EXCL
        {"an own link to another file put in its place",
         [] {
             write_file("final", "final\r\n");
             ::symlink("final", "link.new");
             std::filesystem::rename("link.new", "target");
         },
         0, 0, "final", 10},
    };
    for (const Case& c : cases) {
        for (Mode mode : {Mode::reading, Mode::writing}) {
            SCOPED_TRACE(std::string(c.what) + ", " + to_string(mode));
            TempWorkingDir dir;
            own_link();
            std::optional<std::string> before;
            Used used;
            {
                FaultCalls calls;
                without_proc(calls);
                calls.before(Call::open, reopen, [&] {
                    c.change();
                    if (c.opened != nullptr) before = file_bytes(c.opened);
                });
                used = use(mode);
                EXPECT_EQ(calls.calls(Call::open), mode == Mode::reading ? c.opens : c.write_opens);
                EXPECT_EQ(calls.held(), 0u);
            }
            EXPECT_EQ(used.code, mode == Mode::reading ? c.read_code : c.write_code);
            if (c.opened == nullptr) {
                EXPECT_EQ(file_bytes("target"), mode == Mode::writing ? std::optional<std::string>("ours\r\n")
                                                                      : std::nullopt);
            } else if (mode == Mode::reading) {
                EXPECT_EQ(used.bytes, before);
            } else {
                EXPECT_EQ(file_bytes(c.opened), "ours\r\n");
            }
        }
    }
}

// A name that changes after every judgement is resolved again a bounded
// number of times, and then fails as a loop of links would.
TEST(OsFileCalls, WithoutProcANameThatNeverSettlesFails) {
    TempWorkingDir dir;
    own_link();
    FaultCalls calls;
    without_proc(calls);
    calls.before(Call::open, 1, [] {
        write_file("other.new", "other\r\n");
        std::filesystem::rename("other.new", "target");
    }, Times::from_then_on);
    EXPECT_EQ(use(Mode::reading).code, 1921);
    EXPECT_LT(calls.calls(Call::open), 200);
    EXPECT_EQ(calls.held(), 0u);
}

// The room for the new line is made before the truncation: a sure "no room"
// (a full disk, a quota, a size past the file system's) refuses the
// truncation with its code, the file keeps its bytes and stays held, and a
// file the open created goes again; any other answer, a file system that
// can't reserve among them, leaves it to the writes.
TEST(OsFileCalls, NoRoomForTheNewLineRefusesTheTruncation) {
    struct Case {
        int err;
        int code;  // 0: truncated as ever
    };
    const Case cases[] = {{ENOSPC, 112}, {EDQUOT, 112}, {EFBIG, 223}, {EOPNOTSUPP, 0}, {ENOSYS, 0}, {EIO, 0}};
    for (const Case& c : cases) {
        for (bool exists : {true, false}) {
            SCOPED_TRACE("fallocate fails with " + std::to_string(c.err) + (exists ? ", a file" : ", no file"));
            TempWorkingDir dir;
            if (exists) write_file("bufer", "old\r\n");
            FaultCalls calls;
            calls.fail(Call::fallocate, 1, c.err);
            rtl::OsHandle handle = 0;
            ASSERT_EQ(files().open_write_keeping("bufer", &handle), 0);
            EXPECT_EQ(files().truncate(handle, 1000), c.code);
            EXPECT_EQ(calls.calls(Call::fallocate), 1);
            if (c.code != 0) {
                EXPECT_EQ(calls.calls(Call::ftruncate), 0);
                EXPECT_EQ(file_bytes("bufer"), exists ? std::optional<std::string>("old\r\n") : std::nullopt);
                rtl::OsHandle other = 0;
                if (exists) {
                    EXPECT_EQ(files().open_read("bufer", &other), 32) << "no longer held after the refusal";
                }
            } else {
                EXPECT_EQ(file_bytes("bufer"), "");
                EXPECT_EQ(files().write(handle, "new\r\n", 5), 0);
            }
            EXPECT_EQ(files().close(handle), 0);
            EXPECT_EQ(calls.held(), 0u);
        }
    }
}

// Past the process's file-size limit the truncation is refused with 223,
// before the room is asked of the disk; up to it, it goes.
TEST(OsFileCalls, ALineBeyondTheFileSizeLimitRefusesTheTruncation) {
    TempWorkingDir dir;
    write_file("bufer", "old\r\n");
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    FaultCalls calls;
    rtl::OsHandle handle = 0;
    int refused = -1, granted = -1;
    if (files().open_write_keeping("bufer", &handle) == 0) {
        refused = files().truncate(handle, 101);
        granted = files().truncate(handle, 100);
        files().close(handle);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(refused, 223);
    EXPECT_EQ(granted, 0);
    EXPECT_EQ(calls.calls(Call::fallocate), 1) << "the limit is checked first";
    EXPECT_EQ(file_bytes("bufer"), "");
}

namespace room {

// What the file system answers, and what the room check asked of it.
int fallocate_err = 0;  // 0: the reservation is made
struct Asked {
    off_t offset = -1, length = -1;
};
std::vector<Asked> asked;
bool statvfs_fails = false;
std::uint64_t bfree = 0, bavail = 0;  // in blocks of 1 KiB
bool no_size = false;  // every count 0, as libfuse answers for a file system without statfs

int fallocate(int fd, int mode, off_t offset, off_t length) {
    asked.push_back({offset, length});
    if (fallocate_err != 0) {
        errno = fallocate_err;
        return -1;
    }
    return rtl::system_posix_calls().fallocate(fd, mode, offset, length);
}

int fstatvfs(int, struct statvfs* st) {
    if (statvfs_fails) {
        errno = ENOSYS;
        return -1;
    }
    *st = {};
    st->f_bsize = st->f_frsize = 1024;
    st->f_blocks = no_size ? 0 : 1u << 20;
    st->f_bfree = bfree;
    st->f_bavail = bavail;
    return 0;
}

}  // namespace room

// Only the growth beyond the file's end is reserved (over the whole range,
// XFS asks for every block again, and refuses a line that the truncation
// would make room for); where the file system can't reserve, the free space
// it reports decides, with the file's own blocks counted as freed and root
// allowed the blocks kept for it. A line that does not fit is refused with
// 112 and leaves the file's bytes as they were; one that fits empties it.
TEST(OsFileCalls, TheRoomAskedForIsTheGrowthAndTheFreeSpaceDecidesWhereNothingCanBeReserved) {
    constexpr std::size_t kib = 1024;
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::optional<std::size_t> old_size;  // the old file's bytes; none: no file
        std::uint64_t room;
        int fallocate_err;  // 0: reserved
        std::uint64_t bfree, bavail;  // KiB free, for root and for anyone
        int code;
        std::optional<room::Asked> reserved;  // what fallocate() was asked for, if it was
        int statvfs_calls;
        bool sparse = false;
        bool statvfs_fails = false;
        bool no_size = false;
    };
    const Case cases[] = {
        {"300 KiB in the file, a line of 348 KiB", 300 * kib, 348 * kib + 2, 0, 0, 0, 0,
         room::Asked{300 * kib, 48 * kib + 2}, 0},
        {"no file before", std::nullopt, 1000, 0, 0, 0, 0, room::Asked{0, 1000}, 0},
        {"a line shorter than the file takes none", 300 * kib, 1000, 0, 0, 0, 0, std::nullopt, 0},
        {"nothing reserved here, and it fits once the old line is gone", 300 * kib, 348 * kib + 2, EOPNOTSUPP, 96,
         96, 0, room::Asked{300 * kib, 48 * kib + 2}, 1},
        {"nothing reserved here, and it does not fit", 1 * kib, 100000, EOPNOTSUPP, 40, 40, 112,
         room::Asked{1 * kib, 100000 - 1 * kib}, 1},
        {"no fallocate at all, and it fits", 10, 100000, ENOSYS, 200, 200, 0, room::Asked{10, 100000 - 10}, 1},
        {"a share client's other answer, and it does not fit", 10, 100000, EIO, 20, 20, 112,
         room::Asked{10, 100000 - 10}, 1},
        {"the blocks kept for root", 10, 100000, EOPNOTSUPP, 200, 0, root ? 0 : 112, room::Asked{10, 100000 - 10},
         1},
        {"the free space unknown", 10, 100000, EOPNOTSUPP, 0, 0, 0, room::Asked{10, 100000 - 10}, 1, false, true},
        {"no size reported at all (a FUSE file system without statfs)", 10, 100000, ENOSYS, 0, 0, 0,
         room::Asked{10, 100000 - 10}, 1, false, false, true},
        {"a sparse file: its size holds the line, its blocks do not", 1024 * kib, 100000, 0, 40, 40, 112,
         std::nullopt, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkingDir dir;
        std::string old;
        if (c.old_size && !c.sparse) {
            old = std::string(*c.old_size - 2, 'o') + "\r\n";
            write_file("bufer", old);
        }
        if (c.sparse) {
            write_file("bufer", "");
            std::filesystem::resize_file("bufer", *c.old_size);
            old = std::string(*c.old_size, '\0');
        }
        room::fallocate_err = c.fallocate_err;
        room::asked.clear();
        room::bfree = c.bfree;
        room::bavail = c.bavail;
        room::statvfs_fails = c.statvfs_fails;
        room::no_size = c.no_size;
        FaultCalls calls;
        calls.inner().fallocate = room::fallocate;
        calls.inner().fstatvfs = room::fstatvfs;
        rtl::OsHandle handle = 0;
        ASSERT_EQ(files().open_write_keeping("bufer", &handle), 0);
        EXPECT_EQ(files().truncate(handle, c.room), c.code);
        if (c.reserved) {
            ASSERT_EQ(room::asked.size(), 1u);
            EXPECT_EQ(room::asked[0].offset, c.reserved->offset);
            EXPECT_EQ(room::asked[0].length, c.reserved->length);
        } else {
            EXPECT_TRUE(room::asked.empty());
        }
        EXPECT_EQ(calls.calls(Call::fstatvfs), c.statvfs_calls);
        EXPECT_EQ(files().close(handle), 0);
        if (c.code != 0)
            EXPECT_EQ(file_bytes("bufer"), c.old_size ? std::optional<std::string>(old) : std::nullopt);
        else
            EXPECT_EQ(file_bytes("bufer"), "");
        EXPECT_EQ(calls.held(), 0u);
    }
}

// Once the file is emptied, a failure puts back its first line through the
// descriptor still held (emptied again from the start, written, synced), or
// removes a file that the open made; the failure reported is the first one.
// A close that fails once the line was synced leaves the line. Only where
// the putting back fails as well does the file hold less than a line; where
// the storage fails the read of the old line, there is none to put back,
// and the file is left empty.
TEST(OsFileCalls, AFailureAfterTheEmptyingPutsTheOldLineBack) {
    const std::string old_line = "old line\r\n";
    const std::string text(300, 'n');  // three blocks and the line end
    enum class Left { old, whole_new, first_block, nothing, empty };
    struct Fault {
        Call call;
        int nth;
        int err;
        Times times = Times::once;
    };
    struct Case {
        const char* what;
        bool existed;
        std::vector<Fault> faults;
        int code;
        Left left;
        bool proc = true;  // without /proc, the old line is read by the name
    };
    const Case cases[] = {
        {"EIO at the second block", true, {{Call::write, 2, EIO}}, 1117, Left::old},
        {"EIO at the second block, without /proc", true, {{Call::write, 2, EIO}}, 1117, Left::old, false},
        {"ENOSPC at the second block", true, {{Call::write, 2, ENOSPC}}, 112, Left::old},
        {"EIO at the last block, at the close", true, {{Call::write, 3, EIO}}, 1117, Left::old},
        {"ENOSPC at the sync before the close", true, {{Call::fsync, 1, ENOSPC}}, 112, Left::old},
        {"EIO at the sync before the close", true, {{Call::fsync, 1, EIO}}, 1117, Left::old},
        {"a file system with nothing to sync", true, {{Call::fsync, 1, EINVAL, Times::from_then_on}}, 0,
         Left::whole_new},
        {"EIO at the close, once synced", true, {{Call::close, 1, EIO}}, 1117, Left::whole_new},
        {"a file the send made, EIO at the second block", false, {{Call::write, 2, EIO}}, 1117, Left::nothing},
        {"the putting back fails to write", true, {{Call::write, 2, EIO, Times::from_then_on}}, 1117, Left::empty},
        {"the putting back fails to empty", true, {{Call::write, 2, EIO}, {Call::ftruncate, 2, EIO}}, 1117,
         Left::first_block},
        // The storage fails the read of the old line: nothing to keep, and
        // the line goes through; failing after the emptying, it leaves the
        // file empty, not cut.
        {"EIO at the read of the old line", true, {{Call::read, 1, EIO}}, 0, Left::whole_new},
        {"EIO at the read of the old line and at the second block", true,
         {{Call::read, 1, EIO}, {Call::write, 2, EIO}}, 1117, Left::empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempWorkingDir dir;
        if (c.existed) write_file("bufer", old_line + "second line\r\n");
        int code = 0;
        {
            FaultCalls calls;
            if (!c.proc) without_proc(calls);
            for (const Fault& f : c.faults) calls.fail(f.call, f.nth, f.err, f.times);
            {
                rtl::TextFile file("bufer");
                file.rewrite();
                file.reserve(text.size() + 2);
                file.write(text);
                file.write_line_end();
                file.close();
                code = file.pending();
            }
            EXPECT_EQ(calls.held(), 0u);
        }
        EXPECT_EQ(code, c.code);
        switch (c.left) {
        case Left::old: EXPECT_EQ(file_bytes("bufer"), old_line); break;
        case Left::nothing: EXPECT_EQ(file_bytes("bufer"), std::nullopt); break;
        case Left::empty: EXPECT_EQ(file_bytes("bufer"), ""); break;
        case Left::whole_new: EXPECT_EQ(file_bytes("bufer"), text + "\r\n"); break;
        case Left::first_block: EXPECT_EQ(file_bytes("bufer"), text.substr(0, rtl::TextFile::buffer_size)); break;
        }
    }
}

namespace network {

// The mount table as the system would give it, with the working directory a
// mount point of this type.
std::string type = "ext4";
int mount_table() {
    std::string cwd = std::filesystem::current_path().string();
    write_file("mountinfo", "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                            "36 22 0:50 / " + cwd + " rw,nosuid - " + type + " server:/chat rw\n");
    return ::open("mountinfo", O_RDONLY | O_CLOEXEC);
}

// The mount table above in place of the system's, for its lifetime.
struct MountTable {
    MountTable() { rtl::posix_calls().open_mount_table = mount_table; }
    ~MountTable() { rtl::posix_calls().open_mount_table = rtl::system_posix_calls().open_mount_table; }
};

enum class Step { open_read, open_write, read, write, close };

// The code that the step gives when its call fails with err.
int code_of(Step step, int err) {
    MountTable mounts;
    FaultCalls calls;
    rtl::OsHandle handle = 0;
    bool reading = step == Step::open_read || step == Step::read;
    if (step == Step::open_read || step == Step::open_write) calls.fail(Call::open, 1, err);
    if (step == Step::read) calls.fail(Call::read, 1, err);
    if (step == Step::write) calls.fail(Call::write, 1, err);
    if (step == Step::close) calls.fail(Call::close, 1, err);
    int code = reading ? files().open_read("bufer", &handle) : files().open_write("bufer", &handle);
    if (code != 0) return code;
    char buffer[16];
    std::size_t got = 0;
    code = reading ? files().read(handle, buffer, sizeof buffer, &got) : files().write(handle, "x\r\n", 3);
    int closed = files().close(handle);
    EXPECT_EQ(calls.held(), 0u);
    return code != 0 ? code : closed;
}

}  // namespace network

// What a network client's failures become: the codes that a Windows copy
// meets on a share for the same condition. EIO is a device error on a local
// disk and a network error on a network client's file system; a failure of
// the server is told apart at the open (no path to the server) and on an
// open file (its connection gone).
TEST(OsFileCalls, ANetworkClientsFailuresGetTheCodesOfAShare) {
    using network::Step;
    const Step opens[] = {Step::open_read, Step::open_write};
    const Step open_file[] = {Step::read, Step::write, Step::close};
    struct Case {
        int err;
        const char* type;  // of the mount the chat's folder is
        int at_open;       // the code at either open
        int on_open_file;  // at a read, a write or a close
    };
    const Case cases[] = {
        {ENOTCONN, "fuse.sshfs", 64, 64},   {ECONNRESET, "smb3", 64, 64},        {ECONNABORTED, "cifs", 1236, 1236},
        {ETIMEDOUT, "nfs4", 121, 121},      {EHOSTDOWN, "nfs", 53, 64},          {EHOSTUNREACH, "smb3", 53, 64},
        {ENETUNREACH, "nfs4", 53, 64},      {ESTALE, "nfs4", 3, 1006},           {EIO, "nfs4", 59, 59},
        {EIO, "cifs", 59, 59},              {EIO, "fuse.rclone", 59, 59},        {EREMOTEIO, "smb3", 59, 59},
        {EIO, "ext4", 1117, 1117},          {EIO, "fuseblk", 1117, 1117},  // a FUSE file system on a disk
        {EIO, "fuse.fusefat", 1117, 1117},  // a stick's FAT through FUSE, by a type of its own
    };
    for (const Case& c : cases) {
        network::type = c.type;
        for (Step step : opens) {
            SCOPED_TRACE("errno " + std::to_string(c.err) + " on " + c.type + " at step " +
                         std::to_string(static_cast<int>(step)));
            TempWorkingDir dir;
            write_file("bufer", "old\r\n");
            EXPECT_EQ(network::code_of(step, c.err), c.at_open);
            EXPECT_EQ(file_bytes("bufer"), "old\r\n") << "a failed open changes nothing";
        }
        for (Step step : open_file) {
            // A close that fails with EIO is judged by the mount too: a FUSE
            // driver of a local disk sends the data at close as a network
            // client does, and its EIO is the disk's.
            int expected = c.on_open_file;
            SCOPED_TRACE("errno " + std::to_string(c.err) + " on " + c.type + " at step " +
                         std::to_string(static_cast<int>(step)));
            TempWorkingDir dir;
            write_file("bufer", "old\r\n");
            EXPECT_EQ(network::code_of(step, c.err), expected);
        }
    }
}

}  // namespace
