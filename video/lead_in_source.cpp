#include "lead_in_source.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

LeadInSource::LeadInSource(CaptureImageSource& run, std::function<std::unique_ptr<CaptureImageSource>()> lead,
                           std::int64_t before, double imageSamples)
    : run_(run), makeLead_(std::move(lead)), before_(before), imageSamples_(imageSamples) {}

std::optional<ImportOptions> LeadInSource::LeadOf(const ImportOptions& run, std::int64_t before, double imageSamples) {
    ImportOptions lead = run;
    if (run.From > 0) {
        // Two image periods more than wanted, for a clock that runs slow.
        const auto samples = static_cast<std::int64_t>(std::ceil(double(before + 2) * imageSamples));
        lead.From = std::max<std::int64_t>(0, run.From - samples);
        lead.To = run.From;
        lead.Start = 0;
        lead.Count = -1;
        return lead;
    }
    if (run.Start > 0) {
        lead.Start = std::max<std::int64_t>(0, run.Start - before);
        lead.Count = run.Start - lead.Start;
        return lead;
    }
    return std::nullopt;
}

// The two imports number their images each from its own start: an image is
// known by where it starts. The lead's images that start half an image period
// or more before the run's first are the ones before it.
bool LeadInSource::Next(ImagePlan& plan, ImageRecord& record) {
    if (!started_) {
        started_ = true;
        holdsFirst_ = run_.Next(firstPlan_, firstRecord_);
        if (!holdsFirst_)
            return false;
        lead_ = makeLead_();
        const double end = firstRecord_.FirstSample - imageSamples_ / 2;
        for (;;) {
            // A plan of its own each time: the import trades the image a plan
            // holds for the one it gives.
            auto& image = leading_.emplace_back();
            if (!lead_->Next(image.first, image.second) || image.second.FirstSample >= end) {
                leading_.pop_back();
                break;
            }
            if (std::int64_t(leading_.size()) > before_)
                leading_.pop_front();
        }
        for (std::size_t i = 0; i < leading_.size(); ++i)
            leading_[i].second.Index = -std::int64_t(leading_.size() - i);
    }
    if (!leading_.empty()) {
        std::swap(plan, leading_.front().first);
        record = leading_.front().second;
        leading_.pop_front();
        return true;
    }
    if (holdsFirst_) {
        holdsFirst_ = false;
        std::swap(plan, firstPlan_);
        record = firstRecord_;
        return true;
    }
    return run_.Next(plan, record);
}

void LeadInSource::Render(ImagePlan& plan, SourceImage& image, ImageRecord& record) const {
    if (IsLeadIn(record))
        lead_->Render(plan, image, record);
    else
        run_.Render(plan, image, record);
}

} // namespace chromaloom
