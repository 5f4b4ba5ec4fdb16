#pragma once

#include "image_source.h"
#include "import.h"
#include "render_plan.h"

namespace chromaloom {

// The import as the pipeline's source of images.
class ImportSource : public CaptureImageSource {
public:
    ImportSource(SampleSource& samples, const ImportOptions& options);

    // The plan is made on other threads while the import goes on: it takes
    // its samples along.
    bool Next(ImagePlan& plan, ImageRecord& record) override;
    void Render(ImagePlan& plan, SourceImage& image, ImageRecord& record) const override {
        importer_.Render(plan, image, record);
    }
    double FractionRead() const override;
    ImportSummary Summary() const override { return importer_.Summary(); }
    std::int64_t RangeSamplesRead() const override;
    std::vector<std::string> Warnings() override;
    const Importer& Import() const { return importer_; }

private:
    SampleSource& samples_;
    ImportOptions options_;
    Importer importer_;
    std::vector<ReadWarning> warnings_;
    std::int64_t given_ = 0;
    double lastPosition_ = 0; // of the image given last
    bool exhausted_ = false;  // the input or the range has ended
};

} // namespace chromaloom
