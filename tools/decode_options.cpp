/*
 * Turns the command line into a DecodeJob in three steps: CLI11 checks each option's text by
 * itself, a second group of checks covers what depends on several options or on the kind of input,
 * and only then are the texts converted into settings. The first input decides between a capture,
 * whose part of the job MakeCaptureJob builds, and BMP files, for which capture options are
 * refused. Both groups of checks report by throwing CLI::ParseError or a type derived from it, so
 * a single handler turns every refusal into a message and status 2.
 */
#include "decode_options.h"

#include "capture_options.h"
#include "number_options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <cstdint>

namespace chromaloom {

namespace {

// Shared by the footer of --help, the run without arguments and the usage errors, so the three
// stay alike.
const char* const UsageLines = "Usage: chromaloom-decode [options] INPUT.bmp OUTPUT.bmp\n"
                               "       chromaloom-decode [options] --output-dir DIR INPUT.bmp...\n";

// Reports no error: text that is not a number, or is too large for 32 bits, gives 0. Call it only
// on text that a validator has already accepted.
std::int32_t ToInt32(const std::string& text) {
    std::int32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

// OutputDir, Verbose and Capture are written into job while the checks are still running, so after
// a return of 2 the job may be partly filled and must not be used.
int ParseDecodeJob(int argc, char** argv, DecodeJob& job) {
    CLI::App app{"Decodes sampled composite video (an 8-bit BMP, one 64 us line per row) into a 24-bit colour BMP,\n"
                 "or a capture into a video or a folder of images.",
                 "chromaloom-decode"};
    app.footer(std::string(UsageLines) +
               "       chromaloom-decode [options] CAPTURE OUTPUT.y4m|OUTPUT.mkv   (- for standard output)\n"
               "       chromaloom-decode [options] --output-dir DIR CAPTURE\n"
               "An output file is written whole or not at all. Exit status: 0 when every file was\n"
               "decoded, 1 when any file failed (the others are still decoded), 2 on a usage error,\n"
               "130 or 143 when interrupted by Ctrl+C or SIGTERM (no partial file is left; a capture's\n"
               "video or images written so far are kept whole).");
    // The version is joined to the name by literal concatenation, so CHROMALOOM_VERSION has to be
    // defined as a quoted string.
    app.set_version_flag("--version", "chromaloom-decode " CHROMALOOM_VERSION, "Print the version and exit");
    const DecoderSettings defaults;
    // Numbers are kept as text so that the validators see exactly what was typed. CLI11 holds
    // references to these locals, which therefore have to live until parse has returned.
    std::string rate = std::to_string(defaults.SampleRate);
    std::string subcarrier = std::to_string(defaults.SubcarrierFreq);
    std::string brightness = std::to_string(defaults.Brightness);
    std::string saturation = std::to_string(defaults.Saturation);
    std::string system = "pal";
    bool reference = false;
    // Empty means not named. The default cannot be set here because it depends on whether the
    // input turns out to be a capture.
    std::string colour;
    std::string separation = "filter";
    std::vector<std::string> files;

    app.add_option("--rate", rate,
                   "Sampling rate of the rows, in Hz (a capture's images: " + RangeText(MinImageRate, MaxImageRate) +
                       ")")
        ->type_name("HZ")
        ->check(IntegerIn(MinSampleRate, MaxSampleRate, " Hz"))
        ->capture_default_str();
    // Its upper end depends on the rate, checked once both are known.
    app.add_option("--subcarrier", subcarrier,
                   "Colour subcarrier frequency, in Hz, below half the sampling rate (NTSC: 3579545)")
        ->type_name("HZ")
        ->check(IntegerIn(MinSubcarrier, MaxSubcarrier(MaxSampleRate), " Hz", "1 Hz to below half the sampling rate"))
        ->capture_default_str();
    // The default is spelled out in the help instead of captured from the variable, because for a
    // capture "pal" is only the fallback.
    app.add_option("--system", system,
                   "Colour system: pal (one field per image) or ntsc (one frame). Default: pal for a BMP;\n"
                   "for a capture, what its vertical intervals show, pal where they show neither")
        ->check(CLI::IsMember({"pal", "ntsc"}));
    app.add_option("--brightness", brightness, "Brightness, 0 to 100")
        ->type_name("N")
        ->check(IntegerIn(0, 100))
        ->capture_default_str();
    app.add_option("--saturation", saturation, "Colour saturation, 0 to 100")
        ->type_name("N")
        ->check(IntegerIn(0, 100))
        ->capture_default_str();
    app.add_option("--output-dir", job.OutputDir, "Decode every INPUT into DIR under its own file name")
        ->type_name("DIR");
    app.add_option("--colour", colour,
                   "exact: the decoder's own arithmetic; standard: a standard signal's true colours\n"
                   "(default: standard for a capture, exact for a BMP)")
        ->check(CLI::IsMember({"exact", "standard"}));
    app.add_option("--separation", separation,
                   "How luma and chroma are told apart in a capture's images: filter (the fixed filter\n"
                   "within one image), line-comb (the lines above and below, as each matches), frame-comb\n"
                   "(the images before, the line comb where the picture moves), transform (blocks across\n"
                   "lines and images, chroma told by its symmetry about the carrier). Default: filter")
        ->check(CLI::IsMember({"filter", "line-comb", "frame-comb", "transform"}));
    app.add_flag("--reference", reference,
                 "Use the literal, unoptimised decoder (same bytes, much slower), to check a result");
    app.add_flag("-v,--verbose", job.Verbose,
                 "Say which decoder decoded each BMP: the reference takes over, about 25 times slower,\n"
                 "where the settings are outside the fast decoder's range");
    CaptureArguments capture;
    AddCaptureOptions(app, capture);
    // Inputs and output arrive in one list; which of them is the output is settled after parsing.
    app.add_option("files", files, "INPUT.bmp OUTPUT.bmp, or with --output-dir one or more INPUT.bmp")->required();

    // Without arguments the short usage is shown, rather than CLI11's complaint about the missing
    // files.
    if (argc <= 1) {
        std::fputs(UsageLines, stderr);
        std::fputs("Run with --help for more information.\n", stderr);
        return 2;
    }
    try {
        app.parse(argc, argv);
        // Below half the rate, where the subcarrier still has two samples a cycle.
        const std::int64_t maxSubcarrier = MaxSubcarrier(ToInt32(rate));
        // The list cannot be empty here, since the option is required and parse would have thrown.
        if (IsCaptureInput(files.front(), capture)) {
            // Its images are never wider than the fast decoder takes, and
            // the options keep every other setting within its range.
            if (job.Verbose)
                throw CLI::ValidationError("--verbose", "applies to BMP inputs only; a capture's images always take "
                                                        "the fast decoder unless --reference is given");
            const bool ntsc = system == "ntsc";
            job.Capture = MakeCaptureJob(capture, files, job.OutputDir, ntsc ? VideoSystem::Ntsc : VideoSystem::Pal,
                                         ToInt32(rate));
            // The count tells a typed "--system pal" from the untouched default, which the value
            // alone cannot.
            job.Capture->SystemGiven = app.count("--system") > 0;
            job.Capture->SubcarrierGiven = app.count("--subcarrier") > 0;
            job.Capture->Part = ParsePartOption(app, capture.Part);
            // This check and the next need the finished capture job, as they look at the output
            // and video format it settled on.
            if (job.Capture->Part && job.Capture->Output == "-")
                throw CLI::ValidationError("--part", "a part is for chromaloom-join: write it into a file");
            if (job.Capture->Part && job.Capture->Video == VideoFormat::Matroska)
                throw CLI::ValidationError("--part", "parts are joined as y4m: write each part into a .y4m file");
        } else {
            RejectCaptureOptions(app);
            // Tests the value, not whether the option was typed, so an explicit "--separation
            // filter" is accepted for a BMP.
            if (separation != "filter")
                throw CLI::ValidationError("--separation", "a BMP is one image and takes the filter only; combs "
                                                           "are for a capture's images");
        }
        // The subcarrier follows the system unless given.
        if (system == "ntsc" && app.count("--subcarrier") == 0)
            subcarrier = "3579545";
        // Runs after the NTSC default has been filled in, so a default is held to the limit as
        // well as a typed value. For example, 3579545 Hz needs a --rate above 7159090.
        if (ToInt32(subcarrier) > maxSubcarrier)
            throw CLI::ValidationError("--subcarrier", subcarrier + " is at or above half the sampling rate; at " +
                                                           rate + " Hz the accepted range is " +
                                                           RangeText(MinSubcarrier, maxSubcarrier) + " Hz");
        // For BMP inputs without a folder, this is what makes reading files[0] and files[1] below
        // valid.
        if (!job.Capture && job.OutputDir.empty() && files.size() != 2)
            throw CLI::ValidationError("files", "expected INPUT.bmp OUTPUT.bmp, or --output-dir DIR INPUT.bmp...");
        // Outputs in the folder keep only the file name, so a/x.bmp and b/x.bmp would both become
        // x.bmp. The set refuses the second before anything is decoded.
        if (!job.OutputDir.empty()) {
            std::set<std::filesystem::path> names;
            for (const auto& file : files)
                if (!names.insert(std::filesystem::path(file).filename()).second)
                    throw CLI::ValidationError("files", "two inputs are named " +
                                                            std::filesystem::path(file).filename().string() +
                                                            "; their outputs in " + job.OutputDir + " would collide");
        }
    } catch (const CLI::ParseError& e) {
        // --help and --version also arrive as exceptions, with exit code 0; app.exit prints their
        // text. Real errors are printed by hand below, to add the usage lines.
        if (e.get_exit_code() == 0)
            return app.exit(e);
        std::fprintf(stderr, "chromaloom-decode: %s\n%sRun with --help for more information.\n", e.what(), UsageLines);
        return 2;
    }

    // The conversions start only after every check has passed, including the replacement of the
    // subcarrier for NTSC.
    job.Settings.SampleRate = ToInt32(rate);
    job.Settings.SubcarrierFreq = ToInt32(subcarrier);
    job.Settings.ColourSystem = system == "ntsc" ? ColourSystemKind::Ntsc : ColourSystemKind::Pal;
    job.Settings.Brightness = ToInt32(brightness);
    job.Settings.Saturation = ToInt32(saturation);
    job.Path = reference ? DecodePath::Reference : DecodePath::Fast;
    // Passed by position: rate, system, subcarrier. An option typed with its default value still
    // counts as given.
    job.Given = {app.count("--rate") > 0, app.count("--system") > 0, app.count("--subcarrier") > 0};
    // A BMP decoded into a BMP keeps the decoder's own bytes; a capture's
    // video and images are for watching.
    if (colour.empty())
        colour = job.Capture ? "standard" : "exact";
    job.Colour = colour == "standard" ? ColourStage::Standard : ColourStage::Exact;
    // The membership check has left four possible names, so the last arm stands for "filter" and
    // not for an unknown one.
    job.Separating = separation == "line-comb"    ? Separation::LineComb
                     : separation == "frame-comb" ? Separation::FrameComb
                     : separation == "transform"  ? Separation::Transform
                                                  : Separation::Filter;
    // Without a folder the first file is the input and the second the output; with one, every file
    // is an input and Output stays as it was.
    if (job.OutputDir.empty()) {
        job.Inputs = {files[0]};
        job.Output = files[1];
    } else {
        job.Inputs = files;
    }
    return -1;
}

} // namespace chromaloom
