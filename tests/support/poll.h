// Waiting on a condition in real time, bounded: for the tests that drive real
// processes and servers, where no simulated clock can be advanced instead.
//
// One helper per kind of event loop the waiting thread has to keep running:
//   eventually()           here: none; the thread sleeps between two looks
//   pump_until()           support/win32/pump.h: the thread's window messages
//   run_events_until()     tests/ui/qt/qt_player.h: Qt's event loop
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// How long a test waits for an event it means (a window mapped, a report
// gone, a file written, a focus given) before it calls it missing: what a
// loaded machine of two cores still meets. A wait for something that must
// not happen is bounded by what it means instead.
inline constexpr std::chrono::seconds event_bound{30};

// Looks at the condition until it holds or the time is up, and says whether
// it held. Between two looks `between` runs; by default it sleeps 20 ms.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                       const std::function<void()>& between = {}) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (between)
            between();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace test_support
