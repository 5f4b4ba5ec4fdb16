#pragma once

#include <cstddef>

namespace chromaloom {

// Stored integer samples to floats, each its exact value, compiled for every
// SIMD target the CPU may have and chosen at run time: the conversion touches
// every sample of a capture. 16-bit samples are read in the machine's own
// byte order.
void WidenU8(const unsigned char* bytes, std::size_t count, float* out);
void WidenS8(const unsigned char* bytes, std::size_t count, float* out);
void WidenU16(const unsigned char* bytes, std::size_t count, float* out);
void WidenS16(const unsigned char* bytes, std::size_t count, float* out);

} // namespace chromaloom
