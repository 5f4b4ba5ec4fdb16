#include "import_options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace chromaloom {

namespace {

// Strict decimal integer within [min, max].
CLI::Validator IntegerIn(std::int64_t min, std::int64_t max) {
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

// A capture's rate may have a fraction (28636363.636): plain decimal digits
// with an optional point, within [min, max] Hz.
constexpr double MinInputRate = 1e5;
constexpr double MaxInputRate = 1e10;

CLI::Validator RateIn() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            double value = 0;
            const char* end = text.data() + text.size();
            const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
            if (text.empty() || ec != std::errc() || ptr != end || text.front() == '-')
                return "'" + text + "' is not a rate in Hz (decimal digits, a fraction allowed)";
            if (!(value >= MinInputRate && value <= MaxInputRate))
                return "'" + text + "' Hz is not a capture's rate (100000 to 10000000000)";
            return {};
        },
        "HZ");
}

template <typename T>
T Parsed(const std::string& text) {
    T value{};
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

int ParseImportJob(int argc, char** argv, ImportJob& job) {
    CLI::App app{"Imports a capture of composite video (a continuous stream of samples) as line-locked 8-bit "
                 "images, one PAL field or one NTSC frame each, ready for chromaloom-decode.",
                 "chromaloom-import"};
    std::string formats;
    for (const auto& name : CaptureFormats())
        formats += (formats.empty() ? "" : ", ") + name;
    app.footer("Usage:\n  chromaloom-import [options] INPUT OUTDIR\n"
               "Writes OUTDIR/000000.bmp, 000001.bmp, ... and then OUTDIR/capture.json, which lists them.\n"
               "Formats: " +
               formats +
               ". Exit status: 0 when the capture was imported, 1 when it could\n"
               "not be, 2 on a usage error. A failed import leaves no capture.json.");
    std::string inputRate, rate = std::to_string(job.Import.Rate), start = "0", count, system = "pal";
    app.add_option("--format", job.Capture.Format, "Capture format, when the extension does not say it")
        ->check(CLI::IsMember(CaptureFormats()));
    app.add_option("--input-rate", inputRate,
                   "The capture's sampling rate in Hz; needed for raw files and FLAC's placeholder rates")
        ->type_name("HZ")
        ->check(RateIn());
    app.add_option("--system", system, "pal (one field per image) or ntsc (one frame per image)")
        ->check(CLI::IsMember({"pal", "ntsc"}))
        ->capture_default_str();
    app.add_option("--rate", rate, "The images' sampling rate, in Hz (a row is 64 us)")
        ->type_name("HZ")
        ->check(IntegerIn(1000000, 200000000))
        ->capture_default_str();
    app.add_option("--start", start, "Images to skip at the start of the capture")
        ->type_name("N")
        ->check(IntegerIn(0, INT64_MAX))
        ->capture_default_str();
    app.add_option("--count", count, "Images to write (default: to the end of the capture)")
        ->type_name("N")
        ->check(IntegerIn(1, INT64_MAX));
    app.add_option("input", job.Input, "The capture file")->required();
    app.add_option("outdir", job.OutputDir, "The folder for the images and capture.json (made if missing)")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    if (!inputRate.empty())
        job.Capture.InputRate = Parsed<double>(inputRate);
    job.Import.System = system == "ntsc" ? VideoSystem::Ntsc : VideoSystem::Pal;
    job.SystemGiven = app.count("--system") > 0;
    job.Import.Rate = Parsed<std::int32_t>(rate);
    job.Import.Start = Parsed<std::int64_t>(start);
    job.Import.Count = count.empty() ? -1 : Parsed<std::int64_t>(count);
    return -1;
}

} // namespace chromaloom
