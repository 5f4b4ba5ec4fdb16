#include "sample_window.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

namespace {

// The window sheds what is no longer needed once that is this much, so that
// the samples kept are moved seldom.
constexpr std::int64_t ShedSamples = std::int64_t{1} << 20;
// Samples beyond this magnitude (or not numbers at all) are damage, not signal.
constexpr float MaxMagnitude = 1e6f;

} // namespace

SampleWindow::SampleWindow(SampleSource& source, std::int64_t start) : source_(source), start_(start) {}

SampleWindow::SampleWindow(SampleSource& source, Carried carried)
    : source_(source), start_(carried.Start), samples_(std::move(carried.Buffer)), pending_(carried.Count),
      sourceEnded_(carried.SourceEnded) {}

void SampleWindow::ReadBlock() {
    if (ended_)
        return;
    std::size_t got = std::min(BlockSamples, pending_);
    pending_ -= got;
    if (got < BlockSamples && !sourceEnded_) {
        if (samples_.size() < filled_ + BlockSamples)
            samples_.resize(2 * (filled_ + BlockSamples));
        float* out = samples_.data() + filled_;
        while (got < BlockSamples && !sourceEnded_) {
            const std::size_t more = source_.Read(std::span<float>(out + got, BlockSamples - got));
            for (std::size_t i = got; i < got + more; ++i)
                out[i] = std::abs(out[i]) <= MaxMagnitude ? out[i] : 0.0f;
            got += more;
            sourceEnded_ = more == 0;
        }
    }
    filled_ += got;
    ended_ = got == 0;
}

void SampleWindow::Drop(std::int64_t count) {
    std::copy(samples_.begin() + count, samples_.begin() + static_cast<std::ptrdiff_t>(filled_ + pending_),
              samples_.begin());
    filled_ -= static_cast<std::size_t>(count);
    start_ += count;
}

void SampleWindow::ShedBefore(std::int64_t position) {
    const std::int64_t drop = std::min(position, End()) - start_;
    if (drop >= ShedSamples)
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
