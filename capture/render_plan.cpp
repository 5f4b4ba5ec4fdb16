/*
 * Carries out an image plan whose rows find their input either in the plan's own Samples or in the
 * Held stretch. RenderPlan reads from both; OwnSamples moves every row over to the first kind.
 */
#include "render_plan.h"

#include <vector>

namespace chromaloom {

void RenderPlan(const LineResampler& resampler, std::int32_t width, std::int32_t height, const ImagePlan& plan,
                SourceImage& image, ImageRecord& record) {
    if (image.Width() != width || image.Height() != height)
        image = SourceImage(width, height, Unfilled{}); // every row is written below
    std::vector<float> samples(static_cast<std::size_t>(width));
    for (const PlannedRow& row : plan.Rows) {
        // Held begins at input position HeldFrom, so a row with Origin 1500 and HeldFrom 1000
        // starts 500 samples in. Other rows store their index into Samples directly.
        const std::span<const float> input = row.SamplesAt == PlannedRow::InHeld
                                                 ? plan.Held.subspan(static_cast<std::size_t>(row.Origin - plan.HeldFrom))
                                                 : std::span<const float>(plan.Samples).subspan(row.SamplesAt);
        resampler.Resample(input, row.Origin, row.Origin, row.Start, row.Step, samples);
        record.ClippedSamples += row.Map.ToCodes(samples, image.Row(row.Row));
    }
}

void OwnSamples(ImagePlan& plan) {
    for (PlannedRow& row : plan.Rows) {
        if (row.SamplesAt != PlannedRow::InHeld)
            continue;
        const std::span<const float> input = plan.Held.subspan(static_cast<std::size_t>(row.Origin - plan.HeldFrom),
                                                               static_cast<std::size_t>(row.End - row.Origin));
        // Taken before the insert, while the size is still the index where this row's copy will
        // begin.
        row.SamplesAt = plan.Samples.size();
        plan.Samples.insert(plan.Samples.end(), input.begin(), input.end());
    }
    // Dropped only after the loop, since the copies are read from it.
    plan.Held = {};
}

} // namespace chromaloom
