#include "rtl/os_folder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rtl/os_calls_posix.h"

namespace rtl {

namespace {

int open_folder(const std::string& path) {
    int fd;
    do fd = posix_calls().open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

OsFolder::OsFolder(const std::string& path) : path_(path.empty() ? "." : path) {
    // Absolute, so that renew() finds the folder again whatever the working
    // directory holds by then; a working directory already removed keeps ".".
    if (path_[0] != '/') {
        char cwd[PATH_MAX];
        if (posix_calls().getcwd(cwd, sizeof cwd) != nullptr)
            path_ = path_ == "." ? std::string(cwd) : std::string(cwd) + "/" + path_;
    }
    hold();
}

std::optional<std::string> OsFolder::unusable(const std::string& path) {
    // A folder is told by opening it as one (ENOTDIR for anything else), not
    // by its status: the open asks a share no more than the lookups of the
    // path's entries, where stat() asks for the folder's attributes besides,
    // a round trip of its own.
    int err = 0;
    int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) err = errno;
    else ::close(fd);
    if (err == 0 && ::access(path.c_str(), X_OK) != 0) err = errno;
    if (err == 0) return std::nullopt;
    return std::string(std::strerror(err));
}

OsFolder::~OsFolder() {
    if (fd_ >= 0) posix_calls().close(fd_);
}

void OsFolder::hold() {
    fd_ = open_folder(path_);
    prefix_ = path_ == "." ? "" : path_ + "/";
    if (fd_ < 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd_);
    // Whether /proc names the descriptor, by the entry itself (lstat), which
    // /proc answers without asking the folder's file system.
    struct stat st;
    if (posix_calls().lstat(name, &st) == 0) prefix_ = std::string(name) + "/";
}

OsFolder::Renewed OsFolder::renew() {
    struct stat held, named;
    bool holding = fd_ >= 0 && posix_calls().fstat(fd_, &held) == 0;
    bool there = posix_calls().stat(path_.c_str(), &named) == 0 && S_ISDIR(named.st_mode);
    if (there && (!holding || !same_file(held, named))) {
        if (fd_ >= 0) posix_calls().close(fd_);
        hold();
        return Renewed::another;
    }
    // A removed folder keeps its inode while it is held, with no link left;
    // one moved away is still the folder.
    if (!holding || held.st_nlink == 0) return Renewed::gone;
    return Renewed::same;
}

}  // namespace rtl
