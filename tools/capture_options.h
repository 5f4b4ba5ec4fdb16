#pragma once

#include "capture_job.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace chromaloom {

// The options that only a capture input takes, as the command line gave them.
struct CaptureArguments {
    std::string Format;
    std::string InputRate;
    std::string Start;
    std::string Count;
    std::string Part;
    std::string OutputFormat;
    std::string ImageFormat;
    bool Full = false;
};

void AddCaptureOptions(CLI::App& app, CaptureArguments& arguments);

// --part K/N, shared with chromaloom-import.
void AddPartOption(CLI::App& app, std::string& part);
// The part "K/N" names; throws CLI::ValidationError when it is malformed or
// given with --start or --count, which count images from the capture's start.
std::optional<CapturePart> ParsePartOption(const CLI::App& app, const std::string& part);

// A capture is named by --format or by its extension, and standard input (-)
// is always one; anything else is read as a BMP.
bool IsCaptureInput(const std::string& path, const CaptureArguments& arguments);

// Throws CLI::ValidationError when standard input (-) is to be read without
// --format: a pipe has no extension to tell its format by.
void RequireFormatForStandardInput(const std::string& input, const std::string& format);

// Throws CLI::ValidationError when a capture-only option was given for BMP inputs.
void RejectCaptureOptions(const CLI::App& app);

// The capture job the arguments describe; throws CLI::ValidationError on misuse.
// `files` are the positional arguments, `outputDir` the folder if one was named.
CaptureJob MakeCaptureJob(const CaptureArguments& arguments, const std::vector<std::string>& files,
                          const std::string& outputDir, VideoSystem system, std::int32_t rate);

} // namespace chromaloom
