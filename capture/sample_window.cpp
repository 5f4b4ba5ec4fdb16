#include "sample_window.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

namespace {

// The window sheds what is no longer needed once that is this much, so that
// the samples kept are moved seldom.
constexpr std::size_t ShedSamples = std::size_t{1} << 20;
// What an import holds back at most, beyond that: see Grow.
constexpr double FirstSeconds = 0.07;
// Samples beyond this magnitude (or not numbers at all) are damage, not signal.
constexpr float MaxMagnitude = 1e6f;

// The storage of the last window this thread let go, for the next one to
// take: a thread imports segment after segment, each in a window of its own
// that grows to about the same size, and reusing the pages already mapped
// spares faulting in fresh ones for every segment.
thread_local SampleWindow::Storage spare;

} // namespace

SampleWindow::SampleWindow(SampleSource& source, std::int64_t start)
    : source_(source), start_(start), samples_(std::move(spare)) {
    spare = {};
}

SampleWindow::SampleWindow(SampleSource& source, Carried carried)
    : source_(source), start_(carried.Start), samples_(std::move(carried.Buffer)), pending_(carried.Count),
      sourceEnded_(carried.SourceEnded) {}

SampleWindow::~SampleWindow() {
    if (samples_.size() > spare.size())
        spare = std::move(samples_);
}

void SampleWindow::ReadBlock() {
    if (ended_)
        return;
    std::size_t got = std::min(BlockSamples, pending_);
    pending_ -= got;
    if (got < BlockSamples && !sourceEnded_) {
        if (const std::size_t needed = filled_ + BlockSamples; samples_.size() < needed)
            Grow(needed, filled_ + got);
        float* out = samples_.data() + filled_;
        while (got < BlockSamples && !sourceEnded_) {
            const std::size_t more = source_.Read(std::span<float>(out + got, BlockSamples - got));
            if (!source_.GivesSmallIntegers())
                for (std::size_t i = got; i < got + more; ++i)
                    out[i] = std::abs(out[i]) <= MaxMagnitude ? out[i] : 0.0f;
            got += more;
            sourceEnded_ = more == 0;
        }
    }
    filled_ += got;
    ended_ = got == 0;
}

// Fresh storage of at least `needed` samples with the first `held` of the
// old. The first is about what an import holds at most: its run-in and a
// field or so at a segment's end, some 0.07 s of input, and what it reads
// between sheds. The window starts at that size rather than growing into
// it, which would copy what it holds and map fresh pages time after time.
void SampleWindow::Grow(std::size_t needed, std::size_t held) {
    const auto first = static_cast<std::size_t>(FirstSeconds * source_.Rate()) + ShedSamples + 2 * BlockSamples;
    Storage grown(std::max(samples_.empty() ? first : 2 * samples_.size(), needed));
    std::copy_n(samples_.begin(), held, grown.begin());
    samples_ = std::move(grown);
}

void SampleWindow::Drop(std::int64_t count) {
    std::copy(samples_.begin() + count, samples_.begin() + static_cast<std::ptrdiff_t>(filled_ + pending_),
              samples_.begin());
    filled_ -= static_cast<std::size_t>(count);
    start_ += count;
}

void SampleWindow::ShedBefore(std::int64_t position) {
    const std::int64_t drop = std::min(position, End()) - start_;
    if (drop >= static_cast<std::int64_t>(ShedSamples))
        Drop(drop);
}

SampleWindow::Carried SampleWindow::CarryFrom(std::int64_t position) {
    const std::int64_t drop = std::clamp(position, start_, End()) - start_;
    if (drop > 0)
        Drop(drop);
    Carried carried{start_, std::move(samples_), filled_ + pending_, sourceEnded_};
    samples_.clear();
    filled_ = pending_ = 0;
    ended_ = true;
    return carried;
}

} // namespace chromaloom
