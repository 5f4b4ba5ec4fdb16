#pragma once

#include "images.h"
#include "levels.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace chromaloom {

// One row of an image as the line timing placed it, waiting to be resampled.
struct PlannedRow {
    // SamplesAt of a row whose samples are read in place from ImagePlan::Held.
    static constexpr std::size_t InHeld = SIZE_MAX;

    std::int32_t Row;
    double Start;          // the line's 0H, in input samples
    double Step;           // input samples per image sample
    // The input position of the row's first sample, which its sample
    // positions are reckoned from, and one past its last.
    std::int64_t Origin, End;
    std::size_t SamplesAt; // where the row's samples start in ImagePlan::Samples, or InHeld
    LevelMap Map;          // the levels in force when the line was timed
};

// All that making one image needs once its lines are timed: its rows and the
// input samples each row's interpolation reaches. Rows read those samples in
// place from the import's own (Held), valid only until the import goes on;
// or, once OwnSamples has copied them into the plan (rows the import had to
// pad at the capture's ends are copied from the start), the plan depends on
// nothing else, so plans can be resampled on other threads, several at once,
// while the timing goes on through the capture.
struct ImagePlan {
    std::vector<PlannedRow> Rows;
    std::vector<float> Samples;
    std::span<const float> Held;  // the import's samples from input position HeldFrom on
    std::int64_t HeldFrom = 0;
    // Or the image itself, where whoever timed the lines made it too.
    SourceImage Made;
    // Or a blank image, standing in where no picture was found.
    bool Filled = false;
};

} // namespace chromaloom
