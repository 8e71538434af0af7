// The worker that keeps the window's thread off the file system: one thread,
// started with the first job, that runs the chat's file work one job at a
// time. A share that stops answering holds the worker, never the window.
//
// Nothing is made before the first job: no thread, no lock, no allocation.
// POSIX: std::thread. Windows: the system's own thread, lock and condition
// variable (Vista on), as the window program links no C++ thread library
// (its exceptions would bring the library's old string along).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace exchange {

class Worker {
public:
    Worker() = default;
    // Ends the thread once its job has ended. A job still held by a share
    // that does not answer is left to the thread, which is let go: the
    // program ends without it (wait_idle first, to give it its time).
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs job on the worker's thread, then ended there once the worker is
    // idle again. One job at a time: the caller starts the next only once
    // ended has been called (or idle() says so).
    void start(std::function<void()> job, std::function<void()> ended);
    // Whether no job is running; what the job wrote is then the caller's to
    // read.
    bool idle();
    // Waits until no job runs, at most limit; whether none does.
    bool wait_idle(std::chrono::milliseconds limit);

private:
    // The thread and what it shares with the worker (worker_posix.cpp,
    // worker_win32.cpp); the thread keeps it while it runs, so a thread let
    // go still finds it after the worker has gone.
    struct Thread;
    std::shared_ptr<Thread> thread_;
};

}  // namespace exchange
