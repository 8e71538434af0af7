#include "cli/change_notice.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "exchange/chat.h"

namespace cli {

namespace {

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_stop_signal(int) { stop_requested = 1; }

// The signals that stop the tool, blocked except while it waits, so that one
// cannot slip in between the check and the wait.
sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    return set;
}

sigset_t unblocked_mask;

}  // namespace

ChangeNotice::ChangeNotice(std::string folder) : folder_(std::move(folder)) {
    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    sigset_t block = stop_signals();
    sigprocmask(SIG_BLOCK, &block, &unblocked_mask);
    sigdelset(&unblocked_mask, SIGINT);
    sigdelset(&unblocked_mask, SIGTERM);
    sigdelset(&unblocked_mask, SIGHUP);

    start_watching();
}

void ChangeNotice::start_watching() {
    // Without inotify (no instance left to have) the tool still looks each second.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && inotify_add_watch(fd_, folder_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void ChangeNotice::watch_again(std::string folder) {
    folder_ = std::move(folder);
    if (fd_ >= 0) ::close(fd_);
    start_watching();
}

ChangeNotice::~ChangeNotice() {
    if (fd_ >= 0) ::close(fd_);
}

ChangeNotice::Woke ChangeNotice::wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (stop_requested) return Woke::stop;
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= left.zero()) return Woke::timed_out;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd watched{fd_, POLLIN, 0};
        int ready = ::ppoll(&watched, fd_ >= 0 ? 1 : 0, &timeout, &unblocked_mask);
        if (ready < 0 && errno != EINTR) return Woke::timed_out;
        if (ready <= 0) continue;

        // Drain every event that is there; one about the exchange file (or a
        // lost one) is a change.
        bool changed = false;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if ((event->mask & IN_Q_OVERFLOW) != 0 ||
                    (event->len > 0 && std::strcmp(event->name, exchange::file_name) == 0))
                    changed = true;
                p += sizeof(inotify_event) + event->len;
            }
        }
        if (changed) return Woke::changed;
    }
}

}  // namespace cli
