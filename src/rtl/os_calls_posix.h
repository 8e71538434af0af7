// The system calls of the POSIX file layer, reached through one table.
//
// os_file_posix.cpp makes every call that can fail through posix_calls(),
// never directly, so that a test can put a function of its own in place of
// any entry: fail the Nth open with a chosen errno, have a write take fewer
// bytes, or change the file system just before a call, and so reach each of
// the layer's ways out on purpose instead of by chance. The table starts with
// the system's own calls, and nothing but a test changes it. geteuid(), which
// cannot fail, is called directly.
#pragma once

#include <cstddef>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

// The calls, written once: X(name, result, parameters, arguments) for each,
// named as the system names it. The table's entries, the system's own calls
// and a test's wrappers of them are all made from this list, so none of
// them can leave a call out or give it another type.
#define FILECHAT_POSIX_CALLS(X)                                                                                    \
    X(open, int, (const char* path, int flags, mode_t mode), (path, flags, mode))                                  \
    X(close, int, (int fd), (fd))                                                                                  \
    X(fstat, int, (int fd, struct stat* st), (fd, st))                                                             \
    X(statx, int, (int dir, const char* path, int flags, unsigned mask, struct statx* st),                         \
      (dir, path, flags, mask, st))                                                                                \
    X(fcntl, int, (int fd, int command, int argument), (fd, command, argument))                                    \
    X(flock, int, (int fd, int operation), (fd, operation))                                                        \
    X(ftruncate, int, (int fd, off_t length), (fd, length))                                                        \
    X(read, ssize_t, (int fd, void* buffer, std::size_t size), (fd, buffer, size))                                 \
    X(write, ssize_t, (int fd, const void* buffer, std::size_t size), (fd, buffer, size))                          \
    X(readlinkat, ssize_t, (int dir, const char* path, char* buffer, std::size_t size), (dir, path, buffer, size)) \
    X(linkat, int, (int old_dir, const char* old_path, int new_dir, const char* new_path, int flags),              \
      (old_dir, old_path, new_dir, new_path, flags))                                                               \
    X(stat, int, (const char* path, struct stat* st), (path, st))                                                  \
    X(lstat, int, (const char* path, struct stat* st), (path, st))                                                 \
    X(unlink, int, (const char* path), (path))                                                                     \
    X(getcwd, char*, (char* buffer, std::size_t size), (buffer, size))                                             \
    X(fallocate, int, (int fd, int mode, off_t offset, off_t length), (fd, mode, offset, length))                  \
    X(lseek, off_t, (int fd, off_t offset, int whence), (fd, offset, whence))                                      \
    X(fsync, int, (int fd), (fd))                                                                                  \
    X(fstatvfs, int, (int fd, struct statvfs* st), (fd, st))

namespace rtl {

struct PosixCalls {
#define FILECHAT_POSIX_CALL_ENTRY(name, result, parameters, arguments) result(*name) parameters;
    FILECHAT_POSIX_CALLS(FILECHAT_POSIX_CALL_ENTRY)
#undef FILECHAT_POSIX_CALL_ENTRY
    // The mount table (/proc/self/mountinfo) opened for reading, or -1: no
    // system call of its own, only a way for a test to give another table.
    int (*open_mount_table)();
};

// The system's own calls.
const PosixCalls& system_posix_calls();

// The table the file layer calls through: the system's own unless a test
// changed an entry.
PosixCalls& posix_calls();

}  // namespace rtl
