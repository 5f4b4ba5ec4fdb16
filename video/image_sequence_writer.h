#pragma once

#include "capture_index.h"
#include "video_writer.h"

#include <functional>
#include <string>

namespace chromaloom {

enum class ImageFormat { Bmp, Png };

// One colour image per PAL field or NTSC frame, each written whole or not at
// all into a folder as 000000.bmp (or .png), 000001, ... after its index, then
// capture.json listing them. The picture is the decoder's whole image, grey
// margins included, as the window saves it.
class ImageSequenceWriter : public VideoWriter {
public:
    // `index` carries everything but the images and what the import tells
    // at its end, which `complete` adds once the last image is written.
    ImageSequenceWriter(std::string folder, ImageFormat format, CaptureIndex index,
                        std::function<void(CaptureIndex&)> complete);

    void Prepare(const ColourImage& image, const ImageRecord& record, PreparedImage& prepared) const override;
    void Write(const PreparedImage& prepared, const ImageRecord& record) override;
    void Finish() override;

private:
    std::string PathOf(const std::string& name) const;

    std::string folder_;
    ImageFormat format_;
    CaptureIndex index_;
    std::function<void(CaptureIndex&)> complete_;
};

} // namespace chromaloom
