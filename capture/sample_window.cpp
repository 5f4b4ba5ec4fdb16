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

SampleWindow::SampleWindow(SampleSource& source, std::int64_t start, std::vector<float> carried, bool ended)
    : source_(source), start_(start), carried_(std::move(carried)), sourceEnded_(ended) {}

// Every block but the last is whole, whether its samples come from what was
// carried, from the source or from both: the stages downstream then see the
// same blocks whichever way the window was started.
void SampleWindow::ReadBlock() {
    if (ended_)
        return;
    if (samples_.size() < filled_ + BlockSamples)
        samples_.resize(2 * (filled_ + BlockSamples));
    float* out = samples_.data() + filled_;
    std::size_t got = std::min(BlockSamples, carried_.size() - carriedTaken_);
    std::copy_n(carried_.begin() + static_cast<std::ptrdiff_t>(carriedTaken_), got, out);
    carriedTaken_ += got;
    if (carriedTaken_ == carried_.size() && !carried_.empty()) {
        carried_ = {};
        carriedTaken_ = 0;
    }
    while (got < BlockSamples && !sourceEnded_) {
        const std::size_t more = source_.Read(std::span<float>(out + got, BlockSamples - got));
        for (std::size_t i = got; i < got + more; ++i)
            out[i] = std::abs(out[i]) <= MaxMagnitude ? out[i] : 0.0f;
        got += more;
        sourceEnded_ = more == 0;
    }
    filled_ += got;
    ended_ = got == 0;
}

void SampleWindow::ShedBefore(std::int64_t position) {
    const std::int64_t drop = std::min(position, End()) - start_;
    if (drop < ShedSamples)
        return;
    std::copy(samples_.begin() + drop, samples_.begin() + static_cast<std::ptrdiff_t>(filled_), samples_.begin());
    filled_ -= static_cast<std::size_t>(drop);
    start_ += drop;
}

std::vector<float> SampleWindow::CopyFrom(std::int64_t position) const {
    const std::int64_t from = std::clamp(position, start_, End()) - start_;
    return {samples_.begin() + from, samples_.begin() + static_cast<std::ptrdiff_t>(filled_)};
}

} // namespace chromaloom
