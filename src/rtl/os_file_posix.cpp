// The OS file layer on POSIX systems.
//
// Share modes are emulated with flock(): an open for reading takes a shared
// lock, an open for writing an exclusive one, both without waiting, and a lock
// that is refused fails the open with 32 (sharing violation), as a Windows open
// that collides with another holder does. What this holds to:
//
// - It holds between copies of this program, and with any peer that takes the
//   same locks on the same file (LOCK_SH while reading, LOCK_EX while writing).
// - The locks are advisory: a peer that takes none is not stopped, and may read
//   a file half written or truncate it under a reader.
// - flock() only knows shared and exclusive, so a peer can't say "I read, and
//   let others write": every reader keeps every writer out, whatever it allows.
// - A flock() lock belongs to the open file description, not to the process, so
//   two opens within one process exclude each other as two Windows handles do.
//   Every descriptor is opened O_CLOEXEC, so a program we start never inherits
//   one and keeps the file locked after we closed it.
// - On a network file system the kernel may turn flock() into a byte-range
//   lock, which is per process; two opens of one process then do not collide.
//
// Only a regular file is opened: a FIFO, a socket or a device named like the
// file is refused with 5, as a directory is, with no read, write, lock or
// truncate on it. The open itself must not wait for a FIFO's partner, so it is
// made non-blocking, and what was opened is judged by its descriptor; a file
// swapped in under the name meanwhile is judged as what was really opened.
//
// An open for writing truncates only once the lock is granted, so a refused
// open changes nothing. An absent file is created already locked: it is made
// unnamed in its directory (O_TMPFILE), locked, and only then linked under its
// name, so nobody ever sees it before its writer holds it; if the name appears
// meanwhile, the open starts again on the file that is there now. Where the
// file system can't make unnamed files, the file is created with O_EXCL and
// locked right after; in that short gap a peer may open the new, empty file.
//
// Symbolic links: a chat folder is shared, so anyone who may write there can
// put a link named "bufer" in it, pointing at a file of the person they chat
// with, for a send to truncate or a poll to read. A link is followed only when
// it belongs to the user running the program (a user may point "bufer" at a
// chat folder elsewhere) or to root; anyone else's is refused with 5 before
// anything is read, created or truncated through it. How the open decides,
// with no gap a swap of the name could fall into:
//
// - The name is opened with O_NOFOLLOW. Whatever that opens is not a link,
//   and is judged by its descriptor as above; a regular file costs what it
//   cost before links were judged.
// - It fails with ELOOP when the entry is a link. Then the entry is opened
//   itself (O_PATH | O_NOFOLLOW) and judged by that descriptor: a link's owner
//   is read from the link's own inode, and its target from the same inode
//   (readlinkat(fd, "")), which no one can change: a link is never rewritten,
//   only replaced by a new one, and the descriptor keeps the judged one. The
//   target is resolved the same way, entry by entry (relative to the link's
//   directory, each link judged on its own, at most 40 in a row: then 1921,
//   as the system says of a loop). A regular file met on this way is opened
//   through /proc/self/fd, which opens the descriptor's own inode, whatever
//   the name holds by then.
// - Without /proc, the file is opened by its name again with O_NOFOLLOW and
//   kept only if it is the inode judged (device and inode number); otherwise
//   the name changed meanwhile and the resolving starts over, a bounded
//   number of times.
//
// Only the last entry of each name is judged; the directories on the way are
// resolved by the system as for any path the program is given, its working
// directory included: a link among them was put there by someone who may
// change the path anyway, and the chat folder's own entries are the ones
// everyone may replace.
//
// A link of the user's own that leads to no file yet, in a folder that is
// there, is written through like an absent name: the file is created where
// the link points, in the same way, and the open starts again from the name
// if something appears there meanwhile.
//
// Rewriting keeps the old contents until the new line is known to fit: the
// open for writing holds the file without truncating it; the writer reads
// the line it replaces (rtl/text_file.h) through a descriptor of its own,
// opened for reading through /proc/self/fd (by the name where there is no
// /proc, if it still holds that file), with no lock of its own and closed
// only after the writer's (on a share where flock() becomes a lock of the
// process's, closing any descriptor of the file would let the lock go); the
// writer's own stays write-only, as some share clients fail a descriptor
// opened for both: rclone without its file cache fails every read through
// it (EPERM), and rclone with its minimal cache keeps such a descriptor's
// writes in its cache and sends them to the server only after the close
// (the server still held the old line once the close had returned). On a
// share the second descriptor's open is a round trip of its own, which the
// one descriptor would save; it stays, as neither of those may lose a line.
// truncate()
// first checks the process's file-size limit and the room on the disk, and
// only then empties the file, writing from its start again. The room asked
// for is the growth beyond the file's end (fallocate() there, which the
// truncation then frees for the writes); where the file system can't
// reserve, the free space it reports decides, with the file's own blocks
// counted as freed. So a send that would not fit fails before anything is
// lost, and a file it created goes again. sync() is fsync(), so that a
// failure to store the line (a network client's, which close() would
// otherwise report with the file let go) shows while the file is held, and
// restore() puts the kept line back, or removes the file the open created.
// From the truncation to the close the signals that would end the program
// halfway are held back (rtl/ending_signals.h); SIGXFSZ is ignored for good,
// so a limit reached anyway is a failed write (223), not the end of the
// program. What no check foresees, and no restore mends: a share that goes
// away for the restore too, the power going, SIGKILL.
//
// Every call that a signal can interrupt (open, flock, linkat, ftruncate,
// fallocate, fstatvfs, fsync, read, write) is retried on EINTR, close() aside (see there);
// errno becomes a Windows system error code in one function, windows_code(),
// which tells a network client's failures by the mount the file is on. The
// calls go through a table (rtl/os_calls_posix.h), where a test can fail any
// one of them.
#include "rtl/os_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "rtl/ending_signals.h"
#include "rtl/error_codes.h"
#include "rtl/os_calls_posix.h"

namespace rtl {

namespace {

using namespace windows_error;

// Every call that can fail goes through the table, so that a test can fail it.
PosixCalls& sys() { return posix_calls(); }

enum class Step { open_read, open_write, lock, truncate, read, write, close };

// The directory part of a name, or "." when it has none.
std::string directory_of(const char* name) {
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) return ".";
    if (slash == name) return "/";
    return std::string(name, slash);
}

// The working directory still answers stat() once it has been removed, but
// getcwd() then fails with ENOENT.
bool directory_exists(const std::string& path) {
    struct stat st;
    if (sys().stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (path != ".") return true;
    char cwd[PATH_MAX];
    return sys().getcwd(cwd, sizeof cwd) != nullptr || errno != ENOENT;
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = sys().open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The name under which /proc gives a descriptor's own file.
struct DescriptorPath {
    explicit DescriptorPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
    char text[32];
};

// Whether a file system type, as the mount table names it, is a network
// client: the kernel's own (NFS, SMB, 9P, Ceph, AFS, Coda), or a FUSE file
// system that no block device backs, whose daemon is in practice one too
// (sshfs, rclone and their kind) and whose EIO is the daemon's failure,
// never a disk's.
bool network_type(const std::string& type) {
    for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "afs", "coda", "fuse"})
        if (type == t) return true;
    // A FUSE driver of a disk that mounts by a type of its own rather than
    // as fuseblk: fusefat, a stick's FAT where the kernel has none.
    if (type == "fuse.fusefat") return false;
    return type.starts_with("fuse.");
}

// The mount table's text for a path: octal escapes (\040 for a space) undone.
std::string unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            out.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// Whether path (absolute) lies on a network client's file system, by the
// mount table: the mount point that is the longest leading part of the path
// tells. Nothing here asks the file system itself, which a client that has
// lost its server may never answer.
bool on_network(const std::string& path) {
    int fd = sys().open_mount_table();
    if (fd < 0) return false;
    std::string table;
    char block[4096];
    ssize_t n;
    while ((n = ::read(fd, block, sizeof block)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) table.append(block, static_cast<std::size_t>(n));
    ::close(fd);

    // Each line: id parent major:minor root MOUNT-POINT options... - TYPE source options.
    // Read field by field without streams, which would bring the C++
    // locale machinery into every program that links the file layer.
    auto field = [](std::string_view line, int index) {
        std::size_t start = 0;
        for (int i = 0; i < index && start != std::string_view::npos; ++i) {
            start = line.find(' ', start);
            if (start != std::string_view::npos) start = line.find_first_not_of(' ', start);
        }
        if (start == std::string_view::npos) return std::string_view{};
        return line.substr(start, line.find(' ', start) - start);
    };
    std::size_t best = 0;
    bool network = false;
    std::string_view rest(table);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        std::string mount_point(field(line, 4));
        std::size_t dash = line.find(" - ");
        if (mount_point.empty() || dash == std::string_view::npos) continue;
        std::string type(field(line.substr(dash + 3), 0));
        mount_point = unescaped(mount_point);
        bool holds = mount_point == "/" || (path.starts_with(mount_point) &&
                                            (path.size() == mount_point.size() || path[mount_point.size()] == '/'));
        if (holds && mount_point.size() >= best) {
            best = mount_point.size();
            network = network_type(type);
        }
    }
    return network;
}

// What a /proc link names: the path of a descriptor's file or of the working
// directory, as the kernel keeps it, without asking the file system. This and
// the mount table are read directly, not through the table of calls: they
// only judge a failure that has happened, and a test gives its own table.
std::string link_text(const char* link) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(link, buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

// Whether the failure came from a network client: the descriptor's file
// when there is a descriptor, else the name's directory.
bool from_network(int fd, const char* name) {
    std::string path;
    if (fd >= 0) {
        path = link_text(DescriptorPath(fd).text);
    } else {
        path = directory_of(name);
        if (path[0] != '/') path = link_text("/proc/self/cwd") + "/" + path;
        // A folder held open (rtl/os_folder.h) names its files through its descriptor.
        if (path.starts_with("/proc/self/fd/")) path = link_text(path.c_str());
    }
    return path.starts_with("/") && on_network(path);
}

// Whether the step is part of an open, before the file is held.
bool is_open(Step step) { return step == Step::open_read || step == Step::open_write || step == Step::lock; }

// The Windows system error code for errno err at this step, on the file of
// descriptor fd (-1 before there is one) or of that name.
int windows_code(int err, Step step, const char* name, int fd = -1) {
    switch (err) {
    case ENOENT:
        // Only an open for reading can miss the file itself; an open for
        // writing creates it, so there a directory on the path is missing.
        // The working directory counts: it may have been removed under us.
        if (step == Step::open_write) return path_not_found;
        if (step == Step::open_read && !directory_exists(directory_of(name))) return path_not_found;
        return file_not_found;
    case ENOTDIR: return path_not_found;  // a directory on the path is a file
    case EMFILE:
    case ENFILE: return too_many_open_files;
    case EPERM:
        // A removed directory takes no new file: O_TMPFILE there says EPERM.
        if (step == Step::open_write && !directory_exists(directory_of(name))) return path_not_found;
        return access_denied;
    case EACCES:
    case EISDIR:
    case EROFS:
    // A FIFO without a reader opened for writing, a socket, a device without
    // its driver: no file to open.
    case ENXIO: return access_denied;
    case EBADF: return invalid_handle;
    case ENOMEM: return not_enough_memory;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EAGAIN:  // a refused lock, or a file under a lease
    case ETXTBSY:
    case EBUSY:  // a network file system's client, for the server's sharing violation
        return sharing_violation;
    case ENOLCK: return sharing_buffer_exceeded;  // no lock left to take
    case EINVAL: return invalid_parameter;
    case ENOSPC:
    case EDQUOT: return disk_full;
    case ENAMETOOLONG: return filename_exced_range;
    case EFBIG: return file_too_large;
    case EIO:
        // A network client's failure, or a disk's, by the mount the file is
        // on; at the close, where the descriptor is gone, by the name it was
        // opened by. (A close fails with EIO where the file system sends the
        // data then: a network client, a FUSE daemon, which may also be the
        // driver of a local disk.)
        return from_network(fd, name) ? unexp_net_err : io_device;
    case EREMOTEIO: return unexp_net_err;  // the server failed the request
    // The connection to the server is gone, or was reset by it.
    case ENOTCONN:  // also a FUSE daemon that has ended
    case ECONNRESET:
    case ENETRESET: return netname_deleted;
    case ECONNABORTED: return connection_aborted;
    case ETIMEDOUT: return sem_timeout;
    // The server can't be reached: a new open finds no network path; a file
    // already open loses its server.
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH: return is_open(step) ? bad_netpath : netname_deleted;
    // The server no longer knows the handle. At an open, after the kernel has
    // looked the path up afresh, that is a directory on the path (the working
    // directory) that was removed on the server.
    case ESTALE: return is_open(step) ? path_not_found : file_invalid;
    case ELOOP: return cant_resolve_filename;  // a loop of symbolic links
    default: return gen_failure;  // never 0: a failure stays a failure
    }
}

// O_NONBLOCK: a FIFO opens at once, with or without a partner (or fails with
// ENXIO); O_NOCTTY: a terminal opened is never made ours.
constexpr int open_flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The most links followed in a row, as the system allows.
constexpr int max_links = 40;

// A descriptor's type, size and blocks as the system already knows them,
// without asking the file system again: 0, or -1 with errno. A local disk
// always knows them; a network client (FUSE, NFS, SMB) answers from what
// the lookup of the name that this open made brought, a moment ago, where
// fstat() would ask the server once more (a round trip on a share whose
// attribute cache is off, as ours are mounted). A file's type never
// changes, and a size so known is as sure as one asked anew: another
// machine on a share may change the file in between either way, our lock
// does not keep it out. Where the system has no statx(), fstat().
int known_status(int fd, struct stat* st) {
    struct statx sx;
    if (sys().statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS,
                    &sx) != 0)
        return errno == ENOSYS ? sys().fstat(fd, st) : -1;
    *st = {};
    st->st_mode = sx.stx_mode;
    st->st_size = static_cast<off_t>(sx.stx_size);
    st->st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    return 0;
}

// Keeps fd if it is a regular file, ready for blocking reads and writes: 0, or
// the code of the failure with fd closed.
int keep_regular(int fd, Step step, const char* name) {
    struct stat st;
    int code = 0;
    if (known_status(fd, &st) != 0)
        code = windows_code(errno, step, name);
    else if (!S_ISREG(st.st_mode))
        code = access_denied;  // a directory, a FIFO, a socket or a device: no file, as on Windows
    // Reads and writes block as usual again. The open asked for none of the
    // other flags that F_SETFL sets, so clearing them all clears O_NONBLOCK.
    else if (sys().fcntl(fd, F_SETFL, 0) != 0)
        code = windows_code(errno, step, name);
    if (code != 0) sys().close(fd);
    return code;
}

// Whether a link of this owner is followed.
bool link_owner_trusted(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// The place a link's target names: an absolute target as it is, a relative
// one against the directory the link is in.
std::string target_place(const std::string& link, const std::string& target) {
    if (!target.empty() && target[0] == '/') return target;
    return directory_of(link.c_str()) + "/" + target;
}

// Opens the regular file that the O_PATH descriptor entry (with its status st,
// named path) stands for. 0 with *fd_out; -1 when the name no longer holds
// that file, so the caller resolves again; or the code of the failure.
int reopen_regular(int entry, const struct stat& st, const std::string& path, int access, Step step,
                   const char* name, int* fd_out) {
    int fd = open_retrying(DescriptorPath(entry).text, access | open_flags);
    if (fd < 0 && errno == ENOENT) {
        // No /proc: the name again, taken only if it still holds that inode.
        fd = open_retrying(path.c_str(), access | O_NOFOLLOW | open_flags);
        if (fd < 0 && (errno == ENOENT || errno == ELOOP)) return -1;
        struct stat now;
        if (fd >= 0 && sys().fstat(fd, &now) == 0 && (now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
            sys().close(fd);
            return -1;
        }
    }
    if (fd < 0) return windows_code(errno, step, name);
    int code = keep_regular(fd, step, name);
    if (code == 0) *fd_out = fd;
    return code;
}

// Opens name, an entry that was a symbolic link a moment ago, following links
// only of trusted owners (see the top of the file): 0 with *fd_out, or the
// code of the failure, with *absent_at the place where nothing was found
// (the name, or where the links led), if that was the failure.
int open_through_links(const char* name, int access, Step step, int* fd_out, std::string* absent_at) {
    std::string path = name;
    for (int links = 0; links <= max_links; ++links) {
        int entry = open_retrying(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (entry < 0) {
            if (errno == ENOENT) *absent_at = path;
            return windows_code(errno, step, name);
        }
        struct stat st;
        int code = 0;
        if (sys().fstat(entry, &st) != 0) {
            code = windows_code(errno, step, name);
        } else if (S_ISREG(st.st_mode)) {
            code = reopen_regular(entry, st, path, access, step, name, fd_out);
            if (code < 0) {  // the name changed under us: once more from the start
                code = 0;
                path = name;
            }
        } else if (!S_ISLNK(st.st_mode) || !link_owner_trusted(st.st_uid)) {
            code = access_denied;  // no file, or someone else's link
        } else {
            char buffer[PATH_MAX];
            ssize_t n = sys().readlinkat(entry, "", buffer, sizeof buffer);
            if (n < 0)
                code = windows_code(errno, step, name);
            else if (static_cast<std::size_t>(n) == sizeof buffer)
                code = windows_code(ENAMETOOLONG, step, name);
            else
                path = target_place(path, std::string(buffer, static_cast<std::size_t>(n)));
        }
        sys().close(entry);
        if (code != 0 || *fd_out >= 0) return code;
    }
    return windows_code(ELOOP, step, name);
}

// Opens an existing file without waiting for anyone, and keeps it only if it
// is a regular file: 0 with *fd_out, or the code of the failure, with
// *absent_at the place where nothing was found, if that was the failure
// (otherwise empty).
int open_regular(const char* name, int access, Step step, int* fd_out, std::string* absent_at) {
    *fd_out = -1;
    absent_at->clear();
    int fd = open_retrying(name, access | O_NOFOLLOW | open_flags);
    if (fd < 0 && errno == ELOOP) return open_through_links(name, access, step, fd_out, absent_at);
    if (fd < 0 && errno == ENOENT) *absent_at = name;
    if (fd < 0) return windows_code(errno, step, name);
    int code = keep_regular(fd, step, name);
    if (code == 0) *fd_out = fd;
    return code;
}

// Takes the lock without waiting: 0, or the code of the failure.
int lock(int fd, int operation, const char* name) {
    int result;
    do result = sys().flock(fd, operation | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : windows_code(errno, Step::lock, name);  // EWOULDBLOCK: 32
}

// How a try to create the file ended: done (with *fd_out, or with the failure's
// *code), raced (the name appeared meanwhile), or unsupported (this way of
// creating does not work here).
enum class Created { done, raced, unsupported };

#ifdef O_TMPFILE
// Creates the file under name already holding its exclusive lock.
Created create_locked(const char* name, int* fd_out, int* code) {
    int fd = open_retrying(directory_of(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Created::unsupported;
        *code = windows_code(errno, Step::open_write, name);
        return Created::done;
    }
    // Nobody else can reach an unnamed file, so this lock can't be refused.
    *code = lock(fd, LOCK_EX, name);
    if (*code != 0) {
        sys().close(fd);
        return Created::done;
    }
    DescriptorPath self(fd);
    int result;
    do result = sys().linkat(AT_FDCWD, self.text, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        *fd_out = fd;
        return Created::done;
    }
    int err = errno;
    sys().close(fd);
    if (err == EEXIST) return Created::raced;
    // No /proc to name the unnamed file by, or no hard links here.
    if (err == ENOENT || err == EPERM || err == EOPNOTSUPP || err == EXDEV) return Created::unsupported;
    *code = windows_code(err, Step::open_write, name);
    return Created::done;
}
#else
Created create_locked(const char*, int*, int*) { return Created::unsupported; }
#endif

// Creates the file with O_EXCL and locks it right after.
Created create_then_lock(const char* name, int* fd_out, int* code) {
    int fd = open_retrying(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return Created::raced;
        *code = windows_code(errno, Step::open_write, name);
        return Created::done;
    }
    *code = lock(fd, LOCK_EX, name);
    if (*code != 0) {
        // A peer opened the new file before we locked it. Take the name away
        // again, unless someone has put another file in its place.
        struct stat ours, named;
        if (sys().fstat(fd, &ours) == 0 && sys().lstat(name, &named) == 0 && ours.st_dev == named.st_dev &&
            ours.st_ino == named.st_ino)
            sys().unlink(name);
        sys().close(fd);
        return Created::done;
    }
    *fd_out = fd;
    return Created::done;
}

// Whether room bytes fit on the file system once the file's own blocks
// (st, which the truncation frees) are gone, by the free space the file
// system reports: what the writer may take (root may take the blocks kept
// for it too), less a margin for the blocks that map the file's data (an
// indirect block per 1,024 or so). 0, or 112; 0 when the file system can't
// tell (the call fails, or it reports no size).
int fits_in_free_space(int fd, const struct stat& st, std::uint64_t room) {
    struct statvfs fs;
    int result;
    do result = sys().fstatvfs(fd, &fs);
    while (result != 0 && errno == EINTR);
    if (result != 0 || fs.f_frsize == 0) return 0;
    // A file system that reports no blocks at all tells nothing of its room
    // either: a FUSE file system without statfs (libfuse then answers with
    // zeros), fusefat on FAT32. The writing then finds out.
    if (fs.f_blocks == 0) return 0;
    std::uint64_t block = fs.f_frsize;
    std::uint64_t free_blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    std::uint64_t freed = static_cast<std::uint64_t>(st.st_blocks) * 512 / block;
    std::uint64_t data = (room + block - 1) / block;
    std::uint64_t needed = data + data / (block / 4 > 0 ? block / 4 : 1) + 1;
    return needed <= free_blocks + freed ? 0 : disk_full;
}

// Makes sure that a file of room bytes fits, before the old contents go: 0,
// or the code of the refusal. Only the growth is reserved: the range beyond
// the file's end (fallocate() over the whole file asks some file systems,
// XFS among them, for the room of every block again, and is refused on a
// disk that the truncation would leave with room enough). Where the file
// system can't reserve (ext2, a FUSE layer without fallocate, many share
// clients), the free space it reports decides.
int make_room(int fd, std::uint64_t room) {
    if (room == 0) return 0;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && room > limit.rlim_cur)
        return file_too_large;  // what the write past the limit would fail with (EFBIG)
    // The size and blocks as the open found them (known_status): the room
    // is judged by them as well as by a status asked anew, and a share
    // spares a round trip.
    struct stat st;
    if (known_status(fd, &st) != 0) return windows_code(errno, Step::truncate, "", fd);
    std::uint64_t size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::uint64_t held = static_cast<std::uint64_t>(st.st_blocks) * 512;
    if (room <= size) {
        // The file's own blocks take the line, unless it is sparse.
        return held >= room ? 0 : fits_in_free_space(fd, st, room);
    }
    int result;
    do result = sys().fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size), static_cast<off_t>(room - size));
    while (result != 0 && errno == EINTR);
    if (result == 0) return 0;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return windows_code(errno, Step::truncate, "");
    // No reservation here (EOPNOTSUPP, ENOSYS) or some other answer: the
    // free space decides.
    return fits_in_free_space(fd, st, room);
}

// What this thread's open for writing left for truncate(), restore() and
// close(): the file it created, to be removed again if the room for its
// line is refused or its writing fails, and the file it rewrites with the
// ending signals held back.
struct Rewriting {
    int created = -1;  // the descriptor of a file the open created, until truncate()
    int made = -1;  // the same, until its close: restore() removes it
    std::string place;  // where it was created
    int writer = -1;  // the descriptor the open for writing gave
    int reader = -1;  // a descriptor of its own for reading the same file, or -1
    int signals_held = -1;  // the descriptor whose close lets the signals go
};
thread_local Rewriting rewriting;

// The name each descriptor of this thread was opened by, to tell by its
// mount whose failure a close's EIO is once the descriptor is gone.
thread_local std::vector<std::pair<int, std::string>> opened_names;

void note_opened(int fd, const char* name) {
    constexpr std::size_t most = 64;  // descriptors a caller closed itself are forgotten in time
    if (opened_names.size() >= most) opened_names.erase(opened_names.begin());
    opened_names.emplace_back(fd, name);
}

// The name the descriptor was opened by; empty if unknown.
std::string opened_name(int fd) {
    for (auto it = opened_names.rbegin(); it != opened_names.rend(); ++it)
        if (it->first == fd) return it->second;
    return {};
}

// The same, forgotten now.
std::string take_opened_name(int fd) {
    for (auto it = opened_names.rbegin(); it != opened_names.rend(); ++it) {
        if (it->first != fd) continue;
        std::string name = std::move(it->second);
        opened_names.erase(std::next(it).base());
        return name;
    }
    return {};
}

// Takes the file the open created away again, unless its place holds another
// by now: 0, or the code of the failure.
int remove_made(int fd) {
    rewriting.created = rewriting.made = -1;
    struct stat ours, named;
    if (sys().fstat(fd, &ours) == 0 && sys().lstat(rewriting.place.c_str(), &named) == 0 &&
        ours.st_dev == named.st_dev && ours.st_ino == named.st_ino && sys().unlink(rewriting.place.c_str()) != 0)
        return windows_code(errno, Step::write, rewriting.place.c_str(), fd);
    return 0;
}

// A descriptor for reading the file that the writer's descriptor fd holds,
// opened without a lock of its own (the writer's keeps everyone out): 0 with
// *reader, or the code of the failure. The writer's own descriptor is
// opened for writing only, as some share clients (rclone without its file
// cache) refuse a read through a descriptor opened for both.
int open_reader(int fd, const std::string& name, int* reader) {
    int r = open_retrying(DescriptorPath(fd).text, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (r < 0 && errno == ENOENT && !name.empty()) {
        // No /proc: the name again, taken only if it holds the same file.
        r = open_retrying(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        struct stat ours, named;
        if (r >= 0 && (sys().fstat(fd, &ours) != 0 || sys().fstat(r, &named) != 0 || ours.st_dev != named.st_dev ||
                       ours.st_ino != named.st_ino)) {
            sys().close(r);
            return access_denied;
        }
    }
    if (r < 0) return windows_code(errno, Step::read, "", fd);
    if (sys().fcntl(r, F_SETFL, 0) != 0) {  // reads block as usual again
        int code = windows_code(errno, Step::read, "", fd);
        sys().close(r);
        return code;
    }
    *reader = r;
    return 0;
}

// Writes all size bytes: 0, or the code of the failure.
int write_all(int fd, const void* buffer, std::size_t size) {
    const char* next = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t n = sys().write(fd, next, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return windows_code(errno, Step::write, "", fd);
        }
        if (n == 0) return gen_failure;  // no progress and no reason given
        next += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Empties the file with its position at the start: 0, or the code of the failure.
int empty(int fd) {
    if (sys().lseek(fd, 0, SEEK_SET) < 0) return windows_code(errno, Step::truncate, "", fd);
    int result;
    while ((result = sys().ftruncate(fd, 0)) != 0 && errno == EINTR) {
    }
    return result == 0 ? 0 : windows_code(errno, Step::truncate, "", fd);
}

// Makes the storage take what was written: 0, or the code of the failure. A
// file system with nothing to sync (EINVAL, ENOSYS, EOPNOTSUPP) has taken it.
int sync_descriptor(int fd) {
    int result;
    do result = sys().fsync(fd);
    while (result != 0 && errno == EINTR);
    if (result == 0 || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return 0;
    return windows_code(errno, Step::write, "", fd);
}

// A write past the file-size limit fails with EFBIG instead of ending the
// program by SIGXFSZ: ignored from the start of every program this layer is
// part of, before anything it starts with writes a file.
const bool file_size_signal_ignored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;

class PosixFiles final : public OsFiles {
public:
    int open_read(const char* name, OsHandle* handle) override {
        int fd = -1;
        std::string absent_at;
        int code = open_regular(name, O_RDONLY, Step::open_read, &fd, &absent_at);
        if (code != 0) return code;
        code = lock(fd, LOCK_SH, name);
        if (code != 0) {
            sys().close(fd);
            return code;
        }
        note_opened(fd, name);
        *handle = fd;
        return 0;
    }

    int open_write(const char* name, OsHandle* handle) override {
        int code = open_write_keeping(name, handle);
        if (code != 0) return code;
        code = truncate(*handle, 0);
        if (code != 0) close(*handle);
        return code;
    }

    int open_write_keeping(const char* name, OsHandle* handle) override {
        // Each round either opens the file that is there, or creates it; a
        // round starts again only when a peer created or removed the file
        // between our two calls (a link planted meanwhile is then met and
        // judged in the next round). A bounded number of rounds, so that a
        // name that neither opens nor can be created fails instead of
        // spinning. An absent file is created where the name, or the user's
        // own links from it, lead.
        int code = windows_code(ENOENT, Step::open_write, name);
        bool can_link = true;
        for (int round = 0; round < 16; ++round) {
            int fd = -1;
            std::string place;
            code = open_regular(name, O_WRONLY, Step::open_write, &fd, &place);
            if (code == 0) {
            code = lock_kept(fd, name, handle);
            if (code == 0) new_writer(fd);
            return code;
        }
            if (place.empty()) return code;

            fd = -1;
            code = 0;
            Created created = can_link ? create_locked(place.c_str(), &fd, &code) : Created::unsupported;
            if (created == Created::unsupported) {
                can_link = false;
                code = 0;
                created = create_then_lock(place.c_str(), &fd, &code);
            }
            if (created == Created::raced) {
                code = windows_code(ENOENT, Step::open_write, name);
                continue;
            }
            if (code != 0) return code;
            rewriting.created = rewriting.made = fd;
            new_writer(fd);
            rewriting.place = place;
            note_opened(fd, name);
            *handle = fd;
            return 0;
        }
        return code;
    }

    int truncate(OsHandle handle, std::uint64_t room) override {
        int fd = descriptor(handle);
        int code = make_room(fd, room);
        if (code != 0) {
            if (rewriting.created == fd) remove_made(fd);
            return code;
        }
        bool created = rewriting.created == fd;  // new and empty: nothing to truncate
        rewriting.created = -1;
        hold_ending_signals();
        rewriting.signals_held = fd;
        code = created ? 0 : empty(fd);
        if (code != 0) let_signals_go(fd);
        return code;
    }

    int sync(OsHandle handle) override { return sync_descriptor(descriptor(handle)); }

    int restore(OsHandle handle, const void* kept, std::size_t size) override {
        int fd = descriptor(handle);
        if (rewriting.made == fd) return remove_made(fd);
        int code = empty(fd);
        if (code == 0) code = write_all(fd, kept, size);
        if (code == 0) code = sync_descriptor(fd);
        return code;
    }

    int read(OsHandle handle, void* buffer, std::size_t size, std::size_t* got) override {
        *got = 0;
        int fd = descriptor(handle);
        if (fd == rewriting.writer) {
            // The writer's old contents, through a descriptor of its own;
            // a file the open made has none.
            if (rewriting.made == fd) return 0;
            if (rewriting.reader < 0) {
                int code = open_reader(fd, opened_name(fd), &rewriting.reader);
                if (code != 0) return code;
            }
            fd = rewriting.reader;
        }
        ssize_t n;
        do n = sys().read(fd, buffer, size);
        while (n < 0 && errno == EINTR);
        if (n < 0) return windows_code(errno, Step::read, "", fd);
        *got = static_cast<std::size_t>(n);
        return 0;
    }

    int write(OsHandle handle, const void* buffer, std::size_t size) override {
        return write_all(descriptor(handle), buffer, size);
    }

    int close(OsHandle handle) override {
        int fd = descriptor(handle);
        if (rewriting.created == fd) rewriting.created = -1;
        if (rewriting.made == fd) rewriting.made = -1;
        std::string name = take_opened_name(fd);
        // Not retried on EINTR: the descriptor is released whatever close()
        // says, and a second close() could release one that another open
        // has been given meanwhile. The failure is judged by the name it was
        // opened by: the descriptor is gone.
        int code = sys().close(fd) == 0 || errno == EINTR ? 0 : windows_code(errno, Step::close, name.c_str());
        if (rewriting.writer == fd) {
            // Only now: on a share that makes flock() a lock of the
            // process's, closing any descriptor of the file lets it go.
            rewriting.writer = -1;
            if (rewriting.reader >= 0) sys().close(rewriting.reader);
            rewriting.reader = -1;
        }
        let_signals_go(fd);
        return code;
    }

    int let_go(OsHandle handle) override {
        int result;
        do result = sys().flock(descriptor(handle), LOCK_UN);
        while (result != 0 && errno == EINTR);
        return result == 0 ? 0 : windows_code(errno, Step::lock, "", descriptor(handle));
    }

    bool size(OsHandle handle, std::uint64_t* size, std::int64_t* written) override {
        struct stat st;
        if (sys().fstat(descriptor(handle), &st) != 0) return false;
        *size = static_cast<std::uint64_t>(st.st_size);
        *written = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        return true;
    }

private:
    static int descriptor(OsHandle handle) { return static_cast<int>(handle); }

    // One writer at a time per thread keeps a reader: an earlier one's
    // goes, its old line read long since.
    static void new_writer(int fd) {
        if (rewriting.reader >= 0) sys().close(rewriting.reader);
        rewriting.reader = -1;
        rewriting.writer = fd;
    }

    static void let_signals_go(int fd) {
        if (rewriting.signals_held != fd) return;
        rewriting.signals_held = -1;
        release_ending_signals();
    }

    static int lock_kept(int fd, const char* name, OsHandle* handle) {
        int code = lock(fd, LOCK_EX, name);
        if (code != 0) {
            sys().close(fd);
            return code;
        }
        note_opened(fd, name);
        *handle = fd;
        return 0;
    }
};

}  // namespace

OsFiles& native_os_files() {
    static PosixFiles files;
    return files;
}

}  // namespace rtl
