#pragma once

#include "bmp_format.h"
#include "images.h"

#include <cstdint>
#include <string>
#include <vector>

namespace chromaloom {

// The 24-bit file: 54-byte header, rows bottom-up, each padded to 4 bytes.
std::vector<std::uint8_t> EncodeBmp24(const ColourImage& image);
// The 8-bit file: 54-byte header, a 256-entry grey palette, rows bottom-up, each padded to 4 bytes.
std::vector<std::uint8_t> EncodeBmp8(const SourceImage& image);

// Writes the whole file or nothing, through an OutputFile (output_file.h): an
// existing file survives any failure, a link stays a link, a device or pipe
// is written straight into.
void SaveBmp24(const ColourImage& image, const std::string& path, const WorkProgress& progress = {});
void SaveBmp8(const SourceImage& image, const std::string& path);

} // namespace chromaloom
