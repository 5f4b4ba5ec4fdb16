#pragma once

#include "image_source.h"
#include "import.h"

namespace chromaloom {

// The import as the pipeline's source of images.
class ImportSource : public ImageSource {
public:
    ImportSource(SampleSource& samples, const ImportOptions& options);

    bool Next(ImagePlan& plan, ImageRecord& record) override { return importer_.Next(plan, record); }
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
