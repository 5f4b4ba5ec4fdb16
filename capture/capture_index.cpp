/*
 * Turns the record of an import into JSON text and back, and guards the folder it is written to.
 * Formatting derives the summary's image totals from the image records themselves, while parsing
 * reads back the stored fields and leaves those derived totals alone. Keys that exist only for
 * some imports, such as the part block or an image's filled mark, are left out when they don't
 * apply, and the parser accepts their absence. The two folder checks write nothing and report a
 * conflict by throwing, so they protect existing files only when called before a run's first
 * output.
 */
#include "capture_index.h"

#include "import_report.h"
#include "output_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace chromaloom {

// Zero-padded to at least six digits: 42 gives 000042.bmp, and 1000000 simply grows to seven
// digits. CheckHoldsNotInput recognises names of this shape, so the two must change together.
std::string ImageFileName(std::int64_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%06lld.bmp", static_cast<long long>(index));
    return name;
}

std::string FormatCaptureIndex(const CaptureIndex& index) {
    using Json = nlohmann::ordered_json;
    // The array is filled first because the same loop gathers the totals in the report, which the
    // summary needs; it is attached last, and since ordered_json keeps insertion order, the
    // summary stands ahead of the image list in the text.
    Json images = Json::array();
    ImportReport report;
    for (const auto& image : index.Images) {
        Json entry = {{"file", image.File},
                      {"index", image.Record.Index},
                      {"parity", image.Record.Parity},
                      {"first_sample", image.Record.FirstSample},
                      {"lines_flywheeled", image.Record.LinesFlywheeled},
                      {"clipped_samples", image.Record.ClippedSamples}};
        // Written only for filled images; ParseCaptureIndex takes a missing key as not filled.
        if (image.Record.Filled) {
            entry["filled"] = true;
            entry["reason"] = FilledReason;
        }
        images.push_back(std::move(entry));
        report.Add(image.Record);
    }
    Json json = {
        {"system", index.System == VideoSystem::Pal ? "pal" : "ntsc"},
        {"rate", index.Rate},
        {"width", index.Width},
        {"height", index.Height},
        {"input", {{"file", index.Input.File}, {"format", index.Input.Format}, {"rate", index.Input.Rate}}},
        {"line_period_samples", index.Summary.LinePeriodSamples},
        {"clock_offset_ppm", index.Summary.ClockOffsetPpm},
        {"levels", {{"sync_tip", index.Summary.Levels.SyncTip}, {"blanking", index.Summary.Levels.Blanking}}},
    };
    // The sums go out as strings rather than JSON numbers, and ParseCaptureIndex hands the same
    // strings to ParseExactSum. A new total has to be added in both places.
    if (index.Part) {
        const ImportTotals& totals = index.Summary.Totals;
        json["part"] = {{"index", index.Part->Index},
                        {"count", index.Part->Count},
                        {"first_sample", index.Part->FirstSample},
                        {"end_sample", index.Part->EndSample},
                        {"levels_stated", index.LevelsStated},
                        {"totals",
                         {{"lines", totals.Lines},
                          {"line_period_sum", ExactSumText(totals.PeriodSum)},
                          {"sync_tip_sum", ExactSumText(totals.SyncTipSum)},
                          {"blanking_sum", ExactSumText(totals.BlankingSum)}}}};
    }
    // A rate of zero or less gives 0 seconds instead of a division by zero; 30,000,000 samples at
    // 15,000,000 Hz give 2.
    json["summary"] = {{"samples_read", index.SamplesRead},
                       {"seconds_read", index.Input.Rate > 0 ? double(index.SamplesRead) / index.Input.Rate : 0.0},
                       {"images", report.Images},
                       {"images_filled", report.ImagesFilled},
                       {"lines_flywheeled", report.LinesFlywheeled},
                       {"samples_clipped", report.SamplesClipped},
                       {"warnings", index.Warnings}};
    json["images"] = std::move(images);
    // File names from the command line may hold any bytes; invalid UTF-8 is
    // replaced rather than refused, since the index only reports them.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace {

// An integer key's value, refused unless it is an integer within T's range
// (a float converted would be undefined beyond it).
template <class T>
T IntegerAt(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = object.at(key);
    // True for signed and unsigned integers alike, but 25.0 is parsed as a float and so refused.
    if (!value.is_number_integer())
        throw std::runtime_error(std::string("\"") + key + "\" is not an integer");
    // The parser stores non-negative integers as unsigned and negative ones as signed, so each is
    // compared in its own type before any narrowing. For a 32-bit T, 3000000000 exceeds 2147483647
    // and is refused instead of wrapping to a negative number.
    if (value.is_number_unsigned() ? value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<T>::max())
                                   : value.get<std::int64_t>() < std::int64_t(std::numeric_limits<T>::min()) ||
                                         value.get<std::int64_t>() > std::int64_t(std::numeric_limits<T>::max()))
        throw std::runtime_error(std::string("\"") + key + "\" is out of range");
    return static_cast<T>(value.is_number_unsigned() ? std::int64_t(value.get<std::uint64_t>())
                                                     : value.get<std::int64_t>());
}

} // namespace

// A missing required key, a wrong type, an out-of-range integer or malformed JSON all throw inside
// the try block, and leave as one runtime_error that names the index and carries the original
// message.
CaptureIndex ParseCaptureIndex(const std::string& text, const std::string& name) {
    using Json = nlohmann::json;
    try {
        const Json json = Json::parse(text);
        CaptureIndex index;
        index.System = json.at("system").get<std::string>() == "ntsc" ? VideoSystem::Ntsc : VideoSystem::Pal;
        index.Rate = IntegerAt<std::int32_t>(json, "rate");
        index.Width = IntegerAt<std::int32_t>(json, "width");
        index.Height = IntegerAt<std::int32_t>(json, "height");
        const Json& input = json.at("input");
        index.Input = {input.at("file").get<std::string>(), input.at("format").get<std::string>(),
                       input.at("rate").get<double>()};
        index.Summary.LinePeriodSamples = json.at("line_period_samples").get<double>();
        index.Summary.ClockOffsetPpm = json.at("clock_offset_ppm").get<double>();
        index.Summary.Levels = {json.at("levels").at("sync_tip").get<double>(),
                                json.at("levels").at("blanking").get<double>()};
        // Without this block, Part stays unset and the totals keep their defaults.
        if (json.contains("part")) {
            const Json& part = json.at("part");
            index.Part = CapturePart{IntegerAt<std::int64_t>(part, "index"), IntegerAt<std::int64_t>(part, "count"),
                                     IntegerAt<std::int64_t>(part, "first_sample"),
                                     IntegerAt<std::int64_t>(part, "end_sample")};
            index.LevelsStated = part.at("levels_stated").get<bool>();
            const Json& totals = part.at("totals");
            index.Summary.Totals.Lines = IntegerAt<std::int64_t>(totals, "lines");
            index.Summary.Totals.PeriodSum = ParseExactSum(totals.at("line_period_sum").get<std::string>());
            index.Summary.Totals.SyncTipSum = ParseExactSum(totals.at("sync_tip_sum").get<std::string>());
            index.Summary.Totals.BlankingSum = ParseExactSum(totals.at("blanking_sum").get<std::string>());
        }
        // Only the sample count and warnings are taken; FormatCaptureIndex works out the other
        // summary values again from the images and the input rate.
        if (json.contains("summary")) {
            const Json& summary = json.at("summary");
            index.SamplesRead = IntegerAt<std::int64_t>(summary, "samples_read");
            index.Warnings = summary.at("warnings").get<std::vector<std::string>>();
        }
        for (const Json& image : json.at("images")) {
            ImageRecord record;
            record.Index = IntegerAt<std::int64_t>(image, "index");
            record.Parity = IntegerAt<int>(image, "parity");
            record.FirstSample = image.at("first_sample").get<double>();
            record.LinesFlywheeled = IntegerAt<std::int64_t>(image, "lines_flywheeled");
            record.ClippedSamples = IntegerAt<std::int64_t>(image, "clipped_samples");
            // The contains test must come first, since at() throws on an absent key.
            record.Filled = image.contains("filled") && image.at("filled").get<bool>();
            index.Images.push_back({image.at("file").get<std::string>(), record});
        }
        return index;
    } catch (const std::exception& e) {
        throw std::runtime_error(name + " is not a capture index this program wrote: " + e.what());
    }
}

// symlink_status looks at the link itself, so even a link whose target is gone counts as an
// existing index.
void CheckHoldsNoIndex(const std::string& folder) {
    const std::filesystem::path index = std::filesystem::path(folder) / "capture.json";
    if (std::filesystem::exists(std::filesystem::symlink_status(index)))
        throw std::runtime_error(folder + " already holds an import (" + index.filename().string() +
                                 "), whose images a new run would replace: choose another folder or remove that one");
}

// Throws only when both conditions hold: the input's name is one a run could write, and its
// directory is the output folder.
void CheckHoldsNotInput(const std::string& folder, const std::string& input) {
    namespace fs = std::filesystem;
    const fs::path path(input);
    const std::string name = path.filename().string();
    const std::string stem = path.stem().string(), extension = path.extension().string();
    // Accepts 000123.bmp and 1000000.png, but not 12345.bmp, whose stem has five digits.
    const bool imageName = stem.size() >= 6 && std::all_of(stem.begin(), stem.end(), [](char c) {
        return c >= '0' && c <= '9';
    }) && (extension == ".bmp" || extension == ".png");
    // With an error code, equivalent returns false instead of throwing when the folder doesn't
    // exist yet, in which case the input can't lie in it. It compares the directories themselves,
    // so different spellings of one path still match. A bare file name has an empty parent, for
    // which "." is used.
    std::error_code ignored;
    if ((imageName || name == "capture.json") && fs::equivalent(path.parent_path().empty() ? "." : path.parent_path(),
                                                                 folder, ignored))
        throw std::runtime_error("the capture " + input + " lies in " + folder +
                                 " under a name the run's output takes there, and would be replaced: "
                                 "choose another folder or rename the capture");
}

// The text is complete before the file is touched, so an exception while formatting leaves the
// path as it was.
void SaveCaptureIndex(const CaptureIndex& index, const std::string& path) {
    const std::string text = FormatCaptureIndex(index);
    WriteWholeFile(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

} // namespace chromaloom
