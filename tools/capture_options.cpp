/*
 * Declares the options a capture takes and turns their texts into a CaptureJob. The option checks
 * run while the command line is parsed; rules that involve several options, or the files, are
 * tested afterwards and throw CLI::ValidationError. An empty text means the option was not given,
 * which leaves the job's own default in place.
 */
#include "capture_options.h"

#include "number_options.h"

namespace chromaloom {

namespace {

// Must name each option that AddCaptureOptions registers: one left out here would be accepted for
// a BMP and do nothing.
const char* const CaptureOnly[] = {"--format", "--input-rate", "--start", "--count", "--part",
                                   "--output-format", "--image-format", "--full"};

} // namespace

void AddCaptureOptions(CLI::App& app, CaptureArguments& arguments) {
    std::string formats;
    // Joins the names with bars for the help text, without one before the first name.
    for (const std::string& format : CaptureFormats())
        formats += (formats.empty() ? "" : "|") + format;
    app.add_option("--format", arguments.Format, "Capture format (default: from the extension)")
        ->type_name(formats)
        ->check(CLI::IsMember(CaptureFormats()));
    app.add_option("--input-rate", arguments.InputRate,
                   "Capture's sampling rate, in Hz (raw captures, and WAV or FLAC with a placeholder rate)")
        ->type_name("HZ")
        ->check(CaptureRate());
    // Skipping 0 images is allowed, but --count starts at 1, so a request for no images is refused
    // while parsing.
    app.add_option("--start", arguments.Start, "Capture: images to skip")->type_name("N")->check(IntegerIn(0, INT64_MAX));
    app.add_option("--count", arguments.Count, "Capture: images to decode (default all)")
        ->type_name("N")
        ->check(IntegerIn(1, INT64_MAX));
    AddPartOption(app, arguments.Part);
    app.add_option("--output-format", arguments.OutputFormat,
                   "Capture: the output's kind, whatever its name (mkv: FFV1 in Matroska)")
        ->check(CLI::IsMember({"y4m", "mkv"}));
    app.add_option("--image-format", arguments.ImageFormat, "Capture with --output-dir: the images' kind (default bmp)")
        ->check(CLI::IsMember({"bmp", "png"}));
    app.add_flag("--full", arguments.Full, "Capture to video: whole rows and all lines, not the active picture");
}

// Has no check of its own: ParsePartOption tests the text later, together with the options it
// can't be combined with.
void AddPartOption(CLI::App& app, std::string& part) {
    app.add_option("--part", part,
                   "Capture: only the K-th of N parts (cut by input position), for chromaloom-join to put together")
        ->type_name("K/N");
}

std::optional<CapturePart> ParsePartOption(const CLI::App& app, const std::string& part) {
    // Asks whether the option was given, not whether its text is empty, so an empty value is still
    // parsed instead of passing for no part.
    if (app.count("--part") == 0)
        return std::nullopt;
    const auto parsed = ParsePartText(part);
    if (!parsed)
        throw CLI::ValidationError("--part", "expected K/N with 1 <= K <= N, such as 2/4; got " + part);
    // Both options must be registered on this app as well, since CLI11 throws when asked to count
    // an unknown name.
    for (const char* counted : {"--start", "--count"})
        if (app.count(counted) > 0)
            throw CLI::ValidationError("--part", std::string("cannot be given with ") + counted +
                                                     ", which counts images from the capture's start");
    return parsed;
}

bool IsCaptureInput(const std::string& path, const CaptureArguments& arguments) {
    // Standard input is read only as a capture, whose format must be given.
    if (!arguments.Format.empty() || path == "-")
        return true;
    return !CaptureFormatFromName(path).empty();
}

void RequireFormatForStandardInput(const std::string& input, const std::string& format) {
    if (input == "-" && format.empty())
        throw CLI::ValidationError("--format", "is needed to read a capture from standard input (-), which has no "
                                               "name to tell its format by");
}

// Works only on an app that went through AddCaptureOptions, because counting an unregistered
// option throws an error of its own.
void RejectCaptureOptions(const CLI::App& app) {
    for (const char* name : CaptureOnly)
        if (app.count(name) > 0)
            throw CLI::ValidationError(name, "applies to a capture input only, not to a BMP");
}

// Leaves --part aside, which ParsePartOption handles. The number of files is checked first, since
// files[0] and files[1] are read without further tests.
CaptureJob MakeCaptureJob(const CaptureArguments& arguments, const std::vector<std::string>& files,
                          const std::string& outputDir, VideoSystem system, std::int32_t rate) {
    CaptureJob job;
    if (outputDir.empty() && files.size() != 2)
        throw CLI::ValidationError("files", "expected CAPTURE OUTPUT.y4m (or - for standard output)");
    if (!outputDir.empty() && files.size() != 1)
        throw CLI::ValidationError("files", "expected --output-dir DIR with one CAPTURE");
    if (rate < MinImageRate || rate > MaxImageRate)
        throw CLI::ValidationError("--rate", std::to_string(rate) +
                                                 " is outside the accepted range for a capture's images, " +
                                                 RangeText(MinImageRate, MaxImageRate) + " Hz");
    job.Input = files[0];
    RequireFormatForStandardInput(job.Input, arguments.Format);
    job.Reading.Format = arguments.Format;
    // The text passed its check during parsing, so it is converted here without another test.
    if (!arguments.InputRate.empty())
        job.Reading.InputRate = Parsed<double>(arguments.InputRate);
    job.Import.System = system;
    job.Import.Rate = rate;
    if (!arguments.Start.empty())
        job.Import.Start = Parsed<std::int64_t>(arguments.Start);
    if (!arguments.Count.empty())
        job.Import.Count = Parsed<std::int64_t>(arguments.Count);
    job.Full = arguments.Full;

    // A folder of images is settled completely in this branch and returns; the code after it deals
    // with video alone.
    if (!outputDir.empty()) {
        if (!arguments.OutputFormat.empty())
            throw CLI::ValidationError("--output-format", "a folder of images takes --image-format bmp|png");
        job.ToImages = true;
        // Only bmp, png or nothing can arrive here, and nothing means BMP.
        job.Images = arguments.ImageFormat == "png" ? ImageFormat::Png : ImageFormat::Bmp;
        job.Output = outputDir;
        if (job.Full)
            throw CLI::ValidationError("--full", "images are always whole; --full applies to a video");
        return job;
    }
    if (!arguments.ImageFormat.empty())
        throw CLI::ValidationError("--image-format", "applies with --output-dir only");
    job.Output = files[1];
    // A format given explicitly wins over the name: out.y4m with --output-format mkv is written as
    // Matroska.
    const std::string format = arguments.OutputFormat.empty() ? ExtensionOf(job.Output) : arguments.OutputFormat;
    // Standard output has no extension to judge, so it is let through and becomes Y4M unless mkv
    // was asked for.
    if (job.Output != "-" && format != "y4m" && format != "mkv")
        throw CLI::ValidationError("files", "cannot tell a video format from the name " + job.Output +
                                                ": name it .y4m or .mkv, give --output-format y4m|mkv, or use "
                                                "--output-dir");
    job.Video = format == "mkv" ? VideoFormat::Matroska : VideoFormat::Y4m;
    return job;
}

} // namespace chromaloom
