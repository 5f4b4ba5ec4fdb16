#pragma once

#include "settings.h"

#include <cstdint>
#include <vector>

namespace chromaloom {

// Sample positions of the colour burst: 5.2 us to 9.9 us into the 64 us line.
struct BurstWindow {
    std::int32_t BurstStart = 0;
    std::int32_t BurstEnd = 0; // first position written in colour
    std::int32_t BurstMid = 0; // end (exclusive) of the burst measuring window
};

BurstWindow ComputeBurstWindow(std::int32_t lineWidth);

inline constexpr std::int16_t CarrierAmplitude = 128;

// The reference subcarrier, one value per sample position, within +-128.
struct CarrierTables {
    std::vector<std::int16_t> SinTable;
    std::vector<std::int16_t> CosTable;
};

// How the sine and cosine of each phase are taken: in extended precision, as
// written, or in double precision several at a time (ScaledSinCos), falling
// back to extended precision for an entry whose scaled value lies within
// rounding distance of an integer. Both give the same tables; the second is
// several times faster.
enum class CarrierEvaluation { Literal, Fast };

// Throws std::runtime_error("Invalid floating point operation") when the
// sampling rate is 0 and the line has any samples: the phase would be 0 / 0.
CarrierTables ComputeCarrierTables(const DecoderSettings& settings, std::int32_t lineWidth,
                                   CarrierEvaluation evaluation = CarrierEvaluation::Literal);

// Raised-cosine weights over four line distances (0 to 3, each standing for
// the lines above and below) and nine sample distances (column 0 halved,
// since the filter adds the sample at +0 twice).
struct FilterKernels {
    std::int32_t ChromaKernel[4][9] = {};
    std::int32_t TrapKernel[4][9] = {};
    float ChromaKernelSum = 0;
    float TrapKernelSum = 0;
};

FilterKernels ComputeKernels();

// Brightness x 0.02, rounded to single precision.
float ComputeBrightnessGain(std::int32_t brightness);

// Everything a run works out once before its first line.
struct RunConstants {
    std::int32_t LineWidth = 0;
    BurstWindow Burst;
    CarrierTables Carrier;
    FilterKernels Kernels;
    std::int32_t ChromaDivisor = 0; // the kernel sums as integers
    std::int32_t TrapDivisor = 0;
};

RunConstants ComputeRunConstants(const DecoderSettings& settings, std::int32_t lineWidth,
                                 CarrierEvaluation evaluation = CarrierEvaluation::Literal);

} // namespace chromaloom
