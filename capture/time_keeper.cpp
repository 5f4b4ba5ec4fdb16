#include "time_keeper.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

namespace {

// After the last picture, an image is filled only where its whole period and
// a few lines more lie inside the capture, as a picture found there would
// need: a capture that ends inside a field gains no image for it.
constexpr double EndMarginPeriods = 0.02;

} // namespace

TimeKeeper::TimeKeeper(VideoSystem system, double inputRate)
    : alternating_(system == VideoSystem::Pal),
      period_((system == VideoSystem::Pal ? 0.02 : 1001.0 / 30000.0) * inputRate) {}

int TimeKeeper::ParityAfter(int parity, std::int64_t steps) const {
    if (!alternating_)
        return parity;
    return steps % 2 == 0 ? parity : 3 - parity;
}

std::int64_t TimeKeeper::FillsBefore(const ImageSlot& next) const {
    switch (start_) {
    case Start::Unknown:
        return 0;
    case Start::Capture:
        // The periods that fit whole between the capture's first sample and
        // the first picture.
        return next.FirstSample > 0 ? static_cast<std::int64_t>(std::floor(next.FirstSample / period_)) : 0;
    case Start::Image:
        break;
    }
    const double periods = (next.FirstSample - last_->FirstSample) / period_;
    std::int64_t steps = std::max<std::int64_t>(1, std::llround(periods));
    if (alternating_ && ParityAfter(last_->Parity, steps) != next.Parity)
        steps = steps == 1 || static_cast<double>(steps) < periods ? steps + 1 : steps - 1;
    return steps - 1;
}

ImageSlot TimeKeeper::FillBefore(const ImageSlot& next, std::int64_t i) const {
    const std::int64_t fills = FillsBefore(next);
    if (start_ == Start::Capture) {
        // Counted back from the first picture, a period each.
        const std::int64_t back = fills - i;
        return {next.FirstSample - static_cast<double>(back) * period_, ParityAfter(next.Parity, back)};
    }
    // Spread evenly between the pictures on either side.
    const double step = (next.FirstSample - last_->FirstSample) / static_cast<double>(fills + 1);
    return {last_->FirstSample + step * static_cast<double>(i + 1), ParityAfter(last_->Parity, i + 1)};
}

std::int64_t TimeKeeper::FillsAfter(std::int64_t length) const {
    if (!last_)
        return 0;
    const double room = (static_cast<double>(length) - last_->FirstSample) / period_ - 1 - EndMarginPeriods;
    return room >= 1 ? static_cast<std::int64_t>(std::floor(room)) : 0;
}

ImageSlot TimeKeeper::FillAfter(std::int64_t i) const {
    return {last_->FirstSample + static_cast<double>(i + 1) * period_, ParityAfter(last_->Parity, i + 1)};
}

} // namespace chromaloom
