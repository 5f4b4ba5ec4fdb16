#pragma once

#include "sample_source.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chromaloom {

// The stretch of the input an import still reaches back to: samples are read
// into it a block at a time and shed from its front once no stage needs them.
// Positions are input positions, counted from the capture's first sample.
class SampleWindow {
public:
    static constexpr std::size_t BlockSamples = std::size_t{1} << 16;

    // A window from input position `start` on, whose first samples were
    // already read (`carried`: what the import before it still held, or
    // nothing); `ended` says the source has nothing more to give.
    SampleWindow(SampleSource& source, std::int64_t start, std::vector<float> carried, bool ended);

    // Reads one more block: a whole block unless the input ends inside it.
    // Samples beyond any plausible magnitude, or not numbers, are damage and
    // read as 0.
    void ReadBlock();
    bool Ended() const { return ended_; }

    std::int64_t Start() const { return start_; }
    std::int64_t End() const { return start_ + static_cast<std::int64_t>(filled_); }
    // The samples held, from Start() to End().
    std::span<const float> Samples() const { return {samples_.data(), filled_}; }
    // The first `count` samples held.
    std::span<const float> First(std::int64_t count) const {
        return {samples_.data(), static_cast<std::size_t>(count)};
    }
    // Drops the samples before `position`, once that frees enough to be worth
    // moving the rest.
    void ShedBefore(std::int64_t position);
    // A copy of the samples from `position` (within the window) to its end.
    std::vector<float> CopyFrom(std::int64_t position) const;

private:
    SampleSource& source_;
    std::int64_t start_;
    std::vector<float> carried_; // read before this window began; given before the source's
    std::size_t carriedTaken_ = 0;
    // Filled samples at the front of a buffer that only grows, so that reads
    // need not clear it first.
    std::vector<float> samples_;
    std::size_t filled_ = 0;
    bool sourceEnded_;
    bool ended_ = false;
};

} // namespace chromaloom
