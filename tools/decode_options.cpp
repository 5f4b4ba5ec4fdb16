#include "decode_options.h"

#include "capture_options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <filesystem>
#include <set>
#include <cstdint>

namespace chromaloom {

namespace {

// Strict decimal: an optional minus sign and digits, nothing else, within [min, max].
CLI::Validator DecimalIn(std::int64_t min, std::int64_t max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            std::int64_t value = 0;
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value);
            if (text.empty() || ec != std::errc() || ptr != end)
                return "'" + text + "' is not a decimal integer";
            if (value < min || value > max)
                return "'" + text + "' is outside " + std::to_string(min) + " to " + std::to_string(max);
            return {};
        },
        "INT in [" + std::to_string(min) + " - " + std::to_string(max) + "]");
}

std::int32_t ToInt32(const std::string& text) {
    std::int32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

int ParseDecodeJob(int argc, char** argv, DecodeJob& job) {
    CLI::App app{"Decodes sampled composite video (an 8-bit BMP, one 64 us line per row) into a 24-bit colour BMP,\n"
                 "or a capture into a video or a folder of images.",
                 "chromaloom-decode"};
    app.footer("Usage:\n  chromaloom-decode [options] INPUT.bmp OUTPUT.bmp\n"
               "  chromaloom-decode [options] --output-dir DIR INPUT.bmp...\n"
               "  chromaloom-decode [options] CAPTURE OUTPUT.y4m     (- for standard output)\n"
               "  chromaloom-decode [options] --output-dir DIR CAPTURE\n"
               "An output file is written whole or not at all. Exit status: 0 when every file was\n"
               "decoded, 1 when any file failed (the others are still decoded), 2 on a usage error,\n"
               "130 when a capture's decoding was interrupted (what was written so far is kept whole).");
    const DecoderSettings defaults;
    std::string rate = std::to_string(defaults.SampleRate);
    std::string subcarrier = std::to_string(defaults.SubcarrierFreq);
    std::string brightness = std::to_string(defaults.Brightness);
    std::string saturation = std::to_string(defaults.Saturation);
    std::string system = "pal";
    bool reference = false;
    std::string colour = "exact";
    std::vector<std::string> files;

    const auto int32Range = DecimalIn(INT32_MIN, INT32_MAX);
    app.add_option("--rate", rate, "Sampling rate of the rows, in Hz")
        ->type_name("HZ")
        ->check(int32Range)
        ->capture_default_str();
    app.add_option("--subcarrier", subcarrier, "Colour subcarrier frequency, in Hz (NTSC: 3579545)")
        ->type_name("HZ")
        ->check(int32Range)
        ->capture_default_str();
    app.add_option("--system", system, "Colour system: pal (one field per image) or ntsc (one frame)")
        ->check(CLI::IsMember({"pal", "ntsc"}))
        ->capture_default_str();
    app.add_option("--brightness", brightness, "Brightness, 0 to 100")
        ->type_name("N")
        ->check(DecimalIn(0, 100))
        ->capture_default_str();
    app.add_option("--saturation", saturation, "Colour saturation, 0 to 100")
        ->type_name("N")
        ->check(DecimalIn(0, 100))
        ->capture_default_str();
    app.add_option("--output-dir", job.OutputDir, "Decode every INPUT into DIR under its own file name")
        ->type_name("DIR");
    app.add_option("--colour", colour,
                   "exact: the decoder's own arithmetic; standard: a standard signal's true colours")
        ->check(CLI::IsMember({"exact", "standard"}))
        ->capture_default_str();
    app.add_flag("--reference", reference,
                 "Use the literal, unoptimised decoder (same bytes, much slower), to check a result");
    CaptureArguments capture;
    AddCaptureOptions(app, capture);
    app.add_option("files", files, "INPUT.bmp OUTPUT.bmp, or with --output-dir one or more INPUT.bmp")->required();

    try {
        app.parse(argc, argv);
        if (IsCaptureInput(files.front(), capture)) {
            const bool ntsc = system == "ntsc";
            job.Capture = MakeCaptureJob(capture, files, job.OutputDir, ntsc ? VideoSystem::Ntsc : VideoSystem::Pal,
                                         ToInt32(rate));
            // A capture names its system, so the subcarrier follows it unless given.
            if (ntsc && app.count("--subcarrier") == 0)
                subcarrier = "3579545";
        } else {
            RejectCaptureOptions(app);
        }
        if (!job.Capture && job.OutputDir.empty() && files.size() != 2)
            throw CLI::ValidationError("files", "expected INPUT.bmp OUTPUT.bmp, or --output-dir DIR INPUT.bmp...");
        if (!job.OutputDir.empty()) {
            std::set<std::filesystem::path> names;
            for (const auto& file : files)
                if (!names.insert(std::filesystem::path(file).filename()).second)
                    throw CLI::ValidationError("files", "two inputs are named " +
                                                            std::filesystem::path(file).filename().string() +
                                                            "; their outputs in " + job.OutputDir + " would collide");
        }
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    job.Settings.SampleRate = ToInt32(rate);
    job.Settings.SubcarrierFreq = ToInt32(subcarrier);
    job.Settings.ColourSystem = system == "ntsc" ? 'N' : 'P';
    job.Settings.Brightness = ToInt32(brightness);
    job.Settings.Saturation = ToInt32(saturation);
    job.Path = reference ? DecodePath::Reference : DecodePath::Fast;
    job.Colour = colour == "standard" ? ColourStage::Standard : ColourStage::Exact;
    if (job.OutputDir.empty()) {
        job.Inputs = {files[0]};
        job.Output = files[1];
    } else {
        job.Inputs = files;
    }
    return -1;
}

} // namespace chromaloom
