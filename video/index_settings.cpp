/*
 * Decides how saved images are decoded by merging the settings asked for with the capture.json in
 * their folder. FolderSettings goes through the inputs, has IndexBeside find and parse a folder's
 * index, and passes it to SettingsFromIndex, which fills in what was not given and warns where a
 * given value disagrees. An index that cannot be read, or a merged rate too low for the
 * subcarrier, ends the work with an exception.
 */
#include "index_settings.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace chromaloom {

namespace {

const char* SystemName(ColourSystemKind system) {
    return system == ColourSystemKind::Ntsc ? "NTSC" : "PAL";
}

} // namespace

std::int32_t StandardSubcarrier(ColourSystemKind system) {
    return system == ColourSystemKind::Ntsc ? 3579545 : 4433619;
}

std::optional<CaptureIndex> IndexBeside(const std::string& image, std::string& indexName) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(image).parent_path() / "capture.json";
    indexName = path.string();
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Streaming a buffer that yields no characters sets the fail state, so an empty capture.json
    // throws here too.
    if (!(text << in.rdbuf()))
        throw std::runtime_error("Cannot read " + indexName);
    return ParseCaptureIndex(text.str(), indexName);
}

DecoderSettings SettingsFromIndex(const DecoderSettings& asked, const GivenSettings& given, const CaptureIndex& index,
                                  const std::string& indexName, std::vector<std::string>& warnings) {
    // Starting from a copy lets given values stand; the branches below replace only those not
    // given.
    DecoderSettings settings = asked;
    const ColourSystemKind indexed = index.System == VideoSystem::Ntsc ? ColourSystemKind::Ntsc : ColourSystemKind::Pal;
    if (!given.System)
        settings.ColourSystem = indexed;
    else if (asked.ColourSystem != indexed)
        warnings.push_back(indexName + " says the images are " + SystemName(indexed) + "; they are decoded as " +
                           SystemName(asked.ColourSystem) + ", as --system asks");
    if (!given.Rate)
        settings.SampleRate = index.Rate;
    else if (asked.SampleRate != index.Rate)
        warnings.push_back(indexName + " says the images are sampled at " + std::to_string(index.Rate) +
                           " Hz; they are decoded at " + std::to_string(asked.SampleRate) + " Hz, as --rate asks");
    // The subcarrier follows the system the images are decoded as.
    if (!given.Subcarrier)
        settings.SubcarrierFreq = StandardSubcarrier(settings.ColourSystem);
    else if (asked.SubcarrierFreq != StandardSubcarrier(indexed))
        warnings.push_back(indexName + " says the images are " + SystemName(indexed) + ", whose subcarrier is " +
                           std::to_string(StandardSubcarrier(indexed)) + " Hz; they are decoded with " +
                           std::to_string(asked.SubcarrierFreq) + " Hz, as --subcarrier asks");
    // Tests the merged values, so a given rate or subcarrier can fail too. The subcarrier must
    // stay below half the rate: 4433619 passes at 8867239 Hz, where (8867239 - 1) / 2 is 4433619,
    // and fails at 8867238 Hz.
    if (settings.SampleRate < 1000000 || settings.SubcarrierFreq > (std::int64_t{settings.SampleRate} - 1) / 2)
        throw std::runtime_error(indexName + " gives a sampling rate of " + std::to_string(settings.SampleRate) +
                                 " Hz, at which a subcarrier of " + std::to_string(settings.SubcarrierFreq) +
                                 " Hz cannot be decoded");
    return settings;
}

std::map<std::string, DecoderSettings> FolderSettings(const std::vector<std::string>& inputs,
                                                      const DecoderSettings& asked, const GivenSettings& given,
                                                      std::vector<std::string>& warnings) {
    std::map<std::string, DecoderSettings> settings;
    std::map<std::string, bool> seen;
    for (const std::string& input : inputs) {
        const std::string folder = std::filesystem::path(input).parent_path().string();
        // Marked before the lookup, so a folder is looked up once, with or without a capture.json,
        // and its warnings are not repeated. Folders compare as text: a/1.bmp and ./a/2.bmp count
        // as two.
        if (!seen.emplace(folder, true).second)
            continue;
        std::string indexName;
        if (const auto index = IndexBeside(input, indexName))
            settings.emplace(folder, SettingsFromIndex(asked, given, *index, indexName, warnings));
    }
    return settings;
}

} // namespace chromaloom
