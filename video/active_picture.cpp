/*
 * Works out which rows and columns of an image go into a video frame and what shape its samples
 * have. Both entry points check the rate, then look up the system's fixed raster. ActivePicture
 * scales the BT.601 window from 13.5 MHz to the given rate and refuses images too small for it;
 * FullPicture takes the given size from column and row 0.
 */
#include "active_picture.h"

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace chromaloom {

namespace {

constexpr double Bt601Rate = 13.5e6;
constexpr std::int32_t Bt601Columns = 720;

// Rows the system's image holds, and where its active lines sit in them.
struct Raster {
    std::int32_t ImageRows;
    std::int32_t FirstRow;
    std::int32_t Rows;
    std::int32_t StartAt13_5; // samples after 0H at 13.5 MHz
    std::int64_t ActiveLineNs; // the 4:3 picture's width in time
    std::int32_t PictureLines; // lines of the 4:3 picture
    Ratio FrameRate;
};

Raster RasterOf(VideoSystem system) {
    if (system == VideoSystem::Pal)
        return {312, 22, 288, 132, 52000, 576, {25, 1}};
    return {525, 44, 480, 122, 52660, 480, {30000, 1001}};
}

Ratio Reduced(std::int64_t num, std::int64_t den) {
    const std::int64_t divisor = std::gcd(num, den);
    return {num / divisor, den / divisor};
}

// 4:3 over the active line: width / height of one sample is
// (4/3 x picture lines) / (active line time x rate).
Ratio SampleAspectOf(const Raster& raster, std::int32_t rate) {
    // The factor 10^9 cancels the nanoseconds, so the ratio stays exact in integers. PAL at 13.5
    // MHz gives 2304/2106, reduced to 128/117.
    return Reduced(std::int64_t{4} * raster.PictureLines * 1000000000,
                   std::int64_t{3} * raster.ActiveLineNs * rate);
}

std::int32_t FrameRowsOf(VideoSystem system, std::int32_t rows) {
    // A PAL image is one field, so 288 rows make a frame of 576; an NTSC image is already a whole
    // frame.
    return system == VideoSystem::Pal ? 2 * rows : rows;
}

void CheckRate(std::int32_t rate) {
    // A rate of 0 would put a zero in the sample aspect's denominator.
    if (rate <= 0)
        throw std::runtime_error("the sampling rate must be positive, not " + std::to_string(rate));
}

} // namespace

PictureGeometry ActivePicture(VideoSystem system, std::int32_t rate, std::int32_t width, std::int32_t height) {
    CheckRate(rate);
    const Raster raster = RasterOf(system);
    const double scale = rate / Bt601Rate;
    PictureGeometry geometry;
    // At 27 MHz the scale is 2: a PAL picture starts at column 264 and takes 1440, so the images
    // must be at least 1704 wide.
    geometry.FirstColumn = static_cast<std::int32_t>(std::lround(raster.StartAt13_5 * scale));
    geometry.Columns = static_cast<std::int32_t>(std::lround(Bt601Columns * scale));
    geometry.FirstRow = raster.FirstRow;
    geometry.Rows = raster.Rows;
    geometry.FrameRows = FrameRowsOf(system, raster.Rows);
    geometry.SampleAspect = SampleAspectOf(raster, rate);
    geometry.FrameRate = raster.FrameRate;
    if (height < raster.ImageRows || width < geometry.FirstColumn + geometry.Columns)
        throw std::runtime_error("the images are " + std::to_string(width) + " x " + std::to_string(height) +
                                 "; the active picture needs " + std::to_string(geometry.FirstColumn + geometry.Columns) +
                                 " x " + std::to_string(raster.ImageRows));
    return geometry;
}

PictureGeometry FullPicture(VideoSystem system, std::int32_t rate, std::int32_t width, std::int32_t height) {
    CheckRate(rate);
    const Raster raster = RasterOf(system);
    PictureGeometry geometry;
    geometry.Columns = width;
    geometry.Rows = height;
    geometry.FrameRows = FrameRowsOf(system, height);
    // The shape follows from the rate and the standard's active line, not from the image's size,
    // so it matches ActivePicture's.
    geometry.SampleAspect = SampleAspectOf(raster, rate);
    geometry.FrameRate = raster.FrameRate;
    return geometry;
}

} // namespace chromaloom
