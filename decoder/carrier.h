#pragma once

#include "settings.h"

#include <cstdint>
#include <vector>

namespace chromaloom {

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

} // namespace chromaloom
