#pragma once

#include "images.h"
#include "image_plan.h"
#include "import.h"
#include "line_resampler.h"

namespace chromaloom {

// Makes the line-locked image `plan` describes: every row resampled from the
// plan's samples and turned into 8-bit codes. `image` is reused where it has
// the right size; the row's clipped samples are added to `record`. Reads
// nothing but its arguments, so it runs on any thread.
void RenderPlan(const LineResampler& resampler, std::int32_t width, std::int32_t height, const ImagePlan& plan,
                SourceImage& image, ImageRecord& record);

// Copies the samples that `plan`'s rows read in place into the plan itself,
// which then outlives the import's samples.
void OwnSamples(ImagePlan& plan);

} // namespace chromaloom
