#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace chromaloom {

// A file that cannot be read as a bitmap, or cannot be written.
class BitmapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the reader and the writer share of the file's layout: the headers'
// sizes, the compression codes, little-endian fields.
namespace bmp {

inline constexpr std::int64_t FileHeaderSize = 14;
inline constexpr std::int64_t InfoHeaderSize = 40;
inline constexpr std::uint32_t CompressionRgb = 0;
inline constexpr std::uint32_t CompressionRle8 = 1;

inline std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint16_t(bytes[at] | (bytes[at + 1] << 8));
}

inline std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | (std::uint32_t(bytes[at + 1]) << 8) | (std::uint32_t(bytes[at + 2]) << 16) |
           (std::uint32_t(bytes[at + 3]) << 24);
}

inline std::int32_t ReadI32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::int32_t(ReadU32(bytes, at));
}

inline void PutU16(std::uint8_t* out, std::uint32_t value) {
    out[0] = std::uint8_t(value);
    out[1] = std::uint8_t(value >> 8);
}

inline void PutU32(std::uint8_t* out, std::uint32_t value) {
    PutU16(out, value);
    PutU16(out + 2, value >> 16);
}

[[noreturn]] inline void Fail(const std::string& message) {
    throw BitmapError(message);
}

} // namespace bmp

} // namespace chromaloom
