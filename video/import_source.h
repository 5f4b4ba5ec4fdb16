#pragma once

#include "image_source.h"
#include "import.h"
#include "render_plan.h"

namespace chromaloom {

// The import as the pipeline's source of images.
class ImportSource : public ImageSource {
public:
    ImportSource(SampleSource& samples, const ImportOptions& options);

    // The plan is made on other threads while the import goes on: it takes
    // its samples along.
    bool Next(ImagePlan& plan, ImageRecord& record) override {
        if (!importer_.Next(plan, record))
            return false;
        OwnSamples(plan);
        return true;
    }
    void Render(const ImagePlan& plan, SourceImage& image, ImageRecord& record) const override {
        importer_.Render(plan, image, record);
    }
    double FractionRead() const override;
    Importer& Import() { return importer_; }

private:
    SampleSource& samples_;
    Importer importer_;
};

} // namespace chromaloom
