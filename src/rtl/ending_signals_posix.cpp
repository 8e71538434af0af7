/*
 * Swaps the actions of the ending signals for a handler that only sets a flag, and on the last
 * release restores them and raises what was flagged. The mutex guards the count of holders and the
 * saved actions; the handler takes no lock and touches only the flags.
 */
#include "rtl/ending_signals.h"

#include <csignal>
#include <mutex>

#include <signal.h>

namespace rtl {

namespace {

constexpr int held[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int held_count = sizeof held / sizeof held[0];

std::mutex mutex;
int holders = 0;  // under the mutex, as are the two below
struct sigaction previous[held_count];
bool replaced[held_count];
volatile std::sig_atomic_t arrived[held_count];

extern "C" void take_note(int signal) {
    for (int i = 0; i < held_count; ++i)
        if (held[i] == signal) arrived[i] = 1;
}

}  // namespace

void hold_ending_signals() {
    std::lock_guard<std::mutex> lock(mutex);
    if (holders++ > 0) return;
    struct sigaction note{};
    note.sa_handler = take_note;
    // System calls interrupted by a noted signal are resumed where the system allows it.
    note.sa_flags = SA_RESTART;
    sigemptyset(&note.sa_mask);
    for (int signal : held) sigaddset(&note.sa_mask, signal);
    for (int i = 0; i < held_count; ++i) {
        arrived[i] = 0;
        replaced[i] = false;
        if (::sigaction(held[i], nullptr, &previous[i]) != 0) continue;
        // sa_handler is meaningful only without SA_SIGINFO.
        bool ignored = (previous[i].sa_flags & SA_SIGINFO) == 0 && previous[i].sa_handler == SIG_IGN;
        if (!ignored) replaced[i] = ::sigaction(held[i], &note, nullptr) == 0;
    }
}

void release_ending_signals() {
    std::lock_guard<std::mutex> lock(mutex);
    if (holders == 0 || --holders > 0) return;
    // All actions are restored before the first raise, which may end the program. Repeated
    // arrivals of one signal are raised once.
    for (int i = 0; i < held_count; ++i)
        if (replaced[i]) ::sigaction(held[i], &previous[i], nullptr);
    for (int i = 0; i < held_count; ++i)
        if (replaced[i] && arrived[i]) ::raise(held[i]);
}

}  // namespace rtl
