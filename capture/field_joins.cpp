#include "field_joins.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace chromaloom {

namespace {

// The signal is averaged over 1 us before it is sliced: that leaves a sync
// pulse's shape but takes out the colour subcarrier, which swings below
// blanking on saturated colours. The average crosses the slice level where
// its window covers an edge by half.
constexpr double WindowSeconds = 1e-6;
// Broad pulses last about 27 us; line syncs 4.7 and equalising pulses 2.3.
constexpr double MinBroadSeconds = 20e-6, MaxBroadSeconds = 31e-6;
// Broad pulses follow one another within this of half a line.
constexpr double SpacingTolerance = 1e-6;

} // namespace

std::optional<double> FirstBroadPulse(std::span<const std::uint16_t> field, double slice, double rate,
                                      const VideoTiming& timing) {
    const auto window = static_cast<std::size_t>(std::max(1L, std::lround(WindowSeconds * rate)));
    if (field.size() < window + 1)
        return std::nullopt;
    // Starts of the broad pulses of the first run, at most one interval's worth.
    std::vector<double> starts;
    const double halfLine = timing.LineSeconds * rate / 2;
    const double below = slice * static_cast<double>(window);
    double sum = 0;
    for (std::size_t k = 0; k < window; ++k)
        sum += field[k];
    bool low = sum < below;
    double fell = -1; // where the pulse being passed began, or -1 if that was not seen
    for (std::size_t q = 1; q + window <= field.size(); ++q) {
        sum += static_cast<double>(field[q + window - 1]) - static_cast<double>(field[q - 1]);
        if ((sum < below) == low)
            continue;
        low = !low;
        const double edge = static_cast<double>(q) + static_cast<double>(window) / 2;
        if (low) {
            fell = edge;
            continue;
        }
        if (fell < 0)
            continue;
        const double width = (edge - fell) / rate;
        if (width >= MinBroadSeconds && width < MaxBroadSeconds) {
            if (!starts.empty() && std::abs(fell - starts.back() - halfLine) > SpacingTolerance * rate)
                break;
            starts.push_back(fell);
            if (static_cast<int>(starts.size()) == timing.BroadPulses)
                break;
        }
        fell = -1;
    }
    if (starts.empty())
        return std::nullopt;
    // Fewer pulses than a run holds, the first seen within half a line of the
    // field's start: the run began before the field did.
    const auto missing = static_cast<double>(timing.BroadPulses - static_cast<int>(starts.size()));
    if (missing > 0 && starts.front() < halfLine + SpacingTolerance * rate)
        return starts.front() - missing * halfLine;
    return starts.front();
}

std::int64_t RepeatedSamples(std::int64_t fieldSamples, std::optional<double> broad, std::optional<double> nextBroad,
                             double rate, const VideoTiming& timing) {
    if (!broad || !nextBroad)
        return 0;
    const double fieldLines = timing.FrameLines / 2.0;
    const double repeated =
        static_cast<double>(fieldSamples) + *nextBroad - *broad - fieldLines * timing.LineSeconds * rate;
    if (!(repeated > 0 && repeated < static_cast<double>(fieldSamples) / 2))
        return 0;
    return std::llround(repeated);
}

} // namespace chromaloom
