// Waiting on a condition while this thread's window messages are delivered,
// as its event loop would deliver them (see support/poll.h for the others).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

#include "support/poll.h"

namespace test_support {

// Delivers every message now in this thread's queue.
inline void pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Delivers messages until the condition holds or the time is up; the queue is
// emptied before the first look, and again each time a message arrives or
// 10 ms pass.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    pump_messages();
    return eventually(done, limit, [] {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        pump_messages();
    });
}

inline void pump_for(std::chrono::milliseconds period) {
    pump_until([] { return false; }, period);
}

}  // namespace test_support
