/*
 * Runs jobs on one system thread, with a slim lock and a condition variable guarding the state it
 * shares with the worker. start() creates the thread when there is none, then stores the job and
 * wakes it; the thread runs the job unlocked, clears running and calls ended. If no thread can be
 * created, start() runs both itself before it returns.
 */
#include <windows.h>

#include <utility>

#include "exchange/worker.h"

namespace exchange {

struct Worker::Thread {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    std::function<void()> job, ended;
    bool running = false;  // a job handed over and not yet ended
    bool stopping = false;
    HANDLE thread = nullptr;

    // The thread's own reference to the state, handed over at its start.
    static DWORD WINAPI run(void* parameter) {
        // Takes over the reference that start() put on the heap; from here the thread alone keeps
        // the state alive if the worker goes.
        std::shared_ptr<Thread> state = std::move(*static_cast<std::shared_ptr<Thread>*>(parameter));
        delete static_cast<std::shared_ptr<Thread>*>(parameter);
        AcquireSRWLockExclusive(&state->lock);
        for (;;) {
            // The sleep can end without a wake, so the conditions are checked again each time; a
            // job stored before the thread got here is found without sleeping.
            while (!state->stopping && !state->job)
                SleepConditionVariableSRW(&state->changed, &state->lock, INFINITE, 0);
            if (!state->job) break;  // stopping, and idle
            auto job = std::exchange(state->job, nullptr);
            auto ended = std::exchange(state->ended, nullptr);
            ReleaseSRWLockExclusive(&state->lock);
            job();
            AcquireSRWLockExclusive(&state->lock);
            // Cleared before ended runs unlocked, so ended may call start() for the next job.
            state->running = false;
            WakeAllConditionVariable(&state->changed);
            if (state->stopping) break;
            ReleaseSRWLockExclusive(&state->lock);
            if (ended) ended();
            AcquireSRWLockExclusive(&state->lock);
        }
        ReleaseSRWLockExclusive(&state->lock);
        return 0;
    }
};

Worker::~Worker() {
    if (!thread_) return;
    AcquireSRWLockExclusive(&thread_->lock);
    thread_->stopping = true;
    bool idle = !thread_->running;
    WakeAllConditionVariable(&thread_->changed);
    ReleaseSRWLockExclusive(&thread_->lock);
    if (thread_->thread == nullptr) return;
    // Not running can still mean inside ended, which this waits for.
    if (idle) WaitForSingleObject(thread_->thread, INFINITE);
    CloseHandle(thread_->thread);  // a thread still held runs on without it
}

void Worker::start(std::function<void()> job, std::function<void()> ended) {
    if (!thread_) {
        auto state = std::make_shared<Thread>();
        // CreateThread passes one raw pointer, so the shared_ptr travels in a heap cell that run()
        // deletes.
        auto* reference = new std::shared_ptr<Thread>(state);
        state->thread = CreateThread(nullptr, 0, &Thread::run, reference, 0, nullptr);
        if (state->thread == nullptr) {
            // No thread to be had: the job runs here, as it would without a worker.
            delete reference;
            job();
            if (ended) ended();
            return;
        }
        // Set only on success: after a failure idle() stays true and the next start() tries again.
        thread_ = std::move(state);
    }
    AcquireSRWLockExclusive(&thread_->lock);
    thread_->job = std::move(job);
    thread_->ended = std::move(ended);
    thread_->running = true;
    WakeAllConditionVariable(&thread_->changed);
    ReleaseSRWLockExclusive(&thread_->lock);
}

bool Worker::idle() {
    if (!thread_) return true;
    AcquireSRWLockShared(&thread_->lock);
    bool idle = !thread_->running;
    ReleaseSRWLockShared(&thread_->lock);
    return idle;
}

bool Worker::wait_idle(std::chrono::milliseconds limit) {
    if (!thread_) return true;
    // Fixed once, so early wakes don't lengthen the wait: with a limit of 500 from tick 10000, a
    // wake at 10200 sleeps at most 300 more.
    ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    AcquireSRWLockExclusive(&thread_->lock);
    while (thread_->running) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        SleepConditionVariableSRW(&thread_->changed, &thread_->lock, static_cast<DWORD>(deadline - now), 0);
    }
    bool idle = !thread_->running;
    ReleaseSRWLockExclusive(&thread_->lock);
    return idle;
}

}  // namespace exchange
