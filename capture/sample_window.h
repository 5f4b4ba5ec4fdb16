#pragma once

#include "sample_source.h"
#include "unfilled_buffer.h"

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

    // Samples are read into it before anything reads them: growing it need
    // not clear it.
    using Storage = std::vector<float, UnfilledAllocator<float>>;

    // What one window hands on to the next: samples already read from
    // `Start` on, in a buffer whose storage the next window keeps using.
    struct Carried {
        std::int64_t Start = 0;
        Storage Buffer;
        std::size_t Count = 0;
        bool SourceEnded = false;
    };

    // A window from input position `start` on, reading from `source`.
    SampleWindow(SampleSource& source, std::int64_t start);
    // A window that begins with what another window read and carried on.
    SampleWindow(SampleSource& source, Carried carried);
    SampleWindow(SampleWindow&&) = default;
    // Leaves its storage to the next window this thread makes.
    ~SampleWindow();

    // Reads one more block: a whole block unless the input ends inside it,
    // whether it comes from what was carried, from the source or from both,
    // so that the stages downstream see the same blocks however the window
    // began. Samples beyond any plausible magnitude, or not numbers, are
    // damage and read as 0.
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
    // Hands the samples from `position` on (and the storage) to the window
    // that follows; this one is empty afterwards.
    Carried CarryFrom(std::int64_t position);

private:
    void Grow(std::size_t needed, std::size_t held);
    void Drop(std::int64_t count);

    SampleSource& source_;
    std::int64_t start_;
    // Filled samples at the front of a buffer that only grows; then
    // `pending_` samples carried from the window before, which reads take
    // before the source's.
    Storage samples_;
    std::size_t filled_ = 0, pending_ = 0;
    bool sourceEnded_ = false;
    bool ended_ = false;
};

} // namespace chromaloom
