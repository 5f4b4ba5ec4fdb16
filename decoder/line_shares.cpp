/*
 * Shares a range of lines out among parts without a lock. Each part claims lines from the front of
 * its own share, and once that is empty takes the back half of the largest one left. A share is a
 * single atomic word, so claim and theft cannot both win the same lines.
 */
#include "line_shares.h"

#include <algorithm>

namespace chromaloom {

namespace {

std::uint64_t Pack(std::int32_t next, std::int32_t end) {
    return std::uint64_t{static_cast<std::uint32_t>(next)} << 32 | static_cast<std::uint32_t>(end);
}

std::int32_t Next(std::uint64_t share) {
    return static_cast<std::int32_t>(share >> 32);
}

std::int32_t End(std::uint64_t share) {
    return static_cast<std::int32_t>(share & 0xffffffffu);
}

} // namespace

// Multiplying before dividing spreads the remainder: 10 lines from 0 in 3 parts split at 3 and 6.
// A reversed range counts as empty.
LineShares::LineShares(std::int32_t first, std::int32_t end, unsigned parts) : shares_(parts) {
    const std::int64_t lines = std::max(end - first, 0);
    for (unsigned p = 0; p < parts; ++p)
        shares_[p] = Pack(static_cast<std::int32_t>(first + lines * p / parts),
                          static_cast<std::int32_t>(first + lines * (p + 1) / parts));
}

LineShares::Range LineShares::Take(unsigned part) {
    std::atomic<std::uint64_t>& own = shares_[part];
    do {
        std::uint64_t share = own.load();
        while (Next(share) < End(share)) {
            const std::int32_t next = Next(share), end = End(share);
            const std::int32_t taken = std::min(Claim, end - next);
            // On failure the exchange reloads share, so the loop tries again with what a thief has
            // left.
            if (own.compare_exchange_weak(share, Pack(next + taken, end)))
                return {next, next + taken};
        }
    } while (Steal(part));
    // Shares below MinSteal may still hold lines here; their owners finish those.
    return {0, 0};
}

bool LineShares::Steal(unsigned part) {
    for (;;) {
        std::size_t victim = shares_.size();
        std::int32_t most = MinSteal - 1;
        for (std::size_t p = 0; p < shares_.size(); ++p) {
            const std::uint64_t share = shares_[p].load();
            if (End(share) - Next(share) > most) {
                most = End(share) - Next(share);
                victim = p;
            }
        }
        if (victim == shares_.size())
            return false;
        std::uint64_t share = shares_[victim].load();
        const std::int32_t next = Next(share), end = End(share);
        if (end - next < MinSteal)
            continue;
        const std::int32_t split = end - (end - next) / 2;
        if (shares_[victim].compare_exchange_strong(share, Pack(next, split))) {
            // Our own share is empty, and so nobody else's to change.
            shares_[part] = Pack(split, end);
            return true;
        }
    }
}

} // namespace chromaloom
