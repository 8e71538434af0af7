#include "exchange/worker.h"

#include <utility>

namespace exchange {

Worker::~Worker() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    if (!thread_.joinable()) return;
    if (idle()) thread_.join();
    else thread_.detach();
}

void Worker::start(std::function<void()> job, std::function<void()> ended) {
    {
        std::lock_guard lock(state_->mutex);
        state_->job = std::move(job);
        state_->ended = std::move(ended);
        state_->running = true;
    }
    // Nothing before the first file operation: the thread is made for it.
    if (!thread_.joinable()) thread_ = std::thread(&Worker::run, state_);
    state_->changed.notify_all();
}

bool Worker::idle() {
    std::lock_guard lock(state_->mutex);
    return !state_->running;
}

bool Worker::wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [this] { return !state_->running; });
}

void Worker::run(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->stopping || state->job; });
        if (!state->job) return;  // stopping, and idle
        auto job = std::exchange(state->job, nullptr);
        auto ended = std::exchange(state->ended, nullptr);
        lock.unlock();
        job();
        lock.lock();
        state->running = false;
        state->changed.notify_all();
        if (state->stopping) return;
        lock.unlock();
        if (ended) ended();
        lock.lock();
    }
}

}  // namespace exchange
