/*
 * Keeps the picture counts of a capture's segments in a JSON file in the user's cache folder, so
 * that a later run can take them from there. The constructor derives a key from the capture file
 * and the reading options, and loads the counts stored under it. Lookups and additions then work
 * in memory, and saving writes the file only if something was added. A missing or damaged cache
 * file just means starting with no counts.
 */
#include "segment_counts.h"

#include "output_file.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace chromaloom {

namespace {

namespace fs = std::filesystem;

// The first variable that is set and not empty decides. An empty result means there is no place
// for a cache, and the constructor then leaves it off.
fs::path CacheFolder() {
    if (const char* own = std::getenv("CHROMALOOM_CACHE"); own && *own)
        return own;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return fs::path(xdg) / "chromaloom";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".cache" / "chromaloom";
    return {};
}

// A picture's place, its position exactly as a double holds it.
nlohmann::json SlotToJson(const std::optional<ImageSlot>& slot) {
    if (!slot)
        return nullptr;
    char position[40];
    // Hexadecimal notation loses no bits and reads back through strtod: 1.5 becomes 0x1.8p+0. The
    // longest double needs 24 characters, so the buffer is ample.
    std::snprintf(position, sizeof position, "%a", slot->FirstSample);
    return nlohmann::json::array({position, slot->Parity});
}

// Null stands for no picture. Text left over after the number, a position that is not finite, or a
// parity other than 1 or 2 throws, and the constructor then drops the whole file's counts.
std::optional<ImageSlot> SlotFromJson(const nlohmann::json& json) {
    if (json.is_null())
        return std::nullopt;
    const std::string position = json.at(0).get<std::string>();
    char* end = nullptr;
    const double first = std::strtod(position.c_str(), &end);
    const int parity = json.at(1).get<int>();
    if (end == position.c_str() || *end != '\0' || !std::isfinite(first) || (parity != 1 && parity != 2))
        throw std::runtime_error("damaged");
    return ImageSlot{first, parity};
}

nlohmann::json StretchToJson(const StretchImages& images) {
    return {{"images", images.Images}, {"first", SlotToJson(images.First)}, {"last", SlotToJson(images.Last)}};
}

StretchImages StretchFromJson(const nlohmann::json& json) {
    StretchImages images{json.at("images").get<std::int64_t>(), SlotFromJson(json.at("first")),
                         SlotFromJson(json.at("last"))};
    // The first and last picture are either both there or both absent.
    if (images.Images < 0 || images.First.has_value() != images.Last.has_value())
        throw std::runtime_error("damaged");
    return images;
}

} // namespace

SegmentCounts::SegmentCounts(const std::string& capture, const CaptureOptions& reading, const ImportOptions& import) {
    struct stat status {};
    std::error_code error;
    const fs::path absolute = fs::absolute(capture, error);
    const fs::path folder = CacheFolder();
    // Returning here leaves the path empty, which makes Set ignore what it is given and Save do
    // nothing. Only a regular file has the size and change time the key is built on.
    if (error || folder.empty() || ::stat(capture.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    // The leading number changes whenever the import would find other
    // pictures or place them elsewhere, so that counts kept by an older build
    // are not taken.
    key_ = "3|" + absolute.string() + "|" + std::to_string(status.st_size) + "|" + std::to_string(status.st_mtim.tv_sec) +
           "." + std::to_string(status.st_mtim.tv_nsec) + "|" + reading.Format + "|" +
           std::to_string(reading.InputRate.value_or(0)) + "|" +
           (import.System == VideoSystem::Pal ? "pal" : "ntsc") + "|" + std::to_string(import.Rate);
    char name[40];
    // The hash only names the file; the full key stored inside tells whether the counts belong to
    // this capture. The name takes 30 characters and a closing zero.
    std::snprintf(name, sizeof name, "segments-%016zx.json", std::hash<std::string>{}(key_));
    path_ = (folder / name).string();
    // The path is already set, so when no file exists yet, new counts can still be saved there.
    std::ifstream file(path_, std::ios::binary);
    if (!file)
        return;
    try {
        const nlohmann::json json = nlohmann::json::parse(file);
        if (json.at("key").get<std::string>() != key_)
            return; // another capture's, under the same hash
        for (const auto& [segment, entry] : json.at("counts").items())
            counts_[std::stoll(segment)] = StretchFromJson(entry);
    } catch (const std::exception&) {
        counts_.clear(); // damaged: counted afresh
    }
}

std::optional<StretchImages> SegmentCounts::Of(std::int64_t segment) const {
    const auto found = counts_.find(segment);
    if (found == counts_.end())
        return std::nullopt;
    return found->second;
}

void SegmentCounts::Set(std::int64_t segment, const StretchImages& images) {
    // The first count for a segment stands. Setting one that was loaded does not mark a change, so
    // the file is not rewritten for it.
    if (path_.empty() || counts_.contains(segment))
        return;
    counts_[segment] = images;
    changed_ = true;
}

void SegmentCounts::Save() const {
    // Set marks a change only when there is a path, so this also covers a cache that is off.
    if (!changed_)
        return;
    // Loaded counts are written along with the new ones, as the text makes up the whole file.
    nlohmann::json counts = nlohmann::json::object();
    for (const auto& [segment, images] : counts_)
        counts[std::to_string(segment)] = StretchToJson(images);
    // A file path may hold bytes that are not UTF-8, on which dump would throw by default, here
    // outside the try block. They are replaced instead.
    const std::string text = nlohmann::json{{"key", key_}, {"counts", counts}}.dump(
        1, ' ', false, nlohmann::json::error_handler_t::replace);
    try {
        std::error_code error;
        fs::create_directories(fs::path(path_).parent_path(), error);
        WriteWholeFile(path_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    } catch (const std::exception&) {
        // Not kept: the next run counts again.
    }
}

} // namespace chromaloom
