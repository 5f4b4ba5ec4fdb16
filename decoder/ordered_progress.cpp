/*
 * Lets threads flag finished lines under one mutex while a single reporter moves reported_ up to
 * the first unflagged line. Once abandoned, it hands out nothing more, even lines already marked.
 */
#include "ordered_progress.h"

#include "spin_wait.h"

#include <algorithm>

namespace chromaloom {

OrderedProgress::OrderedProgress(std::int32_t first, std::int32_t end)
    : first_(first), end_(std::max(first, end)), reported_(first), done_(static_cast<std::size_t>(end_ - first_), 0) {}

void OrderedProgress::MarkDone(std::int32_t begin, std::int32_t end) {
    {
        const std::lock_guard lock(mutex_);
        std::fill(done_.begin() + (begin - first_), done_.begin() + (end - first_), 1);
    }
    ++marks_;
    marked_.notify_one();
}

void OrderedProgress::Abandon(std::exception_ptr failure) {
    {
        const std::lock_guard lock(mutex_);
        if (failure && !failure_)
            failure_ = failure;
        // Set under the lock although atomic, so the change cannot fall between the reporter's
        // check and its sleep and be missed.
        abandoned_ = true;
    }
    marked_.notify_one();
}

std::exception_ptr OrderedProgress::Failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}

OrderedProgress::Lines OrderedProgress::TakeReady() {
    const std::lock_guard lock(mutex_);
    return TakeReadyLocked();
}

OrderedProgress::Lines OrderedProgress::WaitReady() {
    // Without this, the wait below would index done_ past its end.
    if (AllReported())
        return {end_, end_};
    const std::uint32_t seen = marks_;
    // Only a shortcut: the wait below decides, since the new mark may be for a later line.
    SpinFor(DecodeSpin, [&] { return marks_ != seen || abandoned_; });
    std::unique_lock lock(mutex_);
    marked_.wait(lock, [&] { return abandoned_ || done_[std::size_t(reported_ - first_)] != 0; });
    return TakeReadyLocked();
}

OrderedProgress::Lines OrderedProgress::TakeReadyLocked() {
    const std::int32_t begin = reported_;
    if (abandoned_)
        return {begin, begin};
    // With 3, 4 and 6 done this returns 3 to 5; 6 waits for 5.
    while (reported_ < end_ && done_[std::size_t(reported_ - first_)] != 0)
        ++reported_;
    return {begin, reported_};
}

} // namespace chromaloom
