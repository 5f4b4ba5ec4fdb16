#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

namespace chromaloom {

// The lines of a run as they are decoded, by several threads in any order,
// handed to one reporting thread in order: the reporter hears of a line only
// once it and every line before it are done. Decoding threads mark what they
// finish; a thread that fails abandons the run, which wakes the reporter.
class OrderedProgress {
public:
    OrderedProgress(std::int32_t first, std::int32_t end);

    struct Lines {
        std::int32_t Begin, End;
        bool Empty() const { return Begin >= End; }
    };

    // From any thread: lines begin to end - 1 are decoded.
    void MarkDone(std::int32_t begin, std::int32_t end);
    // From any thread: the run stops. A failure given here is kept for the
    // caller to rethrow once every thread has returned.
    void Abandon(std::exception_ptr failure = nullptr);
    bool Abandoned() const { return abandoned_; }
    std::exception_ptr Failure() const;

    // From the reporting thread: the lines not yet reported that now follow
    // the last reported without a gap, counted as reported; empty when the
    // next line is still being decoded, and once the run is abandoned.
    Lines TakeReady();
    // The same, but first waits for the next line (polling briefly, then
    // blocked) unless every line is reported or the run is abandoned.
    Lines WaitReady();
    // Every line has been reported.
    bool AllReported() const { return reported_ == end_; }

private:
    Lines TakeReadyLocked();

    const std::int32_t first_, end_;
    std::int32_t reported_; // the first line not yet reported; the reporter's alone
    mutable std::mutex mutex_;
    std::condition_variable marked_;
    std::vector<char> done_; // per line from first_, under mutex_
    std::exception_ptr failure_;
    std::atomic<std::uint32_t> marks_{0}; // counts MarkDone calls, for the reporter to poll
    std::atomic<bool> abandoned_{false};
};

} // namespace chromaloom
