#pragma once

#include "bmp_format.h"
#include "images.h"

#include <cstdint>
#include <span>
#include <string>

namespace chromaloom {

// Limits on what we load. Narrower lines leave the chroma filter no room
// before the burst; the sample cap keeps both images of a load well inside memory.
inline constexpr std::int32_t MinLineWidth = 52;
inline constexpr std::int64_t MaxSourceSamples = std::int64_t{1} << 28;

// Reads an 8-bit BMP (uncompressed or RLE8, any header form, either row order).
// The stored bytes are the samples; the palette is ignored.
SourceImage DecodeBmp8(std::span<const std::uint8_t> file);
// The same with a lower cap on width x height, for callers that must stay small.
SourceImage DecodeBmp8(std::span<const std::uint8_t> file, std::int64_t maxSamples);
// Reads the file's rows straight into the picture, telling `progress` (if
// set) how far it has come.
SourceImage LoadBmp8(const std::string& path, const WorkProgress& progress = {});

} // namespace chromaloom
