// A small file system of a test's own, to fill up: a tmpfs of a few dozen
// KiB mounted on a folder, and unmounted again at the end. Mounting takes
// root, and a container may refuse it even so: mounted() tells, and the
// test skips with the reason.
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace test_support {

class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path& folder, std::size_t kib = 64) : folder_(folder) {
        std::error_code ignored;
        std::filesystem::create_directories(folder_, ignored);
        std::string options = "size=" + std::to_string(kib) + "k,mode=0777";
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            reason_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Takes every block still free, with a file "filler" in the folder.
    void fill() const {
        int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        char block[512] = {};
        while (::write(fd, block, sizeof block) > 0) {
        }
        ::close(fd);
    }
    // Gives the filler's blocks back.
    void free_up() const { ::unlink((folder_ / "filler").c_str()); }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace test_support

#define SKIP_UNLESS_MOUNTED(disk) \
    if (!(disk).mounted()) GTEST_SKIP() << "no small file system to fill: mounting a tmpfs was refused: " << (disk).reason()
