#pragma once

#include <cstdint>

namespace chromaloom {

// Writes each of count samples to the blue, green and red bytes of its pixel.
void GreyCopyRow(const std::uint8_t* samples, std::uint8_t* pixels, std::int32_t count);

} // namespace chromaloom
