/*
 * Reads the command line of an import into an ImportJob. CLI11 checks each option by itself, then
 * a second block checks rules between options, and last the accepted texts are converted to
 * numbers. Some options write straight into job, so its contents count only when -1 is returned.
 */
#include "import_options.h"

#include "capture_options.h"
#include "number_options.h"

#include <CLI/CLI.hpp>

#include <cstdint>

namespace chromaloom {

int ParseImportJob(int argc, char** argv, ImportJob& job) {
    CLI::App app{"Imports a capture of composite video (a continuous stream of samples) as line-locked 8-bit "
                 "images, one PAL field or one NTSC frame each, ready for chromaloom-decode.",
                 "chromaloom-import"};
    // The list is built from CaptureFormats, which also feeds the check on --format, so the help
    // and the accepted names cannot drift apart.
    std::string formats;
    for (const auto& name : CaptureFormats())
        formats += (formats.empty() ? "" : ", ") + name;
    app.footer("Usage:\n  chromaloom-import [options] INPUT OUTDIR\n"
               "Writes OUTDIR/000000.bmp, 000001.bmp, ... and then OUTDIR/capture.json, which lists them.\n"
               "Formats: " +
               formats +
               ". Exit status: 0 when the capture was imported, 1 when it could\n"
               "not be, 2 on a usage error. A failed import leaves no capture.json.");
    // inputRate and count start empty to mean "not given"; the others start with the text of their
    // default, which is converted like typed text.
    std::string inputRate, rate = std::to_string(job.Import.Rate), start = "0", count, system = "pal";
    app.add_option("--format", job.Capture.Format, "Capture format, when the extension does not say it")
        ->check(CLI::IsMember(CaptureFormats()));
    app.add_option("--input-rate", inputRate,
                   "The capture's sampling rate in Hz; needed for raw files and FLAC's placeholder rates")
        ->type_name("HZ")
        ->check(CaptureRate());
    app.add_option("--system", system,
                   "pal (one field per image) or ntsc (one frame per image). Default: what the capture's\n"
                   "vertical intervals show, pal where they show neither")
        ->check(CLI::IsMember({"pal", "ntsc"}));
    app.add_option("--rate", rate, "The images' sampling rate, in Hz (a row is 64 us)")
        ->type_name("HZ")
        ->check(IntegerIn(MinImageRate, MaxImageRate, " Hz"))
        ->capture_default_str();
    app.add_option("--start", start, "Images to skip at the start of the capture")
        ->type_name("N")
        ->check(IntegerIn(0, INT64_MAX))
        ->capture_default_str();
    // Zero is refused, so a typed count cannot be mistaken for "no limit", which is -1 below.
    app.add_option("--count", count, "Images to write (default: to the end of the capture)")
        ->type_name("N")
        ->check(IntegerIn(1, INT64_MAX));
    std::string part;
    AddPartOption(app, part);
    app.add_flag("--probe", job.Probe,
                 "Print the capture's format, rate, samples and seconds as one JSON object, and import nothing");
    app.add_option("input", job.Input, "The capture file, or - for standard input (with --format)")->required();
    // Not marked as required, because --probe writes no images; the check after parsing demands it
    // for an import.
    app.add_option("outdir", job.OutputDir, "The folder for the images and capture.json (made if missing)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help comes through here with code 0, while CLI11's own error codes are all turned into
        // 2.
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    // These checks throw outside app.parse and so need their own handler. What they throw is
    // reported as a usage error.
    try {
        job.Part = ParsePartOption(app, part);
        RequireFormatForStandardInput(job.Input, job.Capture.Format);
        if (!job.Probe && job.OutputDir.empty())
            throw CLI::ValidationError("outdir", "is required: the folder for the images");
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    // Left untouched when the option is absent, so InputRate keeps the default of CaptureOptions.
    if (!inputRate.empty())
        job.Capture.InputRate = Parsed<double>(inputRate);
    job.Import.System = system == "ntsc" ? VideoSystem::Ntsc : VideoSystem::Pal;
    // Records whether the user chose the system, since "pal" in the variable may be just the
    // default.
    job.SystemGiven = app.count("--system") > 0;
    job.Import.Rate = Parsed<std::int32_t>(rate);
    job.Import.Start = Parsed<std::int64_t>(start);
    // With no --count, -1 stands for writing to the end of the capture.
    job.Import.Count = count.empty() ? -1 : Parsed<std::int64_t>(count);
    return -1;
}

} // namespace chromaloom
