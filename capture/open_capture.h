#pragma once

#include "sample_source.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace chromaloom {

struct CaptureOptions {
    // "u8", "s8", "u16", "s16", "f32", "wav", "flac" or "tbc"; empty to go by the extension.
    std::string Format;
    // Input samples per second; needed for raw files and placeholder header rates.
    std::optional<double> InputRate;
};

// The input rates a capture is imported at, in Hz: a line of video needs some
// hundreds of samples.
inline constexpr double MinInputRate = 5e6;
inline constexpr double MaxInputRate = 1e9;

// The format names OpenCapture knows, in the order a help text lists them.
const std::vector<std::string>& CaptureFormats();

// A file name's extension without its dot, in lower case; empty when it has none.
std::string ExtensionOf(const std::string& path);

// The capture format a file's name says, or empty when its extension names none.
std::string CaptureFormatFromName(const std::string& path);

// The format a capture is read in: the one given, else the one its name's
// extension says. Throws CaptureError, blaming the format, when neither
// names a known one.
std::string FormatOf(const std::string& path, const CaptureOptions& options);

// Opens a capture with the reader its format needs. Throws CaptureError when
// the format is unknown, the rate is missing, or the file cannot be read.
std::unique_ptr<SampleSource> OpenCapture(const std::string& path, const CaptureOptions& options);

} // namespace chromaloom
