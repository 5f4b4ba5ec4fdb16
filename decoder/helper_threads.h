#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace chromaloom {

// Threads that help the calling thread with one task at a time. They are
// started on first use and kept until the program ends, so that a run pays
// for no thread creation; a caller that finds them busy with another run
// gets threads of its own for the occasion. Between tasks, and while the
// caller waits for them, threads poll for DecodeSpin before they block.
class HelperThreads {
public:
    // Runs task(1) to task(parts - 1) on helper threads and task(0) on the
    // calling thread, and returns when all have returned. The helpers' parts
    // must not throw; the caller's may, and is rethrown once the helpers are
    // done.
    static void RunTogether(unsigned parts, const std::function<void(unsigned)>& task);

    HelperThreads() = default;
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

private:
    void Begin(unsigned helpers, const std::function<void(unsigned)>& task);
    void Wait();
    void Serve(unsigned index, const std::stop_token& stop);

    std::mutex busy_; // held by the run that has the threads
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable finished_;
    const std::function<void(unsigned)>* task_ = nullptr;
    unsigned wanted_ = 0;                  // helpers the current task needs
    std::atomic<unsigned> running_ = 0;    // of those, still at work
    std::atomic<std::uint64_t> round_ = 0; // counts tasks, so that each helper runs each once
    std::vector<std::jthread> threads_;    // last, so that they stop first
};

} // namespace chromaloom
