#include "burst_lock.h"
#include "truncation.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

BurstWindow ComputeBurstWindow(std::int32_t lineWidth) {
    const long double perSample = 1.0f / 64.0f;
    BurstWindow w;
    w.BurstStart = TruncToInt32(static_cast<long double>(lineWidth) * 5.2 * perSample);
    w.BurstEnd = TruncToInt32(static_cast<long double>(lineWidth) * 9.9 * perSample);
    w.BurstMeasureEnd = (w.BurstStart + w.BurstEnd) / 2;
    return w;
}

std::int32_t ScaledBurstLength(std::int64_t n) {
    const std::int64_t scaled = n * 4194304;
    auto root = static_cast<std::int64_t>(std::sqrt(static_cast<long double>(scaled)));
    while (root * root > scaled)
        --root;
    while ((root + 1) * (root + 1) <= scaled)
        ++root;
    return static_cast<std::int32_t>(root);
}

BurstReference MeasureBurst(const MixedWindow& sinMix, const MixedWindow& cosMix, const BurstWindow& burst,
                            ColourSystemKind colourSystem) {
    // Each term stays within +-16320; the sums are 64-bit so that lines far
    // wider than a broadcast line cannot overflow them.
    BurstSums sums;
    for (std::int32_t x = burst.BurstStart; x < burst.BurstMeasureEnd; ++x) {
        // Rows two apart carry the burst in opposite phase on the same level:
        // the difference cancels the level and doubles the line's own burst.
        sums.LineSin += (sinMix[0][x] - (sinMix[-2][x] + sinMix[2][x]) / 2) / 2;
        sums.LineCos += (cosMix[0][x] - (cosMix[-2][x] + cosMix[2][x]) / 2) / 2;
        sums.NeighbourSin += (sinMix[1][x] - sinMix[-1][x]) / 2;
        sums.NeighbourCos += (cosMix[1][x] - cosMix[-1][x]) / 2;
    }
    return BurstFromSums(sums, burst.BurstMeasureEnd - burst.BurstStart, colourSystem);
}

BurstReference BurstFromSums(const BurstSums& sums, std::int32_t count, ColourSystemKind colourSystem) {
    const auto lineSin = static_cast<std::int32_t>(sums.LineSin / count);
    const auto lineCos = static_cast<std::int32_t>(sums.LineCos / count);
    const auto neighbourSin = static_cast<std::int32_t>(sums.NeighbourSin / count);
    const auto neighbourCos = static_cast<std::int32_t>(sums.NeighbourCos / count);

    BurstReference ref;
    // Parallel phasors (same V-switch state) are closer than their length.
    const std::int32_t ds = lineSin - neighbourSin;
    const std::int32_t dc = lineCos - neighbourCos;
    const std::int32_t d = ds * ds + dc * dc;
    const std::int32_t r = 2 * (lineSin * lineSin + lineCos * lineCos);
    ref.SwitchSign = d < r ? 1 : -1;
    if (colourSystem == ColourSystemKind::Ntsc)
        ref.SwitchSign = 1;

    // The neighbours' phasor, a quarter cycle behind, turned forward to match.
    ref.BurstX = (lineSin - neighbourCos) / 2;
    ref.BurstY = (lineCos + neighbourSin) / 2;
    const std::int64_t lengthSquared = std::int64_t{ref.BurstX} * ref.BurstX + std::int64_t{ref.BurstY} * ref.BurstY;
    ref.BurstAmplitude = std::max(ScaledBurstLength(lengthSquared), MinBurstAmplitude);
    return ref;
}

} // namespace chromaloom
