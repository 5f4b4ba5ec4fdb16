#include "capture_index.h"

#include "output_file.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace chromaloom {

std::string ImageFileName(std::int64_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%06lld.bmp", static_cast<long long>(index));
    return name;
}

std::string FormatCaptureIndex(const CaptureIndex& index) {
    using Json = nlohmann::ordered_json;
    Json images = Json::array();
    for (const auto& image : index.Images)
        images.push_back({{"file", image.File},
                          {"index", image.Record.Index},
                          {"parity", image.Record.Parity},
                          {"first_sample", image.Record.FirstSample},
                          {"lines_flywheeled", image.Record.LinesFlywheeled},
                          {"clipped_samples", image.Record.ClippedSamples}});
    const Json json = {
        {"system", index.System == VideoSystem::Pal ? "pal" : "ntsc"},
        {"rate", index.Rate},
        {"width", index.Width},
        {"height", index.Height},
        {"input", {{"file", index.Input.File}, {"format", index.Input.Format}, {"rate", index.Input.Rate}}},
        {"line_period_samples", index.Summary.LinePeriodSamples},
        {"clock_offset_ppm", index.Summary.ClockOffsetPpm},
        {"levels", {{"sync_tip", index.Summary.Levels.SyncTip}, {"blanking", index.Summary.Levels.Blanking}}},
        {"images", images},
    };
    // File names from the command line may hold any bytes; invalid UTF-8 is
    // replaced rather than refused, since the index only reports them.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void SaveCaptureIndex(const CaptureIndex& index, const std::string& path) {
    const std::string text = FormatCaptureIndex(index);
    WriteWholeFile(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

} // namespace chromaloom
