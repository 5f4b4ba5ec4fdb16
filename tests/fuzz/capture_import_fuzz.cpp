// The capture readers, the measurement of a capture's rate, system and
// sample format, and the import behind them on arbitrary bytes. The first
// byte picks the format, the input rate, whether it is given to the
// measurement, and the system; the rest is the file. For a .tbc, the
// sidecar's text comes first, ended by a zero byte. Any failure must be a
// CaptureError; an image delivered must have the import's size.
#include "import.h"
#include "open_capture.h"
#include "settle_reading.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// One folder for the process, removed at exit.
const fs::path& Folder() {
    static const fs::path folder = [] {
        std::string name = (fs::temp_directory_path() / "chromaloom-fuzz-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr)
            std::abort();
        std::atexit([] { fs::remove_all(Folder()); });
        return fs::path(name);
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace chromaloom;
    if (size < 1)
        return 0;
    const auto& formats = CaptureFormats();
    const std::string format = formats[data[0] % formats.size()];
    // Rates the import takes (5 MHz and up), the lowest ones so that two
    // whole fields fit in the input limit and reach the field and image code.
    static constexpr double Rates[] = {5e6, 8e6, 9e6, 315e6 / 22};
    const double rate = Rates[(data[0] >> 3) % 4];
    ImportOptions options;
    options.System = (data[0] & 0x20) ? VideoSystem::Ntsc : VideoSystem::Pal;
    options.Rate = 1000000;
    const bool rateGiven = (data[0] & 0x40) != 0;
    ++data;
    --size;

    const fs::path path = Folder() / ("capture." + format);
    if (format == "tbc") {
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
        const std::size_t textSize = end ? std::size_t(end - data) : size;
        Write(path.string() + ".json", data, textSize);
        const std::size_t skip = std::min(size, textSize + 1);
        data += skip;
        size -= skip;
    }
    Write(path, data, size);

    // As the tools and the window do first: the rate and system measured,
    // the format held against the bytes.
    try {
        const SettledReading settled =
            SettleReading(path.string(), {format, rateGiven ? std::optional(rate) : std::nullopt}, std::nullopt);
        if (settled.RateMeasured && !(*settled.Reading.InputRate > 0))
            std::abort();
        if (settled.Measurement && !(settled.Measurement->LinePeriodSamples > 0))
            std::abort();
    } catch (const CaptureError& error) {
        if (std::string(error.what()).find("--") != std::string::npos)
            std::abort();
    }

    try {
        const auto source = OpenCapture(path.string(), {format, rate});
        Importer importer(*source, options);
        SourceImage image;
        ImageRecord record;
        for (int images = 0; images < 4 && importer.Next(image, record); ++images)
            if (image.Width() != importer.Width() || image.Height() != importer.Height())
                std::abort();
        for (const ReadWarning& warning : source->TakeWarnings())
            if (warning.Position < 0 || warning.Text.empty())
                std::abort();
    } catch (const CaptureError&) {
    }

    // Damage and early ends on the way to a seek's target: the samples there
    // are the ones reading from the start finds.
    try {
        const auto reading = OpenCapture(path.string(), {format, rate});
        std::vector<float> all, block(4096);
        while (const std::size_t got = reading->Read(block)) {
            all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(got));
            if (all.size() > (1u << 22))
                return 0;
        }
        // A FLAC damaged on the way is not held to this: the decoder's own
        // seek trusts a frame's sample number, where a read from the start may
        // have taken the stretch around it for damage (a known difference).
        if (format == "flac" && !reading->TakeWarnings().empty())
            return 0;
        const auto seeking = OpenCapture(path.string(), {format, rate});
        const std::size_t target = all.size() / 3;
        if (seeking->Seek(std::int64_t(target))) {
            block.resize(seeking->Read(block));
            if (!std::equal(block.begin(), block.end(), all.begin() + std::ptrdiff_t(target),
                            all.begin() + std::ptrdiff_t(std::min(all.size(), target + block.size()))) ||
                block.size() != std::min<std::size_t>(4096, all.size() - target))
                std::abort();
        }
    } catch (const CaptureError&) {
    }
    return 0;
}
