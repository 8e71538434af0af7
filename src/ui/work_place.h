// Where the window's file work runs: on the chat's worker thread, or, on a
// window system that keeps its own time (the simulated one), on its clock.
// Either way the work's end comes back as the window system's work_done.
#pragma once

#include <functional>

namespace ui {

class WorkPlace {
public:
    // Runs work elsewhere; once it has ended, the window system reports
    // work_done. One work at a time: the next starts once this one has ended.
    virtual void start_work(std::function<void()> work) = 0;
    // Whether the work started last has ended; what it wrote is then the
    // GUI thread's to read.
    virtual bool work_ended() = 0;
    // Waits for it to end (the program's end, with no window left to keep
    // answering) while it goes on: false once the storage has answered
    // nothing for limit_ms. A slow share that still answers is waited for,
    // so that a line it is in the middle of is finished or put back.
    virtual bool wait_for_work(int limit_ms) = 0;

protected:
    ~WorkPlace() = default;
};

}  // namespace ui
