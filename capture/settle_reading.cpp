/*
 * Fills in the sample rate and video system left open in a request by measuring the capture's own
 * samples, and throws a CaptureError where these contradict what was asked or what the file
 * states. SettleReading returns pipes and tbc unmeasured, sends wav and flac straight to Measure,
 * and for other formats runs an encoding check beside it, the two sharing a stop flag. Measure
 * settles the system before the rate, since a line period gives a rate only through that system's
 * line length, and checks the capture's length last. MeasurementText then words what was taken
 * from the measurement.
 */
#include "settle_reading.h"

#include "encoding_fit.h"
#include "field_length.h"
#include "video_timing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>

namespace chromaloom {

namespace {

// The measurement counts samples, not seconds: any rate opens the file.
constexpr double AnyRate = 1e7;

// Each value goes through as a double, so counts are cast and printed with %.0f; values the format
// doesn't use are ignored. Text beyond 255 characters is cut off.
std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

const char* NameOf(VideoSystem system) {
    return system == VideoSystem::Pal ? "PAL" : "NTSC";
}

// Dividing by 2.0 keeps the half line of an interlaced field: 625 lines give 312.5, 525 give
// 262.5.
double FieldLines(VideoSystem system) {
    return TimingOf(system).FrameLines / 2.0;
}

std::string EncodingMismatch(RawEncoding stated, RawEncoding better) {
    const std::string as = EncodingName(stated), fits = EncodingName(better);
    // Flipping the lowest bit pairs neighbouring encodings, 2 with 3 for instance, so this wording
    // depends on the order of RawEncoding's values.
    if ((int(stated) ^ 1) == int(better))
        return "The samples do not look like " + as + ": read as " + as +
               " they wrap from one end of their range to the other where a signal would pass through its "
               "middle, while read as " +
               fits + " they follow a video signal; the capture looks like " + fits;
    return "The samples do not look like " + as + ": read as " + as + " they jump about like noise, while read as " +
           fits + " they follow a video signal; the capture looks like " + fits;
}

// Ends in mid-sentence: the caller appends the rate. A period of 640 samples as 64 us PAL lines,
// for example, makes 10 MHz.
std::string LineText(const CaptureMeasurement& measurement, VideoSystem system) {
    return Format("its line syncs lie %.2f samples apart, which as ", measurement.LinePeriodSamples) +
           NameOf(system) + Format(" lines (%.3f us) make ", TimingOf(system).LineSeconds * 1e6);
}

// What the capture's samples measure, held against what was asked: the
// part of SettleReading after the sample format is known.
SettledReading Measure(const std::string& path, const CaptureOptions& asked, std::optional<VideoSystem> system,
                       const std::atomic<bool>* stop) {
    SettledReading settled;
    settled.Reading = asked;
    settled.System = system;
    // A fresh reader, at any rate where none is known yet.
    std::unique_ptr<SampleSource> source;
    std::optional<CaptureError> unknownRate;
    try {
        source = OpenCapture(path, asked);
    } catch (const CaptureError& error) {
        // Only a rate that is missing can be made up for by measuring; any other failure to open
        // goes to the caller unchanged.
        if (error.Blamed() != CaptureSetting::InputRate || !error.Missing())
            throw;
        unknownRate = error;
        CaptureOptions any = asked;
        any.InputRate = AnyRate;
        source = OpenCapture(path, any);
    }
    // Without a stated length, both checks for a capture that is too short are passed over.
    const std::optional<std::int64_t> length = source->Length();
    settled.Measurement = MeasureCapture(*source, stop);
    // A line period no video capture's rate could give is no measurement.
    if (settled.Measurement) {
        const double period = settled.Measurement->LinePeriodSamples;
        // The bounds pair the shorter NTSC line with the lowest rate and the longer PAL line with
        // the highest, so they hold for either system. Written as a negated range, the test also
        // rejects a period that is not a number.
        if (!(period >= MinInputRate * NtscTiming.LineSeconds && period <= MaxInputRate * PalTiming.LineSeconds))
            settled.Measurement.reset();
    }
    const auto& measurement = settled.Measurement;

    if (measurement && measurement->System) {
        if (system && *system != *measurement->System)
            throw CaptureError(std::string(NameOf(*system)) + " was asked for, but the capture's vertical intervals" +
                                   Format(" lie %.1f lines apart, as ", FieldLines(*measurement->System)) +
                                   NameOf(*measurement->System) + " fields do",
                               CaptureSetting::System);
        if (!system) {
            settled.System = measurement->System;
            settled.SystemMeasured = true;
        }
    }
    if (measurement && settled.System) {
        settled.MeasuredRate = MeasuredRate(*measurement, *settled.System);
        settled.Common = NearestCommonRate(settled.MeasuredRate);
        // A common rate near the measured one is preferred, as it is free of the measurement's
        // small error; otherwise the measured rate stands as it is.
        const double rate = settled.Common ? settled.Common->Hz : settled.MeasuredRate;
        if (unknownRate) {
            // The reading's rate is set only where none was known. A known rate that agrees with
            // the samples is left as it was, even if the measurement differs slightly.
            settled.Reading.InputRate = rate;
            settled.RateMeasured = true;
        } else if (std::abs(source->Rate() / settled.MeasuredRate - 1) >= RateAgreement) {
            const std::string known = asked.InputRate ? "The capture is to be read at " + RateText(source->Rate())
                                                      : "The file's header gives a rate of " + RateText(source->Rate());
            throw CaptureError(known + ", but " + LineText(*measurement, *settled.System) + RateText(rate) +
                                   (settled.Common ? std::string(", ") + settled.Common->Name : std::string()) +
                                   Format(": the two rates differ by %.1f %%",
                                          std::abs(source->Rate() / rate - 1) * 100),
                               CaptureSetting::InputRate);
        }
    }

    // Without both a line period and a system no rate could be worked out, and AnyRate must not
    // leave here as if it were one.
    if (unknownRate && !settled.RateMeasured) {
        // Too short to hold one field at the lowest rate: no rate would do.
        const double fewest = FieldSamples(MinInputRate, VideoSystem::Ntsc);
        if (length && double(*length) < fewest)
            throw CaptureError(Format("The capture holds %.0f samples, fewer than one field takes at any rate a video "
                                      "capture runs at (%.0f, an NTSC field at %g MHz)",
                                      double(*length), fewest, MinInputRate / 1e6),
                               CaptureSetting::InputRate, true);
        throw CaptureError(std::string(unknownRate->what()) + "; nor do its samples tell it: no regular line sync was " +
                               "found in them",
                           CaptureSetting::InputRate, true);
    }
    // With a measured rate the source still runs at AnyRate, so its own rate counts only when it
    // was known from the start. A system still open is taken as PAL here.
    if (length)
        if (auto shortOne = TooShortForField(*length, settled.RateMeasured ? *settled.Reading.InputRate : source->Rate(),
                                             settled.System.value_or(VideoSystem::Pal)))
            throw *shortOne;
    return settled;
}

} // namespace

SettledReading SettleReading(const std::string& path, const CaptureOptions& asked, std::optional<VideoSystem> system) {
    SettledReading settled;
    settled.Reading = asked;
    settled.System = system;
    // A pipe (standard input, or a named one) is read once, by the import:
    // nothing is measured ahead of it.
    std::error_code notAFile;
    // The error code keeps a failed lookup from throwing: a path that can't be examined counts as
    // no regular file and comes back unmeasured.
    if (path == StandardInputName || !std::filesystem::is_regular_file(path, notAFile))
        return settled;
    const std::string format = FormatOf(path, asked);
    if (format == "tbc")
        return settled;
    const auto& formats = CaptureFormats();
    // The format's place in the list serves as the encoding's value, so the list and RawEncoding
    // must keep the same order. For wav and flac the result goes unused.
    const auto encoding = RawEncoding(std::find(formats.begin(), formats.end(), format) - formats.begin());
    const bool raw = format != "wav" && format != "flac";
    if (!raw)
        return Measure(path, asked, system, nullptr);
    // The sample format is checked on a thread of its own while the capture
    // is measured: both only read it. A format that does not fit stops the
    // measurement, and its error (or any failure of the check) comes first.
    std::atomic<bool> stop = false;
    // The task refers to `stop`, which is declared first and so outlives the future; the future's
    // destructor waits for the task.
    auto check = std::async(std::launch::async, [&] {
        try {
            const auto better = BetterEncoding(path, encoding);
            stop = better.has_value();
            return better;
        } catch (...) {
            stop = true;
            throw;
        }
    });
    std::optional<SettledReading> measured;
    std::exception_ptr failure;
    try {
        measured = Measure(path, asked, system, &stop);
    } catch (...) {
        // Held back rather than thrown on, because samples read in the wrong format can make the
        // measurement fail for a misleading reason.
        failure = std::current_exception();
    }
    // Waits for the check to finish and rethrows whatever it threw, before the measurement's
    // outcome is looked at.
    if (const auto better = check.get())
        throw CaptureError(EncodingMismatch(encoding, *better), CaptureSetting::Format);
    if (failure)
        std::rethrow_exception(failure);
    // Always filled here: Measure either returned a value or left a failure, which has been
    // rethrown.
    return *measured;
}

std::string MeasurementText(const SettledReading& settled) {
    // A measurement that merely confirmed the known rate and system gives no text.
    if (!settled.Measurement || (!settled.RateMeasured && !settled.SystemMeasured))
        return {};
    const CaptureMeasurement& measurement = *settled.Measurement;
    std::string text = "measured ";
    if (settled.RateMeasured) {
        text += RateText(*settled.Reading.InputRate);
        if (settled.Common)
            text += std::string(", ") + settled.Common->Name +
                    Format(" (its %.0f line syncs give ", double(measurement.Lines)) +
                    RateText(std::round(settled.MeasuredRate)) +
                    Format(" +/- %.2g ppm)", measurement.LinePeriodPpm);
        else
            text += Format(" (from its %.0f line syncs, +/- %.2g ppm; no common rate lies within 100 ppm)",
                           double(measurement.Lines), measurement.LinePeriodPpm);
    }
    if (settled.SystemMeasured)
        text += std::string(settled.RateMeasured ? ", and " : "") + NameOf(*settled.System) +
                Format(" (vertical intervals %.1f lines apart)", FieldLines(*settled.System));
    return text;
}

} // namespace chromaloom
