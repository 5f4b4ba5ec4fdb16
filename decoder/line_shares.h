#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace chromaloom {

// The lines of a run split into one contiguous share per thread. Each thread
// takes its own share's lines from the front a few at a time, so that its
// decoder keeps the rows it has mixed for the next lines; a thread whose
// share is empty takes the back half of the largest share left and carries
// on there. Threads that start late or run slow are thus made up for.
class LineShares {
public:
    LineShares(std::int32_t first, std::int32_t end, unsigned parts);

    struct Range {
        std::int32_t Begin, End;
    };
    // The next lines for this part; empty once every share is done or too
    // small to be worth splitting.
    Range Take(unsigned part);

    // Lines taken at once, and the least a share must hold to be split.
    static constexpr std::int32_t Claim = 4;
    static constexpr std::int32_t MinSteal = 8;

private:
    bool Steal(unsigned part);

    // Per share: the next line (high half) and the end (low half).
    std::vector<std::atomic<std::uint64_t>> shares_;
};

} // namespace chromaloom
