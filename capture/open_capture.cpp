/*
 * Turns a path and the user's options into an open reader. The format is settled first, from the
 * option or else the name's extension, and the choice of reader follows from it. Sound files are
 * told apart by their content, so "wav" and "flac" lead to the same place. Failures to settle on a
 * format or a rate are thrown as CaptureError, blaming the setting to change.
 */
#include "open_capture.h"

#include "flac_reader.h"
#include "raw_reader.h"
#include "tbc_reader.h"
#include "wav_reader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace chromaloom {

namespace {

std::string FormatList() {
    std::string list;
    for (const auto& name : CaptureFormats())
        list += (list.empty() ? "" : ", ") + name;
    return list;
}

// WAV or FLAC, whichever the file's first bytes say, whatever its name.
std::unique_ptr<SampleSource> OpenSoundFile(const std::string& path, std::optional<double> rate) {
    // One CaptureFile serves both the test and the reader, so the path is opened only once here,
    // which matters when it is standard input.
    auto file = std::make_unique<CaptureFile>(path);
    if (StartsAsFlac(*file))
        return std::make_unique<FlacReader>(std::move(file), rate);
    return std::make_unique<WavReader>(std::move(file), rate);
}

} // namespace

std::string ExtensionOf(const std::string& path) {
    // Only the last extension counts, and it comes with its dot: "tape.tbc.json" gives ".json",
    // which becomes "json".
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char may hold for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

std::string CaptureFormatFromName(const std::string& path) {
    const std::string extension = ExtensionOf(path);
    const auto& formats = CaptureFormats();
    return std::find(formats.begin(), formats.end(), extension) != formats.end() ? extension : std::string();
}

// The first five names must stay in the order of RawEncoding, since OpenCapture casts a name's
// index here to that enum.
const std::vector<std::string>& CaptureFormats() {
    static const std::vector<std::string> formats = {"u8", "s8", "u16", "s16", "f32", "wav", "flac", "tbc"};
    return formats;
}

std::string FormatOf(const std::string& path, const CaptureOptions& options) {
    if (path == StandardInputName && options.Format.empty())
        throw CaptureError("Standard input has no name to tell its format by; the formats read are " + FormatList(),
                           CaptureSetting::Format, true);
    // Only an extension is lowered; a format given in the options has to match a listed name
    // exactly.
    const std::string format = options.Format.empty() ? ExtensionOf(path) : options.Format;
    const auto& formats = CaptureFormats();
    if (std::find(formats.begin(), formats.end(), format) != formats.end())
        return format;
    if (options.Format.empty())
        throw CaptureError("Cannot tell the format of " + path + " from its name; the formats read are " +
                               FormatList(),
                           CaptureSetting::Format, true);
    // A format was given but is not known, so the error blames the setting without marking it as
    // missing.
    throw CaptureError("Unknown capture format '" + format + "': the formats read are " + FormatList(),
                       CaptureSetting::Format);
}

std::unique_ptr<SampleSource> OpenCapture(const std::string& path, const CaptureOptions& options) {
    const std::string format = FormatOf(path, options);
    if (format == "wav" || format == "flac")
        return OpenSoundFile(path, options.InputRate);
    if (format == "tbc" && path == StandardInputName)
        throw CaptureError("A .tbc capture cannot be read from standard input: its fields are described by the JSON "
                           "sidecar beside the file (NAME.tbc.json), which needs the file's name");
    if (format == "tbc")
        return std::make_unique<TbcReader>(path, options.InputRate);
    // The WAV, FLAC and TBC readers took the rate as an optional above; from here on it is
    // dereferenced, so it must be present.
    if (!options.InputRate)
        throw CaptureError("A raw " + format + " capture does not store its rate" +
                               (path == StandardInputName ? ", and one read from standard input cannot be measured"
                                                          : ""),
                           CaptureSetting::InputRate, true);
    const auto& formats = CaptureFormats();
    // The search always succeeds: FormatOf returns only listed names, and the last three have been
    // dealt with above. "s16" is found at index 3, which is RawEncoding::S16.
    const auto known = std::find(formats.begin(), formats.end(), format);
    return std::make_unique<RawReader>(path, RawEncoding(known - formats.begin()), *options.InputRate);
}

} // namespace chromaloom
