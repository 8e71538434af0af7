// The fault layer (support/fault_fuse.cpp) from a test: a mount of its own in
// a new temporary folder over the backing folder, waited for until it is in
// the mount table, its faults switched while the test runs, and gone again
// at the end, however the test ends (hung calls released, unmounted, the
// daemon ended; a Reaper unmounts it too if the test dies).
//
//     test_support::FaultFuse layer(FILECHAT_FAULT_FUSE, backing, {"fallocate=refuse"});
//     if (!layer.mounted()) GTEST_SKIP() << layer.reason();
//     layer.set({"fail_write=2"});
//     ... the programs, in layer.mount_point() ...
//
// The settings and counters are the tool's (see fault_fuse.cpp). Mounting
// needs /dev/fuse and, for other users' programs to see in, root.
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/mount_place.h"
#include "support/mount_table.h"
#include "support/poll.h"
#include "support/process.h"
#include "support/reaper.h"

namespace test_support {

// Waits until the mount is there (or, with gone, not there) or the bound is
// up; while a process is named, also until it has ended (then *ended is
// set, the process reaped). The table polls as changed (POLLPRI) at every
// mount and unmount.
inline bool wait_for_mount_table(const std::string& point, bool gone, std::chrono::milliseconds bound,
                                 pid_t process = 0, bool* ended = nullptr) {
    int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    auto deadline = std::chrono::steady_clock::now() + bound;
    bool reached = false;
    for (;;) {
        if (is_mount_point(point) != gone) {
            reached = true;
            break;
        }
        if (process > 0 && ::waitpid(process, nullptr, WNOHANG) == process) {
            if (ended) *ended = true;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{table, POLLPRI, 0};
        // A process that ends changes no table: it is looked at every 100 ms.
        ::poll(&fd, 1, static_cast<int>(process > 0 ? std::min<long long>(left.count(), 100) : left.count()));
    }
    if (table >= 0) ::close(table);
    return reached;
}

class FaultFuse {
public:
    FaultFuse(const std::string& program, const std::filesystem::path& backing,
              const std::vector<std::string>& settings = {}, const std::vector<std::string>& fuse_options = {}) {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            reason_ = std::string("no /dev/fuse to mount with: ") + std::strerror(errno);
            return;
        }
        MountPlace place("fuse", "control");
        if (!place.error.empty()) {
            reason_ = place.error;
            return;
        }
        mount_point_ = place.mount_point;
        control_ = place.beside;
        reaper_ = std::move(place.reaper);
        std::vector<std::string> command{program, "mount", std::filesystem::absolute(backing), mount_point_,
                                         "--control", control_};
        command.insert(command.end(), settings.begin(), settings.end());
        for (const auto& option : fuse_options) {
            command.push_back("-o");
            command.push_back(option);
        }
        daemon_ = start_process(command, environment_without({}));
        if (daemon_ <= 0) {
            reason_ = "could not start " + program;
            return;
        }
        bool ended = false;
        if (!wait_for_mount_table(mount_point_, false, std::chrono::seconds(20), daemon_, &ended)) {
            if (ended) daemon_ = 0;
            reason_ = "the fault layer did not mount at " + mount_point_.string() + " (needs /dev/fuse and fusermount3)";
            return;
        }
        // The control socket is made right after the mount.
        mounted_ = eventually([this] { return std::filesystem::exists(control_); }, std::chrono::seconds(10));
        if (!mounted_) reason_ = "the fault layer made no control socket";
    }

    ~FaultFuse() {
        if (daemon_ > 0) {
            if (mounted_) command("release");
            // Lazily: a program of the test may still hold a file there.
            if (::umount2(mount_point_.c_str(), MNT_DETACH) != 0 && is_mount_point(mount_point_)) {
                std::vector<std::string> fusermount{"fusermount3", "-u", "-z", mount_point_};
                pid_t p = start_process(fusermount, environment_without({}));
                if (p > 0) ::waitpid(p, nullptr, 0);
            }
            ::kill(daemon_, SIGTERM);
            if (!wait_exit(std::chrono::seconds(10))) {
                ::kill(daemon_, SIGKILL);  // its connection goes with it: every waiting call fails
                ::waitpid(daemon_, nullptr, 0);
            }
        }
        if (reaper_) reaper_->run();
    }
    FaultFuse(const FaultFuse&) = delete;
    FaultFuse& operator=(const FaultFuse&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::filesystem::path& mount_point() const { return mount_point_; }
    const std::filesystem::path& control() const { return control_; }

    // Changes the settings: true once the layer has them.
    bool set(const std::vector<std::string>& settings) {
        std::string line = "set";
        for (const auto& s : settings) line += " " + s;
        return command(line) == "ok";
    }
    // Lets every hung call go on.
    bool release() { return command("release") == "ok"; }
    // Every fault off, the counters to 0.
    bool reset() { return command("reset") == "ok"; }
    // The settings and counters, "key=value" separated by spaces.
    std::string status() { return command("status"); }
    // One counter of the status (writes, calls, hung, fallocates, truncates,
    // dropped_truncates, failed_reads, listings), or -1.
    long counter(const std::string& name) {
        std::istringstream words(status());
        std::string word;
        while (words >> word)
            if (word.rfind(name + "=", 0) == 0) return std::stol(word.substr(name.size() + 1));
        return -1;
    }
    // Waits until the counter has reached at least the value.
    bool wait_for_counter(const std::string& name, long at_least,
                          std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        return eventually([&] { return counter(name) >= at_least; }, bound);
    }

private:
    std::string command(const std::string& line) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return "";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", control_.c_str());
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::string request = line + "\n";
            if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
                char block[512];
                ssize_t n;
                while ((n = ::read(fd, block, sizeof block)) > 0) answer.append(block, static_cast<std::size_t>(n));
            }
        }
        ::close(fd);
        while (!answer.empty() && answer.back() == '\n') answer.pop_back();
        return answer;
    }

    bool wait_exit(std::chrono::milliseconds bound) {
        return eventually([this] { return ::waitpid(daemon_, nullptr, WNOHANG) == daemon_; }, bound);
    }

    std::filesystem::path mount_point_, control_;
    std::unique_ptr<Reaper> reaper_;
    pid_t daemon_ = 0;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace test_support

#endif
