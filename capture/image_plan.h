#pragma once

#include "bitmap.h"
#include "levels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace chromaloom {

// One row of an image as the line timing placed it, waiting to be resampled.
struct PlannedRow {
    std::int32_t Row;
    double Start;              // the line's 0H, in input samples
    double Step;               // input samples per image sample
    std::int64_t Origin;       // the input position the row's sample positions are reckoned from
    std::size_t SamplesAt;     // where the row's input starts in ImagePlan::Samples
    std::int64_t SamplesFrom;  // the input position of that first sample
    LevelMap Map;              // the levels in force when the line was timed
};

// All that making one image needs once its lines are timed: its rows and a
// copy of the input samples each row's interpolation reaches. A plan depends
// on nothing else, so plans can be resampled on other threads, several at
// once, while the timing goes on through the capture.
struct ImagePlan {
    std::vector<PlannedRow> Rows;
    std::vector<float> Samples;
    // Or the image itself, where whoever timed the lines made it too.
    SourceImage Made;
    // Or a blank image, standing in where no picture was found.
    bool Filled = false;
};

} // namespace chromaloom
