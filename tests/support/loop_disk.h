// A small file system of a test's own, of a real kind (ext2, ext4, XFS,
// btrfs; tmpfs as well), to fill up: an image file made by mkfs and mounted
// with `mount -o loop`. Mounting takes root and the file system's mkfs; a
// container may refuse it even so: mounted() tells, and the test skips with
// the reason.
//
// Nothing outlives the test, however it ends: the mount is made in a mount
// namespace of this process's own (made at the first disk), which goes with
// the process, and the mount with it, even when a timeout kills the test;
// the loop device clears itself when its mount goes (mount -o loop asks for
// that), and the image is unlinked as soon as it is mounted. The destructor
// unmounts at once on the ordinary way.
#pragma once

#ifndef _WIN32

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/process.h"

namespace test_support {

class LoopDisk {
public:
    // A file system of that type, of mib MiB, on a folder under place.
    LoopDisk(const std::string& type, std::size_t mib, const std::filesystem::path& place)
        : folder_(place / ("mnt-" + type)), image_(place / ("image-" + type)) {
        if (::geteuid() != 0) {
            reason_ = "mounting takes root";
            return;
        }
        if (!own_namespace()) {
            reason_ = "no mount namespace of our own: " + namespace_error();
            return;
        }
        std::error_code ignored;
        std::filesystem::create_directories(folder_, ignored);
        std::string size = std::to_string(mib) + "M";
        if (type == "tmpfs") {
            std::string options = "size=" + size + ",mode=0777";
            if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
                mounted_ = true;
            else
                reason_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
            return;
        }
        std::vector<std::string> mkfs = {"mkfs." + type};
        std::vector<std::string> environment;
        if (type == "ext2" || type == "ext4") mkfs.insert(mkfs.end(), {"-q", "-F", "-m", "0"});
        // Below its usual minimum of 300 MiB, mkfs.xfs makes a file system
        // only for a test run; these variables say it is one.
        if (type == "xfs") {
            mkfs.insert(mkfs.end(), {"-q", "-f"});
            environment = {"TEST_DIR=1", "TEST_DEV=1", "QA_CHECK_FS=1"};
        }
        // btrfs takes some 110 MiB at least; of them a test fills only what
        // its first chunks of data hold.
        if (type == "btrfs") mkfs.insert(mkfs.end(), {"-q", "-f"});
        mkfs.push_back(image_.string());
        if (!have_program(mkfs[0])) {
            reason_ = "no " + mkfs[0] + " here";
            return;
        }
        {
            int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(mib) << 20) == 0;
            if (fd >= 0) ::close(fd);
            if (!sized) {
                reason_ = "no image file";
                return;
            }
        }
        if (run(mkfs, environment) != 0) {
            reason_ = mkfs[0] + " failed";
        } else if (run({"mount", "-o", "loop", image_.string(), folder_.string()}) != 0) {
            reason_ = "mount -o loop failed";
        } else {
            mounted_ = true;
            ::chmod(folder_.c_str(), 0777);
        }
        std::filesystem::remove(image_, ignored);  // the loop device holds it while mounted
    }

    ~LoopDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove(image_, ignored);
        std::filesystem::remove(folder_, ignored);
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Takes every block but about kib KiB: a file "spare" of that size is
    // written first, a file "filler" then takes every block still free, and
    // the spare goes again. (Cutting the filler instead is refused on a full
    // btrfs, which needs room to free room.)
    void leave_free(std::size_t kib) const {
        write_zeros(folder_ / "spare", kib * 1024);
        write_zeros(folder_ / "filler", SIZE_MAX);
        ::sync();
        std::error_code ignored;
        std::filesystem::remove(folder_ / "spare", ignored);
        ::sync();
    }

    // The free space that any writer may take (f_bavail: ext4 counts in
    // f_bfree a pool of its own that takes no data).
    std::uint64_t free_bytes() const {
        struct statvfs st{};
        if (::statvfs(folder_.c_str(), &st) != 0) return 0;
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    }

private:
    static void write_zeros(const std::filesystem::path& file, std::size_t bytes) {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        static const char block[4096] = {};
        while (bytes > 0) {
            std::size_t n = bytes < sizeof block ? bytes : sizeof block;
            ssize_t written = ::write(fd, block, n);
            if (written <= 0) break;
            bytes -= static_cast<std::size_t>(written);
        }
        ::fsync(fd);
        ::close(fd);
    }

    // Runs the command with its output thrown away: its exit code, or -1.
    static int run(const std::vector<std::string>& command, const std::vector<std::string>& added = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = start_process(command, environment_without({}, added), &actions);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // This process in a mount namespace of its own, whose mounts reach no
    // one else: once, at the first disk.
    static bool own_namespace() {
        static const bool made = ::unshare(CLONE_NEWNS) == 0 &&
                                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        static const int err = errno;
        error_ = err;
        return made;
    }
    static std::string namespace_error() { return std::strerror(error_); }
    static inline int error_ = 0;

    std::filesystem::path folder_;
    std::filesystem::path image_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace test_support

#define SKIP_UNLESS_LOOP_MOUNTED(disk) \
    if (!(disk).mounted()) GTEST_SKIP() << "no loop-mounted file system here: " << (disk).reason()

#endif
