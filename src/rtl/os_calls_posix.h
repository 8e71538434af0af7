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

namespace rtl {

struct PosixCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* st);
    int (*fcntl)(int fd, int command, int argument);
    int (*flock)(int fd, int operation);
    int (*ftruncate)(int fd, off_t length);
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*write)(int fd, const void* buffer, std::size_t size);
    ssize_t (*readlinkat)(int dir, const char* path, char* buffer, std::size_t size);
    int (*linkat)(int old_dir, const char* old_path, int new_dir, const char* new_path, int flags);
    int (*stat)(const char* path, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    int (*unlink)(const char* path);
    char* (*getcwd)(char* buffer, std::size_t size);
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fsync)(int fd);
    int (*fstatvfs)(int fd, struct statvfs* st);
    // The mount table (/proc/self/mountinfo) opened for reading, or -1.
    int (*open_mount_table)();
};

// The system's own calls.
const PosixCalls& system_posix_calls();

// The table the file layer calls through: the system's own unless a test
// changed an entry.
PosixCalls& posix_calls();

}  // namespace rtl
