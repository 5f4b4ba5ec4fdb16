/*
 * Builds the sine and cosine tables of the reference subcarrier for one line. The phases are
 * computed first and shared by both evaluation routes. Entries the fast route reports as unsure
 * are then redone by the literal one.
 */
#include "carrier.h"
#include "fast_carrier.h"
#include "truncation.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace chromaloom {

static_assert(std::numeric_limits<long double>::digits == 64, "the carrier tables need a 64-bit significand");

CarrierTables ComputeCarrierTables(const DecoderSettings& settings, std::int32_t lineWidth,
                                   CarrierEvaluation evaluation) {
    if (lineWidth > 0 && settings.SampleRate == 0)
        throw std::runtime_error("Invalid floating point operation");
    CarrierTables t;
    t.SinTable.resize(static_cast<std::size_t>(lineWidth));
    t.CosTable.resize(static_cast<std::size_t>(lineWidth));
    const long double twoPi = 2 * std::numbers::pi;
    std::vector<float> phases(static_cast<std::size_t>(lineWidth));
    // Rounding the phase to float before taking its sine shapes the table: with SampleRate four
    // times SubcarrierFreq, x = 1 gives pi/2 rounded slightly up, so its scaled sine falls just
    // short of 128.
    for (std::int32_t x = 0; x < lineWidth; ++x)
        phases[std::size_t(x)] =
            static_cast<float>(static_cast<long double>(x) * twoPi * settings.SubcarrierFreq / settings.SampleRate);
    const auto literal = [&](std::size_t at) {
        const long double p = static_cast<double>(phases[at]);
        t.SinTable[at] = TruncToInt16(std::sin(p) * CarrierAmplitude);
        t.CosTable[at] = TruncToInt16(std::cos(p) * CarrierAmplitude);
    };
    if (evaluation == CarrierEvaluation::Fast) {
        std::vector<std::size_t> unsure;
        ScaledSinCos(phases, CarrierAmplitude, t.SinTable.data(), t.CosTable.data(), unsure);
        // Must follow ScaledSinCos, since it overwrites what that call stored at these positions.
        for (std::size_t at : unsure)
            literal(at);
    } else {
        for (std::size_t at = 0; at < phases.size(); ++at)
            literal(at);
    }
    return t;
}

} // namespace chromaloom
