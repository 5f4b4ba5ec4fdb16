// chromaloom-import: turns a capture (a continuous stream of composite-video
// samples) into numbered line-locked 8-bit images and their index,
// capture.json, which is written last, once every image is in place.
#include "capture_index.h"
#include "import.h"
#include "import_options.h"
#include "open_capture.h"
#include "terminal_progress.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace {

using namespace chromaloom;
namespace fs = std::filesystem;

// "INPUT [####   ] 12 images" on stderr while a terminal watches; the bar
// follows the samples read when the capture's length is known.
class ImportProgress {
public:
    ImportProgress(std::string label, std::optional<std::int64_t> length)
        : label_(std::move(label)), length_(length), enabled_(isatty(STDERR_FILENO) == 1) {}
    ~ImportProgress() {
        if (drawn_)
            EraseBar();
    }
    ImportProgress(const ImportProgress&) = delete;
    ImportProgress& operator=(const ImportProgress&) = delete;

    void Update(std::int64_t images, std::int64_t samplesRead) {
        if (!enabled_)
            return;
        const double filled =
            length_ && *length_ > 0 ? std::min(1.0, double(samplesRead) / double(*length_)) : 0.0;
        DrawBar(label_, filled, std::to_string(images) + (images == 1 ? " image" : " images"));
        drawn_ = true;
    }

private:
    std::string label_;
    std::optional<std::int64_t> length_;
    bool enabled_;
    bool drawn_ = false;
};

// Throws with the message the user sees; the images written so far stay, the
// index is not written.
void Import(const ImportJob& job) {
    const auto source = OpenCapture(job.Input, job.Capture);
    ImportOptions options = job.Import;
    if (const auto stated = source->StatedSystem()) {
        if (job.SystemGiven && *stated != options.System)
            throw CaptureError(std::string("the capture's sidecar says it is ") +
                               (*stated == VideoSystem::Pal ? "PAL" : "NTSC") + ", but --system " +
                               (options.System == VideoSystem::Pal ? "pal" : "ntsc") + " was given");
        options.System = *stated;
    }

    const fs::path outDir = job.OutputDir;
    const fs::path indexPath = outDir / "capture.json";
    std::error_code error;
    fs::create_directories(outDir, error);
    if (error)
        throw std::runtime_error("Cannot make the folder " + outDir.string() + ": " + error.message());
    if (!fs::is_directory(outDir))
        throw std::runtime_error(outDir.string() + " is not a folder");
    // A finished import is never overwritten, nor mixed with a new one.
    if (fs::exists(fs::symlink_status(indexPath)))
        throw std::runtime_error(outDir.string() + " already holds an import (" + indexPath.filename().string() +
                                 "): choose another folder or remove that one");

    Importer importer(*source, options);
    CaptureIndex index;
    index.System = options.System;
    index.Rate = options.Rate;
    index.Width = importer.Width();
    index.Height = importer.Height();
    index.Input = {source->FileName(), source->FormatName(), source->Rate()};

    ImportProgress progress(job.Input, source->Length());
    SourceImage image;
    ImageRecord record;
    while (importer.Next(image, record)) {
        const std::string name = ImageFileName(record.Index);
        SaveBmp8(image, (outDir / name).string());
        index.Images.push_back({name, record});
        progress.Update(std::int64_t(index.Images.size()), importer.SamplesRead());
    }
    if (index.Images.empty())
        throw CaptureError(options.Start > 0 ? "the capture ends before image " + std::to_string(options.Start) +
                                                   ": is --start right?"
                                             : "the capture holds no complete picture");
    index.Summary = importer.Summary();
    SaveCaptureIndex(index, indexPath.string());
}

} // namespace

int main(int argc, char** argv) {
    ImportJob job;
    if (const int code = ParseImportJob(argc, argv, job); code >= 0)
        return code;
    try {
        Import(job);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chromaloom-import: %s: %s\n", job.Input.c_str(), e.what());
        return 1;
    }
}
