/*
 * Hands on the importer's images and keeps the count, last position and warnings that tell
 * afterwards what the run covered. Next updates these; RangeSamplesRead and Warnings draw on them.
 */
#include "import_source.h"

#include "import_report.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

ImportSource::ImportSource(SampleSource& samples, const ImportOptions& options)
    : samples_(samples), options_(options), importer_(samples, options) {}

bool ImportSource::Next(ImagePlan& plan, ImageRecord& record) {
    const bool more = importer_.Next(plan, record);
    if (more) {
        OwnSamples(plan);
        ++given_;
        lastPosition_ = record.FirstSample;
    } else {
        // With Count at 5, stopping after 3 images means the input or the range ended; stopping
        // after 5 means only that the count was met.
        exhausted_ = options_.Count < 0 || given_ < options_.Count;
    }
    // Also done when no image came, so warnings from the last read are kept.
    for (ReadWarning& warning : samples_.TakeWarnings())
        if (InRange(warning.Position, options_.From, options_.To))
            warnings_.push_back(std::move(warning));
    return more;
}

std::int64_t ImportSource::RangeSamplesRead() const {
    if (!exhausted_)
        return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(lastPosition_)) - options_.From);
    // A negative To sets no end.
    const std::int64_t end = options_.To >= 0 ? std::min(options_.To, importer_.SamplesRead()) : importer_.SamplesRead();
    return std::max<std::int64_t>(0, end - options_.From);
}

std::vector<std::string> ImportSource::Warnings() { return WarningTexts(warnings_); }

double ImportSource::FractionRead() const {
    const auto length = samples_.Length();
    if (!length || *length <= 0)
        return -1;
    return std::clamp(double(importer_.SamplesRead()) / double(*length), 0.0, 1.0);
}

} // namespace chromaloom
