/*
 * Encodes images in memory, writes them to files in a folder and saves an index of them last.
 * Prepare changes no member, while Write appends to index_, so entries follow the order of the
 * Write calls, and Finish must come after them.
 */
#include "image_sequence_writer.h"

#include "bmp_writer.h"
#include "output_file.h"
#include "png_encoder.h"

#include <filesystem>

namespace chromaloom {

ImageSequenceWriter::ImageSequenceWriter(std::string folder, ImageFormat format, CaptureIndex index,
                                         std::function<void(CaptureIndex&)> complete)
    : folder_(std::move(folder)), format_(format), index_(std::move(index)), complete_(std::move(complete)) {}

void ImageSequenceWriter::Prepare(const ColourImage& image, const ImageRecord&, PreparedImage& prepared) const {
    prepared.File = format_ == ImageFormat::Png ? EncodePng24(image) : EncodeBmp24(image);
}

void ImageSequenceWriter::Write(const PreparedImage& prepared, const ImageRecord& record) {
    std::string name = ImageFileName(record.Index);
    if (format_ == ImageFormat::Png)
        name = std::filesystem::path(name).replace_extension(".png").string();
    WriteWholeFile(PathOf(name), prepared.File);
    // Added after the write returns, so a write that throws leaves no entry.
    index_.Images.push_back({name, record});
}

void ImageSequenceWriter::Finish() {
    // Runs before the save, so that capture.json holds what it adds.
    complete_(index_);
    SaveCaptureIndex(index_, PathOf("capture.json"));
}

std::string ImageSequenceWriter::PathOf(const std::string& name) const {
    return (std::filesystem::path(folder_) / name).string();
}

} // namespace chromaloom
