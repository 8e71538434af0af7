/*
 * Runs jobs on one std::thread that sleeps on a condition variable between them. start() stores
 * the job in the shared state under the mutex and wakes the thread, which takes it out, runs it
 * unlocked, clears running and then calls ended. wait_idle() sleeps on the same condition
 * variable, so both sides wake with notify_all.
 */
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "exchange/worker.h"

namespace exchange {

struct Worker::Thread {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> job, ended;
    bool running = false;  // a job handed over and not yet ended
    bool stopping = false;
    std::thread thread;

    static void run(std::shared_ptr<Thread> state) {
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->changed.wait(lock, [&] { return state->stopping || state->job; });
            if (!state->job) return;  // stopping, and idle
            auto job = std::exchange(state->job, nullptr);
            auto ended = std::exchange(state->ended, nullptr);
            // Unlocked during the job, so idle() and a timed wait_idle() can still answer while it
            // hangs.
            lock.unlock();
            job();
            lock.lock();
            // Cleared before ended is called, so ended may itself start the next job.
            state->running = false;
            state->changed.notify_all();
            // A worker destroyed during the job gets no call of ended.
            if (state->stopping) return;
            lock.unlock();
            if (ended) ended();
            lock.lock();
        }
    }
};

Worker::~Worker() {
    if (!thread_) return;
    bool idle;
    {
        std::lock_guard lock(thread_->mutex);
        thread_->stopping = true;
        idle = !thread_->running;
    }
    thread_->changed.notify_all();
    // With running false the thread is waiting or still inside ended, so the join lasts until
    // ended returns.
    if (idle) thread_->thread.join();
    else thread_->thread.detach();
}

void Worker::start(std::function<void()> job, std::function<void()> ended) {
    bool first = !thread_;
    if (first) thread_ = std::make_shared<Thread>();
    {
        std::lock_guard lock(thread_->mutex);
        thread_->job = std::move(job);
        thread_->ended = std::move(ended);
        thread_->running = true;
    }
    // The job is already stored, so the new thread's first check finds it without a wake.
    if (first) thread_->thread = std::thread(&Thread::run, thread_);
    thread_->changed.notify_all();
}

bool Worker::idle() {
    if (!thread_) return true;
    std::lock_guard lock(thread_->mutex);
    return !thread_->running;
}

bool Worker::wait_idle(std::chrono::milliseconds limit) {
    if (!thread_) return true;
    std::unique_lock lock(thread_->mutex);
    return thread_->changed.wait_for(lock, limit, [this] { return !thread_->running; });
}

}  // namespace exchange
