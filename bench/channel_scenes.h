#pragma once

// The pictures the channel benchmark sends through the encoder: drawn here,
// frame by frame, at the encoder's own active size so that it scales nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chromaloom::bench {

enum class Scene { Still, Pan, ZonePlate, Bars };

std::optional<Scene> SceneNamed(const std::string& name);
const char* SceneName(Scene scene);

// The encoder's active picture: PAL 2910 x 576 at 56 MHz, NTSC 2857 x 480 at
// 54 MHz (one pixel a sample), shown 4:3.
struct Raster {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    double PixelRate = 0; // pixels per second along a line
};

Raster EncoderRaster(bool pal);

// An 8-bit R'G'B' frame, rows top to bottom, three bytes a pixel.
struct RgbFrame {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Bytes;
    const std::uint8_t* Pixel(std::int32_t x, std::int32_t y) const {
        return Bytes.data() + (static_cast<std::size_t>(y) * Width + x) * 3;
    }
};

RgbFrame DrawFrame(Scene scene, const Raster& raster, std::int32_t frame);

// Where the bars scene's colours change along a line, in pixels, and the rows
// of its bars (above the patches).
std::vector<double> BarEdges(const Raster& raster);
std::int32_t BarRows(const Raster& raster);

} // namespace chromaloom::bench
