/*
 * Runs one task in numbered parts, part 0 on the calling thread and the rest on pooled threads.
 * Begin publishes the task under the mutex and raises the round, each wanted helper runs the part
 * of its own index and counts itself off, and Wait holds the caller until the count is zero.
 */
#include "helper_threads.h"

#include "spin_wait.h"

namespace chromaloom {

void HelperThreads::RunTogether(unsigned parts, const std::function<void(unsigned)>& task) {
    static HelperThreads shared;
    std::unique_lock busy(shared.busy_, std::try_to_lock);
    if (!busy) {
        // The vector's destructor joins these threads, also when task(0) throws.
        std::vector<std::jthread> own;
        for (unsigned part = 1; part < parts; ++part)
            own.emplace_back(task, part);
        task(0);
        return;
    }
    shared.Begin(parts - 1, task);
    try {
        task(0);
    } catch (...) {
        // The helpers reach the task through a pointer to the caller's object, so the exception
        // may not leave before they are done.
        shared.Wait();
        throw;
    }
    shared.Wait();
}

void HelperThreads::Begin(unsigned helpers, const std::function<void(unsigned)>& task) {
    {
        const std::lock_guard lock(mutex_);
        task_ = &task;
        wanted_ = running_ = helpers;
        ++round_;
    }
    while (threads_.size() < helpers) {
        const auto index = static_cast<unsigned>(threads_.size()) + 1;
        threads_.emplace_back([this, index](std::stop_token stop) { Serve(index, stop); });
    }
    wake_.notify_all();
}

void HelperThreads::Wait() {
    SpinFor(DecodeSpin, [&] { return running_ == 0; });
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return running_ == 0; });
    task_ = nullptr;
}

void HelperThreads::Serve(unsigned index, const std::stop_token& stop) {
    // Rounds start at 1, so a thread created in Begin finds the current one new and joins it at
    // once.
    std::uint64_t seen = 0;
    for (;;) {
        const std::function<void(unsigned)>* task = nullptr;
        SpinFor(DecodeSpin, [&] { return round_ != seen || stop.stop_requested(); });
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return round_ != seen; }))
                return;
            // Noted even by a helper this task does not need, which would otherwise find the same
            // round new again and never block.
            seen = round_;
            if (index > wanted_)
                continue;
            task = task_;
        }
        (*task)(index);
        const std::lock_guard lock(mutex_);
        if (--running_ == 0)
            finished_.notify_one();
    }
}

} // namespace chromaloom
