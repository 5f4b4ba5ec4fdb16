#pragma once

#include "burst_lock.h"
#include "carrier.h"
#include "filter_kernels.h"
#include "settings.h"

#include <cstdint>

namespace chromaloom {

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
