#pragma once

#include "sample_source.h"

#include <cstdint>

namespace chromaloom {

// A ratio of positive integers in lowest terms.
struct Ratio {
    std::int64_t Num = 1;
    std::int64_t Den = 1;
};

// Which part of each line-locked image goes into a video frame, and how the
// frame's samples are shaped.
//
// The active picture is the BT.601 window: 720 samples at 13.5 MHz starting
// 132 (PAL) or 122 (NTSC) samples after 0H, at any other rate the same span in
// time rounded to whole samples; lines 23-310 and 336-623 (PAL) or 23-262 and
// 286-525 (NTSC). In the images those lines are rows 22-309 of both PAL fields
// and rows 44-523 of an NTSC frame. The full picture keeps every row whole.
struct PictureGeometry {
    std::int32_t FirstColumn = 0;
    std::int32_t Columns = 0;
    std::int32_t FirstRow = 0; // of each image
    std::int32_t Rows = 0;     // taken from each image
    std::int32_t FrameRows = 0; // PAL: two fields' rows; NTSC: the image's rows
    Ratio SampleAspect;        // width : height of one sample
    Ratio FrameRate;           // frames per second
};

// Throws std::runtime_error when the images are too small to hold the picture.
PictureGeometry ActivePicture(VideoSystem system, std::int32_t rate, std::int32_t width, std::int32_t height);
PictureGeometry FullPicture(VideoSystem system, std::int32_t rate, std::int32_t width, std::int32_t height);

} // namespace chromaloom
