// The worker that keeps the window's thread off the file system: one thread,
// started with the first job, that runs the chat's file work one job at a
// time. A share that stops answering holds the worker, never the window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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
    // Shared with the thread, which keeps it while it runs: a thread let go
    // still finds it after the worker has gone.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::function<void()> job, ended;
        bool running = false;  // a job handed over and not yet ended
        bool stopping = false;
    };
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

}  // namespace exchange
