#include "render_plan.h"

#include <vector>

namespace chromaloom {

void RenderPlan(const LineResampler& resampler, std::int32_t width, std::int32_t height, const ImagePlan& plan,
                SourceImage& image, ImageRecord& record) {
    if (image.Width() != width || image.Height() != height)
        image = SourceImage(width, height, Unfilled{}); // every row is written below
    std::vector<float> samples(static_cast<std::size_t>(width));
    for (const PlannedRow& row : plan.Rows) {
        const std::span<const float> window(plan.Samples.data() + row.SamplesAt, plan.Samples.size() - row.SamplesAt);
        resampler.Resample(window, row.SamplesFrom, row.Origin, row.Start, row.Step, samples);
        record.ClippedSamples += row.Map.ToCodes(samples, image.Row(row.Row));
    }
}

} // namespace chromaloom
