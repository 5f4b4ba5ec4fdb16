#include "run.h"

#include "carrier.h"
#include "line_decoder.h"

#include <stdexcept>

namespace chromaloom {

namespace {

void MarkBurstWindow(const BurstWindow& burst, std::uint8_t* colourRow) {
    colourRow[3 * std::size_t(burst.BurstStart) + 2] = 255;
    colourRow[3 * std::size_t(burst.BurstMid) + 2] = 255;
}

void Finish(RunObserver& observer) {
    observer.StatusText("");
    observer.Progress(0);
    observer.EnableSave();
    observer.RepaintView();
}

} // namespace

void Colourise(const DecoderSettings& settings, ImagePair& pair, RunObserver& observer, DecodePath path) {
    const SourceImage* source = pair.SourceBitmap.get();
    if (!source) {
        Finish(observer);
        return;
    }
    const std::int32_t lineWidth = source->Width();
    const RunConstants constants = ComputeRunConstants(settings, lineWidth);
    // The height is kept at full width so that images of more than 32767 lines decode.
    const std::int32_t height = source->Height();
    ColourImage* colour = pair.ColourBitmap.get();
    if (height > 6 && lineWidth < MinLineWidth)
        throw std::invalid_argument("Lines of " + std::to_string(lineWidth) + " samples are too narrow to decode");
    if (height > 6 && (!colour || colour->Width() != lineWidth || colour->Height() != height))
        throw std::invalid_argument("The colour image does not match the source image");
    observer.StatusText("Colourising...");

    (void)path;
    ReferenceLineDecoder decoder(constants, settings);
    for (std::int32_t line = 3; line < height - 3; ++line) {
        if (line % 8 != 0)
            observer.Progress(static_cast<int>((100 * std::int64_t{line} - 300) / (height - 6)));
        LineWindow window;
        for (int k = -3; k <= 3; ++k)
            window.rows[k + WindowCentre] = source->Row(line + k);
        std::uint8_t* colourRow = colour->Row(line);
        decoder.DecodeLine(window, colourRow);
        MarkBurstWindow(constants.Burst, colourRow);
    }
    Finish(observer);
}

} // namespace chromaloom
