#include "mixing.h"

namespace chromaloom {

void MixLines(const LineWindow& window, std::int32_t lineWidth, const CarrierTables& carrier, MixedRows& sinMix,
              MixedRows& cosMix) {
    for (std::int32_t x = 0; x < lineWidth; ++x) {
        for (int k = -3; k <= 3; ++k) {
            const std::int32_t s = window[k][x];
            // Within +-32640: a byte times a table value of at most 128.
            sinMix[k][x] = static_cast<std::int16_t>(carrier.SinTable[std::size_t(x)] * s);
            cosMix[k][x] = static_cast<std::int16_t>(carrier.CosTable[std::size_t(x)] * s);
        }
    }
}

} // namespace chromaloom
