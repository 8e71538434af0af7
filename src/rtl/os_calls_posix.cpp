#include "rtl/os_calls_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace rtl {

// open() and fcntl() take their last argument as "...", the others are
// wrapped alike so that each entry has exactly the table's type.
const PosixCalls& system_posix_calls() {
    static const PosixCalls calls{
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int fd) { return ::close(fd); },
        [](int fd, struct stat* st) { return ::fstat(fd, st); },
        [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
        [](int fd, int operation) { return ::flock(fd, operation); },
        [](int fd, off_t length) { return ::ftruncate(fd, length); },
        [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); },
        [](int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); },
        [](int dir, const char* path, char* buffer, std::size_t size) { return ::readlinkat(dir, path, buffer, size); },
        [](int old_dir, const char* old_path, int new_dir, const char* new_path, int flags) {
            return ::linkat(old_dir, old_path, new_dir, new_path, flags);
        },
        [](const char* path, struct stat* st) { return ::stat(path, st); },
        [](const char* path, struct stat* st) { return ::lstat(path, st); },
        [](const char* path) { return ::unlink(path); },
        [](char* buffer, std::size_t size) { return ::getcwd(buffer, size); },
        [](int fd, int mode, off_t offset, off_t length) { return ::fallocate(fd, mode, offset, length); },
        [](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); },
        [](int fd) { return ::fsync(fd); },
        [](int fd, struct statvfs* st) { return ::fstatvfs(fd, st); },
        [] { return ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); },
    };
    return calls;
}

PosixCalls& posix_calls() {
    static PosixCalls calls = system_posix_calls();
    return calls;
}

}  // namespace rtl
