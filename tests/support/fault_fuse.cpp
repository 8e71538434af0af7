// fault_fuse: a pass-through FUSE file system over a backing folder whose
// faults a test switches on and off while it runs: the storage a chat folder
// really sits on (a share client, a layer that cannot reserve room, a disk
// that fails under the writer), made to order.
//
//   fault_fuse mount BACKING MOUNTPOINT --control SOCKET [SETTING...] [-o FUSE_OPTIONS]
//       mounts and serves in the foreground until unmounted or sent SIGTERM,
//       SIGINT or SIGHUP (which unmount it, hung calls released first)
//   fault_fuse ctl SOCKET COMMAND...
//       set KEY=VALUE...   changes settings (as at the mount); answers "ok"
//       release            lets every hung call go on (and hang=0)
//       status             the settings and the counters, one line
//       reset              every fault off, the counters to 0
//   fault_fuse wait MOUNTPOINT [SECONDS] [--gone]
//       until the mount is there (or gone), watching /proc/self/mountinfo
//
// Settings, KEY=VALUE:
//   fallocate=pass|refuse   refuse: every fallocate() fails with EOPNOTSUPP,
//                           as on a layer that cannot reserve room
//   fail_write=N            the Nth write from now on fails (0: none)
//   fail_from=N             every write from the Nth from now on fails (0: none)
//   fail_errno=EIO|ENOSPC|EDQUOT|EFBIG|ENOTCONN|ETIMEDOUT   what they fail with
//   short_write=0|1         each write stores its first half and says so (a
//                           short write: the caller has to write the rest again)
//   lose_half=0|1           each write stores its first half and reports the
//                           whole as written (a silent loss)
//   lose_writes=N           the next N writes are reported done and nothing of
//                           them is stored (0: none), as a client that drops
//                           what it was given
//   drop_truncate=0|1       a truncation is reported done and not made (the
//                           file keeps its bytes; the writes then land over them)
//   delay_ms=D              every call waits D ms before it is served
//   hang=0|1                every call waits until "release" (or hang=0)
//   free=BYTES|pass|none    what statfs() reports as free (and available);
//                           none: no size at all, every count 0, as libfuse
//                           answers for a file system without statfs
//   flock=pass|local|none   pass: flock() is taken on the backing file, so it
//                           holds against the backing folder and other mounts
//                           too; local: the layer keeps the locks itself,
//                           among the users of this mount only, as a share
//                           client that does not send them to the server;
//                           none: every lock is granted at once
//
// What the locks hold to (flock=pass, the default): a program's flock() on a
// file of the mount is taken, as asked (LOCK_NB included), on the layer's own
// open of the backing file, one open of the backing file for each open of
// the mount; so the sharing rules hold between programs on the mount, on the
// backing folder and on a second mount of it alike, as on a local disk. A
// lock goes at the close (the kernel's flush, which close() waits for), not
// at the release that the kernel sends later by itself; hence at the first
// close of the open: a dup()ed or inherited descriptor lets go of the lock
// at its first close. flock=local keeps the same rules among the programs of
// this mount only.
//
// The counters: writes (every write call, counted from the last "set" that
// named a write fault, or from the mount), calls, hung (calls waiting right
// now), fallocates, truncates, dropped_truncates.
//
// Every open is direct I/O, and the kernel keeps no attributes (timeouts 0),
// so each read() and write() of a program is one call here, in order, and a
// reader through the mount sees the backing file as it is; -o
// attr_timeout=1,... gives a client cache back where a test wants one. A
// program's write of 128 bytes is one write call: "the 2nd write" is its 2nd
// block.
//
// Not passed through: O_TMPFILE (the kernel's FUSE client has none here; the
// caller falls back to creating the file by name), extended attributes,
// POSIX byte-range locks (the kernel keeps them locally), ioctl.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/mount_table.h"

namespace {

enum class FlockMode { pass, local, none };

struct Settings {
    bool refuse_fallocate = false;
    long fail_write = 0;
    long fail_from = 0;
    int fail_errno = EIO;
    bool short_write = false;
    bool lose_half = false;
    long lose_writes = 0;
    bool drop_truncate = false;
    long delay_ms = 0;
    bool hang = false;
    long long free_bytes = -1;  // -1: the backing's; -2: none
    FlockMode flock = FlockMode::pass;
};

struct Counters {
    long writes = 0, calls = 0, hung = 0, fallocates = 0, truncates = 0, dropped_truncates = 0;
};

std::mutex state_lock;
std::condition_variable state_changed;
Settings settings;
Counters counters;
long hang_round = 0;  // grows at each release

int backing = -1;  // the backing folder

const std::map<std::string, int> errno_names = {{"EIO", EIO},         {"ENOSPC", ENOSPC},   {"EDQUOT", EDQUOT},
                                                {"EFBIG", EFBIG},     {"ENOTCONN", ENOTCONN}, {"ETIMEDOUT", ETIMEDOUT},
                                                {"EREMOTEIO", EREMOTEIO}};

bool parse_flag(const std::string& value, bool* out) {
    if (value == "1" || value == "on" || value == "yes") *out = true;
    else if (value == "0" || value == "off" || value == "no") *out = false;
    else return false;
    return true;
}

bool parse_number(const std::string& value, long long* out) {
    if (value.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(value.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || n < 0) return false;
    *out = n;
    return true;
}

// Applies one KEY=VALUE to the settings (the caller holds state_lock); an
// empty string, or what is wrong with it.
std::string apply(const std::string& setting) {
    auto eq = setting.find('=');
    if (eq == std::string::npos) return "not KEY=VALUE: " + setting;
    std::string key = setting.substr(0, eq), value = setting.substr(eq + 1);
    long long n = 0;
    bool ok = true;
    if (key == "fallocate") {
        if (value == "refuse") settings.refuse_fallocate = true;
        else if (value == "pass") settings.refuse_fallocate = false;
        else ok = false;
    } else if (key == "fail_write" || key == "fail_from") {
        ok = parse_number(value, &n);
        if (ok) {
            (key == "fail_write" ? settings.fail_write : settings.fail_from) = static_cast<long>(n);
            counters.writes = 0;
        }
    } else if (key == "fail_errno") {
        auto found = errno_names.find(value);
        ok = found != errno_names.end();
        if (ok) settings.fail_errno = found->second;
    } else if (key == "short_write") {
        ok = parse_flag(value, &settings.short_write);
    } else if (key == "lose_half") {
        ok = parse_flag(value, &settings.lose_half);
    } else if (key == "lose_writes") {
        ok = parse_number(value, &n);
        if (ok) settings.lose_writes = static_cast<long>(n);
    } else if (key == "drop_truncate") {
        ok = parse_flag(value, &settings.drop_truncate);
    } else if (key == "delay_ms") {
        ok = parse_number(value, &n);
        if (ok) settings.delay_ms = static_cast<long>(n);
    } else if (key == "hang") {
        bool was = settings.hang;
        ok = parse_flag(value, &settings.hang);
        if (ok && was && !settings.hang) ++hang_round;
    } else if (key == "free") {
        if (value == "pass") settings.free_bytes = -1;
        else if (value == "none") settings.free_bytes = -2;
        else ok = parse_number(value, &settings.free_bytes);
    } else if (key == "flock") {
        if (value == "pass") settings.flock = FlockMode::pass;
        else if (value == "local") settings.flock = FlockMode::local;
        else if (value == "none") settings.flock = FlockMode::none;
        else ok = false;
    } else {
        return "unknown setting: " + key;
    }
    if (!ok) return "bad value for " + key + ": " + value;
    state_changed.notify_all();
    return "";
}

std::string status_line() {
    std::ostringstream out;
    const char* flock_names[] = {"pass", "local", "none"};
    std::string errno_name = "?";
    for (const auto& [name, code] : errno_names)
        if (code == settings.fail_errno) errno_name = name;
    out << "fallocate=" << (settings.refuse_fallocate ? "refuse" : "pass") << " fail_write=" << settings.fail_write
        << " fail_from=" << settings.fail_from << " fail_errno=" << errno_name
        << " short_write=" << settings.short_write << " lose_half=" << settings.lose_half
        << " lose_writes=" << settings.lose_writes << " drop_truncate=" << settings.drop_truncate
        << " delay_ms=" << settings.delay_ms << " hang=" << settings.hang << " free="
        << (settings.free_bytes == -2  ? std::string("none")
            : settings.free_bytes < 0 ? std::string("pass")
                                      : std::to_string(settings.free_bytes))
        << " flock=" << flock_names[static_cast<int>(settings.flock)] << " writes=" << counters.writes
        << " calls=" << counters.calls << " hung=" << counters.hung << " fallocates=" << counters.fallocates
        << " truncates=" << counters.truncates << " dropped_truncates=" << counters.dropped_truncates;
    return out.str();
}

// What every call goes through first: it is counted, delayed, and held while
// the layer hangs. Gives the settings as they are once it may go on.
Settings enter_call() {
    std::unique_lock<std::mutex> lock(state_lock);
    ++counters.calls;
    if (settings.delay_ms > 0) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.delay_ms);
        // Waits the delay out (a shorter delay set meanwhile counts from the start).
        while (state_changed.wait_until(lock, until) != std::cv_status::timeout)
            until = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.delay_ms));
    }
    if (settings.hang) {
        long round = hang_round;
        ++counters.hung;
        state_changed.wait(lock, [round] { return !settings.hang || hang_round != round; });
        --counters.hung;
    }
    return settings;
}

std::string relative(const char* path) {
    while (*path == '/') ++path;
    return *path ? std::string(path) : std::string(".");
}

int fail() { return -errno; }

// The layer's own locks (flock=local): per backing file, the opens that hold
// it shared and the one that holds it exclusively.
struct LocalLock {
    std::map<uint64_t, bool> holders;  // open -> exclusive
};
std::map<std::pair<dev_t, ino_t>, LocalLock> local_locks;

std::pair<dev_t, ino_t> key_of(int fd) {
    struct stat st{};
    ::fstat(fd, &st);
    return {st.st_dev, st.st_ino};
}

void drop_local_lock(uint64_t fh) {
    // The caller holds state_lock.
    for (auto it = local_locks.begin(); it != local_locks.end();) {
        it->second.holders.erase(fh);
        if (it->second.holders.empty()) it = local_locks.erase(it);
        else ++it;
    }
}

int local_flock(uint64_t fh, int op) {
    std::unique_lock<std::mutex> lock(state_lock);
    int kind = op & (LOCK_SH | LOCK_EX | LOCK_UN);
    auto key = key_of(static_cast<int>(fh));
    if (kind == LOCK_UN) {
        auto found = local_locks.find(key);
        if (found != local_locks.end()) {
            found->second.holders.erase(fh);
            if (found->second.holders.empty()) local_locks.erase(found);
        }
        state_changed.notify_all();
        return 0;
    }
    bool exclusive = kind == LOCK_EX;
    auto granted = [&] {
        auto& holders = local_locks[key].holders;
        for (const auto& [other, other_exclusive] : holders)
            if (other != fh && (exclusive || other_exclusive)) return false;
        return true;
    };
    while (!granted()) {
        if (op & LOCK_NB) return -EWOULDBLOCK;
        state_changed.wait(lock);
    }
    local_locks[key].holders[fh] = exclusive;
    return 0;
}

// The operations: each one the backing folder's, through enter_call().

void* fs_init(struct fuse_conn_info*, struct fuse_config* config) {
    config->use_ino = 1;
    config->direct_io = 1;
    config->nullpath_ok = 0;
    return nullptr;
}

int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    enter_call();
    int r = fi ? ::fstat(static_cast<int>(fi->fh), st) : ::fstatat(backing, relative(path).c_str(), st, AT_SYMLINK_NOFOLLOW);
    return r == 0 ? 0 : fail();
}

int fs_access(const char* path, int mask) {
    enter_call();
    return ::faccessat(backing, relative(path).c_str(), mask, 0) == 0 ? 0 : fail();
}

int fs_readlink(const char* path, char* buffer, size_t size) {
    enter_call();
    ssize_t n = ::readlinkat(backing, relative(path).c_str(), buffer, size - 1);
    if (n < 0) return fail();
    buffer[n] = '\0';
    return 0;
}

int fs_mknod(const char* path, mode_t mode, dev_t device) {
    enter_call();
    return ::mknodat(backing, relative(path).c_str(), mode, device) == 0 ? 0 : fail();
}

int fs_mkdir(const char* path, mode_t mode) {
    enter_call();
    return ::mkdirat(backing, relative(path).c_str(), mode) == 0 ? 0 : fail();
}

int fs_unlink(const char* path) {
    enter_call();
    return ::unlinkat(backing, relative(path).c_str(), 0) == 0 ? 0 : fail();
}

int fs_rmdir(const char* path) {
    enter_call();
    return ::unlinkat(backing, relative(path).c_str(), AT_REMOVEDIR) == 0 ? 0 : fail();
}

int fs_symlink(const char* target, const char* path) {
    enter_call();
    return ::symlinkat(target, backing, relative(path).c_str()) == 0 ? 0 : fail();
}

int fs_rename(const char* from, const char* to, unsigned int flags) {
    enter_call();
    return ::renameat2(backing, relative(from).c_str(), backing, relative(to).c_str(), flags) == 0 ? 0 : fail();
}

int fs_link(const char* from, const char* to) {
    enter_call();
    return ::linkat(backing, relative(from).c_str(), backing, relative(to).c_str(), 0) == 0 ? 0 : fail();
}

int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    enter_call();
    int r = fi ? ::fchmod(static_cast<int>(fi->fh), mode) : ::fchmodat(backing, relative(path).c_str(), mode, 0);
    return r == 0 ? 0 : fail();
}

int fs_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    enter_call();
    int r = fi ? ::fchown(static_cast<int>(fi->fh), uid, gid)
               : ::fchownat(backing, relative(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW);
    return r == 0 ? 0 : fail();
}

int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    Settings now = enter_call();
    {
        std::lock_guard<std::mutex> lock(state_lock);
        ++counters.truncates;
        if (now.drop_truncate) {
            ++counters.dropped_truncates;
            return 0;
        }
    }
    int r;
    if (fi) {
        r = ::ftruncate(static_cast<int>(fi->fh), size);
    } else {
        int fd = ::openat(backing, relative(path).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return fail();
        r = ::ftruncate(fd, size);
        int err = errno;
        ::close(fd);
        errno = err;
    }
    return r == 0 ? 0 : fail();
}

int fs_utimens(const char* path, const struct timespec times[2], struct fuse_file_info* fi) {
    enter_call();
    int r = fi ? ::futimens(static_cast<int>(fi->fh), times)
               : ::utimensat(backing, relative(path).c_str(), times, AT_SYMLINK_NOFOLLOW);
    return r == 0 ? 0 : fail();
}

int fs_open(const char* path, struct fuse_file_info* fi) {
    enter_call();
    int flags = fi->flags & ~(O_CREAT | O_EXCL | O_NOCTTY);
    int fd = ::openat(backing, relative(path).c_str(), flags | O_CLOEXEC);
    if (fd < 0) return fail();
    fi->fh = static_cast<uint64_t>(fd);
    fi->direct_io = 1;
    return 0;
}

int fs_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    enter_call();
    int fd = ::openat(backing, relative(path).c_str(), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return fail();
    fi->fh = static_cast<uint64_t>(fd);
    fi->direct_io = 1;
    return 0;
}

int fs_read(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
    enter_call();
    ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? fail() : static_cast<int>(n);
}

int fs_write(const char*, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
    Settings now = enter_call();
    long n;
    {
        std::lock_guard<std::mutex> lock(state_lock);
        n = ++counters.writes;
    }
    if ((now.fail_write > 0 && n == now.fail_write) || (now.fail_from > 0 && n >= now.fail_from)) return -now.fail_errno;
    if (now.lose_writes > 0) {
        std::lock_guard<std::mutex> lock(state_lock);
        if (settings.lose_writes > 0) {
            --settings.lose_writes;
            return static_cast<int>(size);
        }
    }
    size_t stored = size;
    if (now.short_write && size > 1) stored = size / 2;
    if (now.lose_half) stored = size / 2;
    ssize_t written = stored > 0 ? ::pwrite(static_cast<int>(fi->fh), buffer, stored, offset) : 0;
    if (written < 0) return fail();
    return static_cast<int>(now.lose_half ? size : static_cast<size_t>(written));
}

int fs_statfs(const char*, struct statvfs* st) {
    Settings now = enter_call();
    if (::fstatvfs(backing, st) != 0) return fail();
    if (now.free_bytes == -2) st->f_blocks = st->f_bfree = st->f_bavail = 0;
    if (now.free_bytes >= 0) {
        unsigned long unit = st->f_frsize ? st->f_frsize : st->f_bsize;
        st->f_bfree = st->f_bavail = static_cast<fsblkcnt_t>(static_cast<unsigned long long>(now.free_bytes) / unit);
        if (st->f_blocks < st->f_bfree) st->f_blocks = st->f_bfree;
    }
    return 0;
}

// A close: the kernel sends this before close() returns, and the release
// only later, by itself. So a lock goes here, at the close, as flock() has it
// on a local file, and a peer that tries right after the close gets it.
// (At the first close of the open, not at its last: a descriptor dup()ed or
// inherited would let go of the lock with its first close. The programs open
// once and close once.)
int fs_flush(const char*, struct fuse_file_info* fi) {
    Settings now = enter_call();
    if (now.flock == FlockMode::pass) {
        ::flock(static_cast<int>(fi->fh), LOCK_UN);
    } else {
        std::lock_guard<std::mutex> lock(state_lock);
        drop_local_lock(fi->fh);
        state_changed.notify_all();
    }
    return 0;
}

int fs_release(const char*, struct fuse_file_info* fi) {
    {
        std::lock_guard<std::mutex> lock(state_lock);
        drop_local_lock(fi->fh);
        state_changed.notify_all();
    }
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int fs_fsync(const char*, int data_only, struct fuse_file_info* fi) {
    enter_call();
    int r = data_only ? ::fdatasync(static_cast<int>(fi->fh)) : ::fsync(static_cast<int>(fi->fh));
    return r == 0 ? 0 : fail();
}

int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
               enum fuse_readdir_flags) {
    enter_call();
    int fd = ::openat(backing, relative(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail();
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int err = errno;
        ::close(fd);
        return -err;
    }
    while (struct dirent* entry = ::readdir(dir)) {
        struct stat st{};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
    }
    ::closedir(dir);
    return 0;
}

int fs_fallocate(const char*, int mode, off_t offset, off_t length, struct fuse_file_info* fi) {
    Settings now = enter_call();
    {
        std::lock_guard<std::mutex> lock(state_lock);
        ++counters.fallocates;
    }
    if (now.refuse_fallocate) return -EOPNOTSUPP;
    return ::fallocate(static_cast<int>(fi->fh), mode, offset, length) == 0 ? 0 : fail();
}

int fs_flock(const char*, struct fuse_file_info* fi, int op) {
    Settings now = enter_call();
    switch (now.flock) {
    case FlockMode::none:
        return 0;
    case FlockMode::local:
        return local_flock(fi->fh, op);
    case FlockMode::pass:
        break;
    }
    return ::flock(static_cast<int>(fi->fh), op) == 0 ? 0 : fail();
}

off_t fs_lseek(const char*, off_t offset, int whence, struct fuse_file_info* fi) {
    enter_call();
    off_t r = ::lseek(static_cast<int>(fi->fh), offset, whence);
    return r < 0 ? -errno : r;
}

// The control socket: one command per connection, one line each way.
void serve_control(int listener) {
    for (;;) {
        int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // closed at the end
        }
        std::string line;
        char c;
        while (::read(client, &c, 1) == 1 && c != '\n') line.push_back(c);
        std::istringstream words(line);
        std::string command, word, answer = "ok";
        words >> command;
        {
            std::lock_guard<std::mutex> lock(state_lock);
            if (command == "set") {
                while (words >> word) {
                    std::string error = apply(word);
                    if (!error.empty()) {
                        answer = "error " + error;
                        break;
                    }
                }
            } else if (command == "release") {
                settings.hang = false;
                ++hang_round;
                state_changed.notify_all();
            } else if (command == "status") {
                answer = status_line();
            } else if (command == "reset") {
                FlockMode flock = settings.flock;
                settings = Settings{};
                settings.flock = flock;
                long hung = counters.hung;
                counters = Counters{};
                counters.hung = hung;
                ++hang_round;
                state_changed.notify_all();
            } else {
                answer = "error unknown command: " + command;
            }
        }
        answer.push_back('\n');
        ssize_t ignored = ::write(client, answer.data(), answer.size());
        (void)ignored;
        ::close(client);
    }
}

int control_client(const std::string& socket_path, const std::vector<std::string>& words) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "fault_fuse: socket path too long\n");
        return 2;
    }
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "fault_fuse: %s: %s\n", socket_path.c_str(), std::strerror(errno));
        return 1;
    }
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
    line.push_back('\n');
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    std::string answer;
    char block[512];
    ssize_t n;
    while ((n = ::read(fd, block, sizeof block)) > 0) answer.append(block, static_cast<size_t>(n));
    ::close(fd);
    std::fputs(answer.c_str(), answer.rfind("ok", 0) == 0 || words[0] == "status" ? stdout : stderr);
    return answer.rfind("error", 0) == 0 || answer.empty() ? 1 : 0;
}

int wait_for_mount(const std::string& point_given, double seconds, bool gone) {
    // The folder it is in is resolved, not the mount point itself: a look at
    // that would be a call to the mount, which may hang.
    std::string point = point_given;
    while (point.size() > 1 && point.back() == '/') point.pop_back();
    auto slash = point.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : point.substr(0, slash);
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved))
        point = std::string(resolved) + (std::string(resolved) == "/" ? "" : "/") + point.substr(slash + 1);
    int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    for (;;) {
        if (test_support::is_mount_point(point) != gone) {
            ::close(table);
            return 0;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // The table polls as changed (POLLPRI) at every mount and unmount.
        pollfd fd{table, POLLPRI, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
    ::close(table);
    std::fprintf(stderr, "fault_fuse: %s is %s after %g s\n", point.c_str(), gone ? "still mounted" : "not mounted",
                 seconds);
    return 1;
}

struct fuse* mounted = nullptr;
std::once_flag unmounted;

void unmount_once() {
    std::call_once(unmounted, [] { fuse_unmount(mounted); });
}

int serve(int argc, char** argv) {
    // mount BACKING MOUNTPOINT --control SOCKET [SETTING...] [-o OPTIONS]
    if (argc < 4) return 2;
    std::string backing_path = argv[2], point = argv[3], socket_path, fuse_options;
    std::vector<std::string> initial;
    for (int i = 4; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--control" && i + 1 < argc) socket_path = argv[++i];
        else if (arg == "-o" && i + 1 < argc) fuse_options += std::string(",") + argv[++i];
        else initial.push_back(arg);
    }
    if (socket_path.empty()) {
        std::fprintf(stderr, "fault_fuse: mount needs --control SOCKET\n");
        return 2;
    }
    for (const auto& setting : initial) {
        std::string error = apply(setting);
        if (!error.empty()) {
            std::fprintf(stderr, "fault_fuse: %s\n", error.c_str());
            return 2;
        }
    }
    backing = ::open(backing_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (backing < 0) {
        std::fprintf(stderr, "fault_fuse: %s: %s\n", backing_path.c_str(), std::strerror(errno));
        return 1;
    }

    // The ending signals are taken by a thread of their own, which lets hung
    // calls go and unmounts: the loop then ends as the kernel closes the
    // connection.
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, s);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    // A test that dies leaves no daemon behind (its mount goes with the daemon's end).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1) return 1;

    static struct fuse_operations ops{};
    ops.init = fs_init;
    ops.getattr = fs_getattr;
    ops.access = fs_access;
    ops.readlink = fs_readlink;
    ops.mknod = fs_mknod;
    ops.mkdir = fs_mkdir;
    ops.unlink = fs_unlink;
    ops.rmdir = fs_rmdir;
    ops.symlink = fs_symlink;
    ops.rename = fs_rename;
    ops.link = fs_link;
    ops.chmod = fs_chmod;
    ops.chown = fs_chown;
    ops.truncate = fs_truncate;
    ops.utimens = fs_utimens;
    ops.open = fs_open;
    ops.create = fs_create;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.statfs = fs_statfs;
    ops.flush = fs_flush;
    ops.release = fs_release;
    ops.fsync = fs_fsync;
    ops.readdir = fs_readdir;
    ops.fallocate = fs_fallocate;
    ops.flock = fs_flock;
    ops.lseek = fs_lseek;

    std::string options = "fsname=fault_fuse,subtype=fault_fuse,attr_timeout=0,entry_timeout=0,negative_timeout=0";
    if (::geteuid() == 0) options += ",allow_other";
    options += fuse_options;
    std::vector<std::string> args_text = {"fault_fuse", "-o", options};
    std::vector<char*> args;
    for (auto& a : args_text) args.push_back(a.data());
    struct fuse_args fuse_arguments = FUSE_ARGS_INIT(static_cast<int>(args.size()), args.data());
    mounted = fuse_new(&fuse_arguments, &ops, sizeof ops, nullptr);
    if (!mounted) return 1;
    if (fuse_mount(mounted, point.c_str()) != 0) {
        fuse_destroy(mounted);
        return 1;
    }

    // The socket appears under its name only once it listens: a client that
    // sees the name may connect at once. It is bound under a name of its
    // own first and renamed when ready.
    const std::string binding = socket_path + ".new";
    ::unlink(socket_path.c_str());
    ::unlink(binding.c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", binding.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
        ::rename(binding.c_str(), socket_path.c_str()) != 0) {
        std::fprintf(stderr, "fault_fuse: %s: %s\n", socket_path.c_str(), std::strerror(errno));
        ::unlink(binding.c_str());
        fuse_unmount(mounted);
        fuse_destroy(mounted);
        return 1;
    }
    std::thread(serve_control, listener).detach();

    std::thread([ending] {
        int signal_number = 0;
        sigwait(&ending, &signal_number);
        {
            std::lock_guard<std::mutex> lock(state_lock);
            settings = Settings{};
            ++hang_round;
            state_changed.notify_all();
        }
        fuse_exit(mounted);
        unmount_once();
    }).detach();

    int result = fuse_loop_mt(mounted, 0);
    {
        std::lock_guard<std::mutex> lock(state_lock);
        settings.hang = false;
        ++hang_round;
        state_changed.notify_all();
    }
    unmount_once();
    ::unlink(socket_path.c_str());
    // Worker threads may still sit in a call that was held; they end with the process.
    std::_Exit(result == 0 ? 0 : 1);
}

const char* const usage =
    "usage: fault_fuse mount BACKING MOUNTPOINT --control SOCKET [KEY=VALUE...] [-o FUSE_OPTIONS]\n"
    "       fault_fuse ctl SOCKET set KEY=VALUE... | release | status | reset\n"
    "       fault_fuse wait MOUNTPOINT [SECONDS] [--gone]\n";

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "mount") {
        int r = serve(argc, argv);
        if (r == 2) std::fputs(usage, stderr);
        return r;
    }
    if (command == "ctl" && argc > 3) return control_client(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (command == "wait" && argc > 2) {
        double seconds = 10;
        bool gone = false;
        for (int i = 3; i < argc; ++i) {
            if (std::string(argv[i]) == "--gone") gone = true;
            else seconds = std::atof(argv[i]);
        }
        return wait_for_mount(argv[2], seconds, gone);
    }
    std::fputs(usage, stderr);
    return 2;
}
