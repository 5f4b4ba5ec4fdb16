#pragma once

#include "carrier.h"
#include "line_window.h"

#include <cstdint>

namespace chromaloom {

// Multiplies every sample of the seven rows by the carrier.
void MixLines(const LineWindow& window, std::int32_t lineWidth, const CarrierTables& carrier, MixedRows& sinMix,
              MixedRows& cosMix);

} // namespace chromaloom
