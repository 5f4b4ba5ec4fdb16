#include "run.h"

#include "bmp_reader.h"
#include "run_constants.h"
#include "transform_separation.h"
#include "fast_line_decoder.h"
#include "helper_threads.h"
#include "line_shares.h"
#include "line_decoder.h"
#include "ordered_progress.h"
#include "usable_cores.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

namespace chromaloom {

namespace {

constexpr std::int32_t FirstLine = 3;
// The fewest lines worth a thread of their own.
constexpr std::int32_t LinesPerPart = 32;

void MarkBurstWindow(const BurstWindow& burst, std::uint8_t* colourRow) {
    colourRow[3 * std::size_t(burst.BurstStart) + 2] = 255;
    colourRow[3 * std::size_t(burst.BurstMeasureEnd) + 2] = 255;
}

// The lines a run decodes: 3 to height - 4, of the rows asked for.
struct Lines {
    std::int32_t First, End;
};

Lines LinesToDecode(std::int32_t height, RowRange rows) {
    const std::int32_t first = std::max(FirstLine, rows.First);
    return {first, std::max(first, std::min(height - 3, rows.End))};
}

void DecodeReference(const RunConstants& constants, const DecoderSettings& settings, const SourceImage& source,
                     ColourImage& colour, RunObserver& observer, ColourStage stage, Lines lines) {
    ReferenceLineDecoder decoder(constants, settings, stage);
    const std::int32_t height = source.Height();
    for (std::int32_t line = lines.First; line < lines.End; ++line) {
        LineWindow window;
        for (int k = -3; k <= 3; ++k)
            window.rows[k + WindowCentre] = source.Row(line + k);
        decoder.DecodeLine(window, colour.Row(line));
        MarkBurstWindow(constants.Burst, colour.Row(line));
        observer.LinesDone(line, height);
    }
}

// The images a transform's blocks span, oldest first and the decoded one
// last; the decoded one alone where any of the others is not at hand.
std::vector<const SourceImage*> TransformSpanImages(const SourceImage& source,
                                                    const std::vector<const SourceImage*>& before,
                                                    ColourSystemKind system) {
    const TransformSpan span = TransformImages(system);
    std::vector<const SourceImage*> images;
    for (std::int32_t k = span.Images - 1; k >= 1; --k) {
        const auto back = std::size_t(k * span.Step);
        if (back > before.size() || !before[back - 1])
            return {&source};
        images.push_back(before[back - 1]);
    }
    images.push_back(&source);
    return images;
}

void DecodeCombed(const RunConstants& constants, const DecoderSettings& settings, const SourceImage& source,
                  ColourImage& colour, RunObserver& observer, const RunOptions& options, Lines lines) {
    std::vector<const SourceImage*> before(options.Before.begin(), options.Before.end());
    for (const SourceImage*& image : before)
        if (image && (image->Width() != source.Width() || image->Height() != source.Height()))
            image = nullptr;
    CombLineDecoder decoder(constants, settings, options.Colour, options.Separating);
    TransformSeparator* transform = nullptr;
    if (options.Separating == Separation::Transform) {
        transform = &TransformSeparator::ForThread(settings, source.Width(), source.Height());
        // The chroma kernel reads eight samples either side of the first position demodulated.
        transform->Separate(TransformSpanImages(source, before, settings.ColourSystem), lines.First, lines.End,
                            constants.Burst.BurstEnd - 8);
    }
    for (std::int32_t line = lines.First; line < lines.End; ++line) {
        if (transform)
            decoder.DecodeSeparatedLine(source, line, transform->Chroma2(line), colour.Row(line));
        else
            decoder.DecodeLine(source, before, line, colour.Row(line));
        MarkBurstWindow(constants.Burst, colour.Row(line));
        observer.LinesDone(line, source.Height());
    }
}

// Each thread decodes with its own decoder, taking lines from LineShares;
// threads read only source rows and write only their own colour rows. The
// calling thread decodes too, and after each of its claims reports, in order,
// every line decoded so far by anyone; when no lines are left to take it
// waits for the others and reports the rest.
void DecodeFast(const RunConstants& constants, const DecoderSettings& settings, const SourceImage& source,
                ColourImage& colour, RunObserver& observer, unsigned threads, ColourStage stage, Lines lines) {
    const std::int32_t height = source.Height();
    const unsigned cores = threads ? threads : UsableCores();
    const unsigned parts =
        static_cast<unsigned>(std::clamp<std::int64_t>((lines.End - lines.First) / LinesPerPart, 1, cores));
    LineShares shares(lines.First, lines.End, parts);
    OrderedProgress progress(lines.First, lines.End);

    const auto report = [&](OrderedProgress::Lines ready) {
        for (std::int32_t line = ready.Begin; line < ready.End; ++line)
            observer.LinesDone(line, height);
    };
    const auto decode = [&](unsigned part, bool reporter) {
        FastLineDecoder decoder(constants, settings, stage);
        for (auto range = shares.Take(part); range.Begin < range.End && !progress.Abandoned();
             range = shares.Take(part)) {
            for (std::int32_t line = range.Begin; line < range.End; ++line) {
                decoder.DecodeLine(source, line, colour.Row(line));
                MarkBurstWindow(constants.Burst, colour.Row(line));
            }
            progress.MarkDone(range.Begin, range.End);
            if (reporter)
                report(progress.TakeReady());
        }
    };

    HelperThreads::RunTogether(parts, [&](unsigned part) {
        try {
            decode(part, part == 0);
            if (part == 0)
                while (!progress.AllReported() && !progress.Abandoned())
                    report(progress.WaitReady());
        } catch (...) {
            // The caller's own failure is rethrown by RunTogether; a helper's
            // is kept, and rethrown here once every thread has returned.
            progress.Abandon(part == 0 ? nullptr : std::current_exception());
            if (part == 0)
                throw;
        }
    });
    if (const std::exception_ptr failure = progress.Failure())
        std::rethrow_exception(failure);
}

} // namespace

ColumnRange DecodedColumns(std::int32_t lineWidth) {
    const BurstWindow burst = ComputeBurstWindow(lineWidth);
    return {burst.BurstEnd, std::max(burst.BurstEnd, lineWidth - 8)};
}

RunResult Colourise(const DecoderSettings& settings, ImagePair& pair, RunObserver& observer, RunOptions options) {
    const SourceImage* source = pair.SourceBitmap.get();
    if (!source) {
        observer.RunFinished();
        return {};
    }
    const std::int32_t lineWidth = source->Width();
    const RunConstants constants = ComputeRunConstants(
        settings, lineWidth, options.Path == DecodePath::Fast ? CarrierEvaluation::Fast : CarrierEvaluation::Literal);
    // The height is kept at full width so that images of more than 32767 lines decode.
    const std::int32_t height = source->Height();
    ColourImage* colour = pair.ColourBitmap.get();
    if (height > 6 && lineWidth < MinLineWidth)
        throw std::invalid_argument("Lines of " + std::to_string(lineWidth) + " samples are too narrow to decode");
    if (height > 6 && (!colour || colour->Width() != lineWidth || colour->Height() != height))
        throw std::invalid_argument("The colour image does not match the source image");
    observer.RunStarted();

    RunResult result;
    if (height > 6) {
        const bool fast = FastLineDecoder::Applies(constants, settings);
        const Lines lines = LinesToDecode(height, options.Rows);
        if (lines.First < lines.End && options.Separating != Separation::Filter)
            DecodeCombed(constants, settings, *source, *colour, observer, options, lines);
        else if (lines.First < lines.End && options.Path == DecodePath::Fast && fast)
            DecodeFast(constants, settings, *source, *colour, observer, options.Threads, options.Colour, lines);
        else if (lines.First < lines.End)
            DecodeReference(constants, settings, *source, *colour, observer, options.Colour, lines);
        result.FellBackToReference =
            options.Path == DecodePath::Fast && !fast && options.Separating == Separation::Filter;
    }
    observer.RunFinished();
    return result;
}

} // namespace chromaloom
