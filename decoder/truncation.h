#pragma once

#include <cstdint>

namespace chromaloom {

// Float-to-integer conversion as the decoder's arithmetic defines it: truncate
// toward zero to a 64-bit integer, then keep the low bits of the target width.
inline std::int32_t TruncToInt32(long double v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(v)));
}

inline std::int16_t TruncToInt16(long double v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int64_t>(v)));
}

} // namespace chromaloom
