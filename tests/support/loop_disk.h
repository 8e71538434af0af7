// A disk of a test's own with a real file system on it: a sparse image file
// made with mkfs (ext2, ext3, ext4, XFS, btrfs, vfat, exFAT) and mounted
// through a loop device, or a tmpfs of a given size; filled up to a few KiB on request,
// and unmounted at the end however the test ends (a Reaper; the loop device
// goes with the unmount, as `mount -o loop` sets it to clear itself, and
// which one it was is never named, so no other test's device is touched).
//
//     test_support::LoopDisk disk("xfs");
//     if (!disk.mounted()) GTEST_SKIP() << disk.reason();
//     disk.fill(40 * 1024);  // leaves about 40 KiB free
//
// The FAT family of a USB stick is mounted by the kernel where it has the
// file system, and otherwise through FUSE, as a desktop without the module
// does: vfat by fusefat (read-write, its rw+), exFAT by exfat-fuse (on a
// loop device, which it wants when run as root). driver() says which.
// fusefat only where FILECHAT_FUSEFAT=1 asks for it: its read-write breaks
// the FAT at a file's first truncation to size 0 (the file keeps its size
// and a first cluster that is marked free; the next write into a second
// cluster fails with EPERM, and fsck.fat finds the file cut), so every
// rewrite of "bufer" is at the driver's mercy, and a row on it fails
// whatever the writer does.
//
// Takes root, the kernel's file system (or the FUSE driver) and its mkfs;
// without any of them mounted() is false and reason() says which.
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/mount_place.h"
#include "support/reaper.h"
#include "support/tool_process.h"

namespace test_support {

// Whether the running kernel has the file system (/proc/filesystems).
inline bool kernel_has_file_system(const std::string& type) {
    std::ifstream table("/proc/filesystems");
    std::string line;
    while (std::getline(table, line)) {
        auto tab = line.rfind('\t');
        if (line.substr(tab == std::string::npos ? 0 : tab + 1) == type) return true;
    }
    return false;
}

class LoopDisk {
public:
    // The kind: "ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "exfat", or "tmpfs";
    // the image's size in MiB (0: the least the kind takes, or 1 MiB of tmpfs).
    explicit LoopDisk(const std::string& kind, unsigned mib = 0) : kind_(kind) {
        if (::geteuid() != 0) {
            reason_ = "mounting a " + kind + " disk takes root";
            return;
        }
        // The FUSE driver where the kernel has no FAT of its own.
        const std::string fuse_driver = kind == "vfat" ? "fusefat" : kind == "exfat" ? "mount.exfat-fuse" : "";
        if (!kernel_has_file_system(kind)) {
            reason_ = "the kernel has no " + kind + " file system (not in /proc/filesystems)";
            if (fuse_driver.empty()) return;
            if (!kernel_has_file_system("fuse") || ::access("/dev/fuse", R_OK | W_OK) != 0) {
                reason_ += ", and there is no FUSE (/dev/fuse) for " + fuse_driver;
                return;
            }
            if (!have_program(fuse_driver)) {
                reason_ += ", and no " + fuse_driver + " to mount it through FUSE";
                return;
            }
            const char* asked = std::getenv("FILECHAT_FUSEFAT");
            if (fuse_driver == "fusefat" && !(asked && std::string(asked) == "1")) {
                reason_ += "; fusefat's read-write breaks the FAT at a file's first truncation to 0 bytes, so "
                           "its rows run only with FILECHAT_FUSEFAT=1";
                return;
            }
            driver_ = fuse_driver;
            reason_.clear();
        }
        MountPlace place("disk", "image");
        if (!place.error.empty()) {
            reason_ = place.error;
            return;
        }
        image_ = place.beside;
        mount_point_ = place.mount_point;
        reaper_ = std::move(place.reaper);
        if (kind == "tmpfs") {
            std::string options = "size=" + std::to_string(mib ? mib : 1) + "m,mode=0777";
            if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
                mounted_ = true;
            else
                reason_ = std::string("mounting a tmpfs was refused: ") + std::strerror(errno);
            return;
        }
        // The least each mkfs takes: XFS 300 MiB, btrfs about 110 MiB; sparse,
        // so only what mkfs and the test write takes room.
        // vfat as sticks have it, FAT32, which takes 33 MiB at least.
        if (mib == 0) mib = kind == "xfs" ? 300 : kind == "btrfs" ? 128 : kind == "vfat" ? 40 : 8;
        {
            int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(mib) << 20) != 0) {
                reason_ = "no image file: " + std::string(std::strerror(errno));
                if (fd >= 0) ::close(fd);
                return;
            }
            ::close(fd);
        }
        std::vector<std::string> mkfs;
        if (kind.rfind("ext", 0) == 0) mkfs = {"mkfs." + kind, "-q", "-F", "-m", "0", image_};
        else if (kind == "xfs") mkfs = {"mkfs.xfs", "-q", "-f", image_};
        else if (kind == "btrfs") mkfs = {"mkfs.btrfs", "-q", "-f", image_};
        else if (kind == "vfat") mkfs = {"mkfs.vfat", "-F", "32", image_};
        else if (kind == "exfat") mkfs = {"mkfs.exfat", image_};
        else {
            reason_ = "no such kind of disk: " + kind;
            return;
        }
        if (!have_program(mkfs[0])) {
            reason_ = "no " + mkfs[0] + " to make the file system with";
            return;
        }
        if (auto error = run(mkfs); !error.empty()) {
            reason_ = mkfs[0] + " failed: " + error;
            return;
        }
        // The image file itself for fusefat; a loop device (cleared at the
        // unmount) for the kernel and for exfat-fuse, whose mount helper
        // mount starts by its type.
        std::vector<std::string> mount = {"mount", "-o", "loop", image_, mount_point_};
        if (driver_ == "fusefat") mount = {"fusefat", "-o", "rw+", image_, mount_point_};
        else if (!driver_.empty()) mount = {"mount", "-t", "exfat-fuse", "-o", "loop", image_, mount_point_};
        if (auto error = run(mount); !error.empty()) {
            reason_ = mount[0] + " failed: " + error;
            return;
        }
        mounted_ = true;
        ::chmod(mount_point_.c_str(), 0777);
    }

    ~LoopDisk() {
        if (reaper_) reaper_->run();  // unmounts (the loop device goes with it) and removes the image
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& kind() const { return kind_; }
    // What mounts it: "kernel", or the FUSE driver's program.
    std::string driver() const { return driver_.empty() ? "kernel" : driver_; }
    const std::filesystem::path& folder() const { return mount_point_; }

    // What statfs() says is free for a user's files.
    unsigned long long free_bytes() const {
        struct statvfs st{};
        if (::statvfs(mount_point_.c_str(), &st) != 0) return 0;
        return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    }

    // Takes the free room with a file "filler" until about `leave` bytes are
    // free (a block or so more or less, as the file system counts). The
    // room is reserved (fallocate) where the file system can, written
    // where it cannot (ext2, vfat) and for the rest. What is to be left is
    // set aside first, in a file of its own removed at the end: cutting the
    // filler instead frees nothing on btrfs, which keeps an extent until
    // nothing refers to any of it.
    void fill(unsigned long long leave = 0) const {
        const std::string spare = (mount_point_ / "spare").string();
        if (leave > 0) {
            int fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) return;
            std::vector<char> zeros(static_cast<std::size_t>((leave + 4095) / 4096 * 4096), 0);
            bool written = ::pwrite(fd, zeros.data(), zeros.size(), 0) == static_cast<ssize_t>(zeros.size());
            ::fsync(fd);
            ::close(fd);
            if (!written) return;
        }
        const std::string filler = (mount_point_ / "filler").string();
        int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return;
        off_t end = ::lseek(fd, 0, SEEK_END);
        std::vector<char> zeros(1 << 20, 0);
        for (off_t chunk = 64 << 20; chunk >= 512; chunk /= 2) {
            for (;;) {
                if (::fallocate(fd, 0, end, chunk) == 0) {
                    end += chunk;
                    continue;
                }
                // No reservation here, or no more of it (btrfs keeps room
                // for its own trees that a reservation cannot take, but
                // data can): written, from the same offset.
                ssize_t n = ::pwrite(fd, zeros.data(), static_cast<std::size_t>(std::min<off_t>(chunk, 1 << 20)), end);
                if (n <= 0) break;
                end += n;
            }
        }
        ::fsync(fd);
        // What statfs() says afterwards is the file system's own count:
        // btrfs counts the room it has for data in larger steps.
        ::unlink(spare.c_str());
        ::syncfs(fd);
        ::close(fd);
    }
    // Gives the filler's room back.
    void free_up() const { ::unlink((mount_point_ / "filler").c_str()); }

private:
    // Runs a command; its error output when it failed, else "".
    static std::string run(const std::vector<std::string>& command) {
        ToolProcess process(command[0], std::vector<std::string>(command.begin() + 1, command.end()), "");
        ToolResult result = process.finish(std::chrono::seconds(60));
        if (result.exit_code == 0) return "";
        return result.err.empty() ? "exit code " + std::to_string(result.exit_code) : result.err;
    }

    std::string kind_;
    std::string driver_;  // the FUSE driver, or "" for the kernel
    std::filesystem::path image_, mount_point_;
    std::unique_ptr<Reaper> reaper_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace test_support

#endif
