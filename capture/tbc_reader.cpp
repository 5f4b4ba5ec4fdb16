#include "tbc_reader.h"

#include "field_joins.h"
#include "read_warnings.h"
#include "video_timing.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string_view>
#include <utility>

namespace chromaloom {

namespace {

using Json = nlohmann::json;

// Lines last 64 us (PAL) or 63.56 us (NTSC); a sidecar whose width and rate
// make lines far from that describes some other signal, or lies.
constexpr double MinLineSeconds = 56e-6;
constexpr double MaxLineSeconds = 72e-6;
// A field holds 262.5 (NTSC) or 312.5 (PAL) lines; stored fields round that
// up and may carry a few more.
constexpr std::int32_t MinFieldHeight = 200;
constexpr std::int32_t MaxFieldHeight = 400;
constexpr double MinSampleRate = 1e6;
constexpr double MaxSampleRate = 1e9;

[[noreturn]] void Fail(const std::string& message) {
    throw CaptureError(message);
}

const Json& Need(const Json& parameters, const char* key, const std::string& name) {
    const auto found = parameters.find(key);
    if (found == parameters.end())
        Fail(name + " has no videoParameters." + key + ": the sidecar must state it");
    if (!found->is_number())
        Fail(name + ": videoParameters." + key + " is " + found->dump() + ", not a number");
    return *found;
}

std::int32_t NeedCount(const Json& parameters, const char* key, std::int32_t min, std::int32_t max,
                       const std::string& name) {
    const Json& value = Need(parameters, key, name);
    const double number = value.get<double>();
    if (!(number >= min && number <= max) || number != std::floor(number))
        Fail(name + ": videoParameters." + key + " is " + value.dump() + ", not a whole number from " +
             std::to_string(min) + " to " + std::to_string(max));
    return std::int32_t(number);
}

double NeedLevel(const Json& parameters, const char* key, const std::string& name) {
    const Json& value = Need(parameters, key, name);
    const double number = value.get<double>();
    if (!(number >= 0 && number <= 65535))
        Fail(name + ": videoParameters." + key + " is " + value.dump() + ", outside the 16-bit codes 0 to 65535");
    return number;
}

VideoSystem NeedSystem(const Json& parameters, const std::string& name) {
    if (const auto system = parameters.find("system"); system != parameters.end()) {
        if (*system == "PAL")
            return VideoSystem::Pal;
        if (*system == "NTSC")
            return VideoSystem::Ntsc;
        Fail(name + ": videoParameters.system is " + system->dump() + "; only \"PAL\" and \"NTSC\" can be imported");
    }
    if (const auto isPal = parameters.find("isSourcePal"); isPal != parameters.end()) {
        if (!isPal->is_boolean())
            Fail(name + ": videoParameters.isSourcePal is " + isPal->dump() + ", not true or false");
        return isPal->get<bool>() ? VideoSystem::Pal : VideoSystem::Ntsc;
    }
    Fail(name + " has neither videoParameters.system nor videoParameters.isSourcePal: the sidecar must state the "
                "system");
}

} // namespace

TbcLayout ParseTbcSidecar(std::istream& text, const std::string& name) {
    // The parser hands over each field object as it completes; it is counted
    // and dropped at once.
    bool inFields = false;
    bool fieldsSeen = false;
    bool strayField = false;
    std::int64_t fields = 0;
    const auto keep = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::key) {
            inFields = parsed == "fields";
            fieldsSeen = fieldsSeen || inFields;
        } else if (inFields && depth == 2) {
            if (event == Json::parse_event_t::object_end) {
                ++fields;
                return false;
            }
            if (event == Json::parse_event_t::value || event == Json::parse_event_t::array_end)
                strayField = true;
        }
        return true;
    };
    Json sidecar;
    try {
        sidecar = Json::parse(text, keep);
    } catch (const Json::exception& e) {
        Fail(name + " is not valid JSON: " + e.what());
    }
    if (!sidecar.is_object())
        Fail(name + " is not a JSON object");
    const auto parameters = sidecar.find("videoParameters");
    if (parameters == sidecar.end() || !parameters->is_object())
        Fail(name + " has no videoParameters object: the sidecar must state the fields' size, rate and levels");
    if (const auto list = sidecar.find("fields"); !fieldsSeen || list == sidecar.end() || !list->is_array())
        Fail(name + " has no fields array: the sidecar must list the fields stored");
    if (strayField)
        Fail(name + ": fields holds something other than one object per field");

    TbcLayout layout;
    layout.SampleRate = Need(*parameters, "sampleRate", name).get<double>();
    if (!(layout.SampleRate >= MinSampleRate && layout.SampleRate <= MaxSampleRate))
        Fail(name + ": videoParameters.sampleRate is " + (*parameters)["sampleRate"].dump() +
             " Hz, not a video sampling rate (1 MHz to 1 GHz)");
    layout.FieldWidth = NeedCount(*parameters, "fieldWidth", 1, 1 << 20, name);
    layout.FieldHeight = NeedCount(*parameters, "fieldHeight", MinFieldHeight, MaxFieldHeight, name);
    const double lineSeconds = layout.FieldWidth / layout.SampleRate;
    if (lineSeconds < MinLineSeconds || lineSeconds > MaxLineSeconds)
        Fail(name + ": lines of " + std::to_string(layout.FieldWidth) + " samples at " +
             std::to_string(std::llround(layout.SampleRate)) + " Hz would last " + std::to_string(lineSeconds * 1e6) +
             " us; television lines last about 64 us");
    layout.Black16 = NeedLevel(*parameters, "black16bIre", name);
    layout.White16 = NeedLevel(*parameters, "white16bIre", name);
    if (layout.White16 <= layout.Black16)
        Fail(name + ": white16bIre (" + std::to_string(std::llround(layout.White16)) + ") is not above black16bIre (" +
             std::to_string(std::llround(layout.Black16)) + ")");
    layout.System = NeedSystem(*parameters, name);
    layout.Fields = fields;
    return layout;
}

TbcReader::TbcReader(const std::string& path, std::optional<double> rate) : file_(path) {
    const std::string sidecarPath = path + ".json";
    std::ifstream sidecar(sidecarPath);
    if (!sidecar)
        Fail("Cannot open " + sidecarPath + ": a .tbc capture needs its JSON sidecar beside it");
    layout_ = ParseTbcSidecar(sidecar, sidecarPath);
    rate_ = rate.value_or(layout_.SampleRate);

    const std::int64_t fieldSamples = std::int64_t(layout_.FieldWidth) * layout_.FieldHeight;
    if (file_.Size() < 0)
        Fail("Cannot check " + path + " against its sidecar: it is not a regular file");
    if (layout_.Fields == 0)
        Fail(sidecarPath + " lists no fields");
    // Both counts are bounded (fields by the sidecar's size, samples by the
    // checks above), so the products stay far inside 64 bits.
    const std::int64_t listedBytes = 2 * layout_.Fields * fieldSamples;
    if (file_.Size() > listedBytes)
        Fail(sidecarPath + " describes " + std::to_string(layout_.Fields) + " fields of " +
             std::to_string(layout_.FieldWidth) + " x " + std::to_string(layout_.FieldHeight) + " samples (" +
             std::to_string(listedBytes) + " bytes), but " + path + " holds " + std::to_string(file_.Size()) +
             " bytes: the sidecar does not belong to this file");
    // A file cut short gives the whole fields it holds.
    const std::int64_t fieldsHeld = file_.Size() / (2 * fieldSamples);
    if (fieldsHeld == 0)
        Fail(path + " holds " + std::to_string(file_.Size()) + " bytes, not one whole field of the " +
             std::to_string(layout_.Fields) + " its sidecar lists (" + std::to_string(2 * fieldSamples) +
             " bytes each): the file is cut short");
    length_ = fieldsHeld * fieldSamples;
    if (fieldsHeld < layout_.Fields)
        shortBy_ = "holds " + std::to_string(fieldsHeld) + " whole fields of the " + std::to_string(layout_.Fields) +
                   " its sidecar lists (" + std::to_string(file_.Size()) + " of " + std::to_string(listedBytes) +
                   " bytes): the file is cut short";
}

// Reads the next stored field and finds its vertical interval; false at the
// end of the file.
bool TbcReader::LoadField(std::vector<std::uint16_t>& field, std::optional<double>& broad) {
    const std::int64_t fieldSamples = std::int64_t(layout_.FieldWidth) * layout_.FieldHeight;
    if (position_ >= length_)
        return false;
    bytes_.resize(std::size_t(2 * fieldSamples));
    const std::size_t count = file_.Read(bytes_.data(), bytes_.size()) / 2;
    if (std::int64_t(count) < fieldSamples)
        Fail("The file ends after " + std::to_string(position_ + std::int64_t(count)) + " of the " +
             std::to_string(length_) + " samples its sidecar describes: the file is truncated");
    position_ += fieldSamples;
    field.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        field[i] = std::uint16_t(bytes_[2 * i] | (bytes_[2 * i + 1] << 8));
    const SignalLevels levels = *StatedLevels();
    broad = FirstBroadPulse(field, (levels.SyncTip + levels.Blanking) / 2, rate_, TimingOf(layout_.System));
    return true;
}

// Moves on to the next stored field, keeping of it what the one after does
// not repeat; false at the end of the capture.
bool TbcReader::NextField() {
    if (!nextLoaded_ && !LoadField(next_, nextBroad_))
        return false;
    std::swap(field_, next_);
    std::swap(broad_, nextBroad_);
    nextLoaded_ = LoadField(next_, nextBroad_);
    const std::int64_t repeated =
        nextLoaded_ ? RepeatedSamples(std::int64_t(field_.size()), broad_, nextBroad_, rate_, TimingOf(layout_.System))
                    : 0;
    given_ = 0;
    kept_ = field_.size() - std::size_t(repeated);
    return true;
}

std::size_t TbcReader::Read(std::span<float> out) {
    std::size_t written = 0;
    while (written < out.size()) {
        if (given_ == kept_ && !NextField()) {
            if (!shortBy_.empty())
                warnings_.push_back(
                    {delivered_, file_.Name() + " ends at " + SampleAt(delivered_, rate_) + ": it " + shortBy_});
            shortBy_.clear();
            break;
        }
        const std::size_t count = std::min(out.size() - written, kept_ - given_);
        delivered_ += std::int64_t(count);
        for (std::size_t i = 0; i < count; ++i)
            out[written + i] = float(field_[given_ + i]);
        given_ += count;
        written += count;
    }
    return written;
}

std::vector<ReadWarning> TbcReader::TakeWarnings() {
    return std::exchange(warnings_, {});
}

std::optional<SignalLevels> TbcReader::StatedLevels() const {
    // Sync tip lies 0.3 V below blanking against 0.7 V of picture (PAL), or
    // 40 IRE against 100 (NTSC).
    const double picture = layout_.White16 - layout_.Black16;
    const double syncDepth = layout_.System == VideoSystem::Pal ? picture * 0.3 / 0.7 : picture * 0.4;
    return SignalLevels{layout_.Black16 - syncDepth, layout_.Black16};
}

} // namespace chromaloom
