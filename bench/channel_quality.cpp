// The decoder's separation of luma and colour measured against what the
// composite channel carries (bench/channel_quality.sh runs it whole):
//
//   channel_quality draw pal|ntsc SCENE FRAMES > SOURCE.rgb
//     the scene's frames as the channel carries them, raw 8-bit R'G'B' at
//     the encoder's active size: what the encoder is given;
//   channel_quality measure pal|ntsc SCENE SOURCE.rgb DECODED.y4m [--fit|--levels]
//     one line: Y, Cb and Cr PSNR in dB against the reference; the same with
//     each plane's gain and offset fitted (Y/Cb/Cr), so that a level error
//     common to every mode does not hide the separation's; luma's mean error
//     in 8-bit levels; the false colour (zone plate) and the dots beside
//     vertical colour edges (bars) in 8-bit levels RMS, "-" where the scene
//     has none. With --fit, instead, searches the placement of the encoder's
//     pixels on the video's grid and prints the best found, with each plane's
//     mean error and gain there; with --levels, those at the placement used.
//
// SCENE is still, pan, zoneplate or bars. The video is the decoder's 4:4:4
// y4m of the active picture at 15 MHz.
#include "channel_metrics.h"
#include "channel_reference.h"
#include "channel_scenes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using namespace chromaloom::bench;

constexpr double VideoRate = 15e6;
// Frames at either end left out: the field and frame combs' history fills
// first, and an unpaired field at the end is a frame of its own.
constexpr int SkipFirst = 4, SkipLast = 1;
// Margins no decoder can get right: the picture's first and last microsecond
// of line (the encoder's blanking edges), two lines at the top and bottom of
// each field.
constexpr int MarginColumns = 15, MarginRows = 4;
// The dots' band: this many columns either side of a bar edge.
constexpr int DotColumns = 8;

// Where the encoder's pixels land in the video, measured with --fit on the
// still scene (see bench/README.md).
// The scene's frame as the channel carries it: what the encoder is given.
RgbFrame CarriedFrame(Scene scene, const Raster& raster, std::int32_t frame) {
    return ThroughChannel(DrawFrame(scene, raster, frame), raster, ChannelBands(raster.Pal));
}

// The frames `draw` wrote, read one at a time.
class SourceFile {
public:
    SourceFile(const std::string& path, const Raster& raster)
        : In(path, std::ios::binary), Bytes(static_cast<std::size_t>(raster.Width) * raster.Height * 3), Shape(raster) {
        if (!In)
            throw std::runtime_error("cannot open " + path);
        In.seekg(0, std::ios::end);
        Count = static_cast<int>(static_cast<std::size_t>(In.tellg()) / Bytes);
    }
    int Frames() const { return Count; }
    RgbFrame Frame(int index) {
        if (index < 0 || index >= Count)
            throw std::runtime_error("the source has no frame " + std::to_string(index));
        RgbFrame frame{Shape.Width, Shape.Height, std::vector<std::uint8_t>(Bytes)};
        In.seekg(static_cast<std::streamoff>(Bytes) * index);
        if (!In.read(reinterpret_cast<char*>(frame.Bytes.data()), static_cast<std::streamsize>(Bytes)))
            throw std::runtime_error("cannot read the source's frame " + std::to_string(index));
        return frame;
    }

private:
    std::ifstream In;
    std::size_t Bytes;
    Raster Shape;
    int Count = 0;
};

Placement PlacementOf(bool pal) {
    const Raster raster = EncoderRaster(pal);
    Placement p;
    p.PixelsPerColumn = raster.PixelRate / VideoRate;
    p.FirstPixel = pal ? -33.70 : -7.88;
    p.RowShift = 0;
    return p;
}

bool ReadFrame(std::istream& in, Frame8& frame) {
    std::string line;
    if (!std::getline(in, line))
        return false;
    if (line.rfind("FRAME", 0) != 0)
        throw std::runtime_error("the y4m's frame header is damaged");
    const auto plane = static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height);
    for (auto* p : {&frame.Y, &frame.Cb, &frame.Cr}) {
        p->resize(plane);
        if (!in.read(reinterpret_cast<char*>(p->data()), static_cast<std::streamsize>(plane)))
            throw std::runtime_error("the y4m ends inside a frame");
    }
    return true;
}

std::vector<Frame8> ReadY4m(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::string header;
    std::getline(in, header);
    if (header.rfind("YUV4MPEG2 ", 0) != 0)
        throw std::runtime_error(path + " is not a y4m");
    Frame8 shape;
    bool yuv444 = false;
    std::size_t at = 0;
    while ((at = header.find(' ', at)) != std::string::npos) {
        const std::string field = header.substr(at + 1, header.find(' ', at + 1) - at - 1);
        if (field[0] == 'W')
            shape.Width = std::stoi(field.substr(1));
        if (field[0] == 'H')
            shape.Height = std::stoi(field.substr(1));
        if (field.rfind("C444", 0) == 0)
            yuv444 = true;
        ++at;
    }
    if (!yuv444 || shape.Width <= 0 || shape.Height <= 0)
        throw std::runtime_error(path + " is not 4:4:4 with a size");
    std::vector<Frame8> frames;
    Frame8 frame = shape;
    while (ReadFrame(in, frame))
        frames.push_back(frame);
    return frames;
}

Region PictureRegion(const Raster& raster, const Placement& p, const Frame8& video) {
    const double left = (-0.5 - p.FirstPixel) / p.PixelsPerColumn;
    const double right = (raster.Width - 0.5 - p.FirstPixel) / p.PixelsPerColumn;
    Region r;
    r.Left = std::max(0, static_cast<int>(std::ceil(left)) + MarginColumns);
    r.Right = std::min(video.Width, static_cast<int>(std::floor(right)) - MarginColumns);
    r.Top = std::max(0, -p.RowShift) + MarginRows;
    r.Bottom = std::min(video.Height, raster.Height - p.RowShift) - MarginRows;
    return r;
}

// The decoded frame i shows the encoder's frame i + shift: found for the pan
// on the middle frame; every frame of the other scenes is alike.
int FrameShift(Scene scene, SourceFile& source, const Raster& raster, const Placement& p,
               const std::vector<Frame8>& video) {
    if (scene != Scene::Pan)
        return 0;
    const int middle = static_cast<int>(video.size()) / 2;
    const Region region = PictureRegion(raster, p, video[0]);
    int best = 0;
    double bestError = std::numeric_limits<double>::infinity();
    for (int shift = -3; shift <= 3; ++shift) {
        if (middle + shift < 0 || middle + shift >= source.Frames())
            continue;
        Comparison e;
        e.Add(video[static_cast<std::size_t>(middle)],
              ReferencePlanes(source.Frame(middle + shift), raster, p, video[0].Width, video[0].Height),
              region);
        if (e.Y.MeanSquare() < bestError) {
            bestError = e.Y.MeanSquare();
            best = shift;
        }
    }
    return best;
}

void Measure(bool pal, Scene scene, const std::string& sourcePath, const std::string& path) {
    const Raster raster = EncoderRaster(pal);
    const Placement p = PlacementOf(pal);
    const std::vector<Frame8> video = ReadY4m(path);
    if (static_cast<int>(video.size()) <= SkipFirst + SkipLast)
        throw std::runtime_error(path + " holds too few frames");
    const Region region = PictureRegion(raster, p, video[0]);
    SourceFile source(sourcePath, raster);
    const int shift = FrameShift(scene, source, raster, p, video);
    Comparison error;
    Moments dots;
    FalseColour falseColour;
    Planes still;
    for (int i = SkipFirst; i < static_cast<int>(video.size()) - SkipLast && i + shift < source.Frames(); ++i) {
        const Frame8& frame = video[static_cast<std::size_t>(i)];
        if (scene == Scene::Pan || still.Y.empty())
            still = ReferencePlanes(source.Frame(i + shift), raster, p, frame.Width, frame.Height);
        error.Add(frame, still, region);
        if (scene == Scene::ZonePlate)
            falseColour.Add(frame, region);
        if (scene == Scene::Bars)
            for (double edge : BarEdges(raster)) {
                const auto centre = static_cast<int>(std::lround((edge - 0.5 - p.FirstPixel) / p.PixelsPerColumn));
                dots.Add(frame.Y, still.Y, frame.Width,
                         {centre - DotColumns, centre + DotColumns + 1, region.Top,
                          BarRows(raster) - p.RowShift - MarginRows});
            }
    }
    std::printf("%.2f %.2f %.2f %.2f/%.2f/%.2f %+.2f", Psnr(error.Y.MeanSquare()), Psnr(error.Cb.MeanSquare()),
                Psnr(error.Cr.MeanSquare()), Psnr(error.Y.FittedMeanSquare()), Psnr(error.Cb.FittedMeanSquare()),
                Psnr(error.Cr.FittedMeanSquare()), error.Y.MeanError());
    if (scene == Scene::ZonePlate)
        std::printf(" %.2f", falseColour.Rms());
    else
        std::printf(" -");
    if (scene == Scene::Bars)
        std::printf(" %.2f\n", std::sqrt(dots.MeanSquare()));
    else
        std::printf(" -\n");
}

// Every eighth row of a frame from `first`: the fit works on these.
template <typename Pick> void PickRows(std::int32_t height, int first, Pick pick) {
    for (int row = first; row < height; row += 8)
        pick(row);
}

// The luma error of the picked rows against the reference placed as `p`.
double LumaError(const Frame8& frame, const RgbFrame& source, const Raster& raster, const Placement& p) {
    Moments e;
    e.Add(frame.Y, ReferencePlanes(source, raster, p, frame.Width, frame.Height).Y, frame.Width,
          PictureRegion(raster, p, frame));
    return e.MeanSquare();
}

// Per plane over the region: the mean of decoded minus reference, and the
// decoded picture's gain (the least-squares slope of decoded on reference).
void PrintLevels(const Frame8& decoded, const Planes& reference, const Region& region) {
    Comparison c;
    c.Add(decoded, reference, region);
    for (auto [name, m] : {std::pair{"Y", &c.Y}, {"Cb", &c.Cb}, {"Cr", &c.Cr}})
        std::printf("%s: mean error %+.2f, gain %.4f\n", name, m->MeanError(), m->Gain());
}

// The colour error (Cb and Cr) of the picked rows against the reference placed as `p`.
double ColourError(const Frame8& frame, const RgbFrame& source, const Raster& raster, const Placement& p) {
    Comparison e;
    e.Add(frame, ReferencePlanes(source, raster, p, frame.Width, frame.Height), PictureRegion(raster, p, frame));
    return e.Cb.MeanSquare() + e.Cr.MeanSquare();
}

// Searches the rows' shift and the first pixel's column, on every eighth row:
// steps of a column, then halving the step about the best.
void Fit(bool pal, const std::string& sourcePath, const std::string& path) {
    const Raster raster = EncoderRaster(pal);
    const std::vector<Frame8> video = ReadY4m(path);
    if (static_cast<int>(video.size()) <= SkipFirst + SkipLast)
        throw std::runtime_error(path + " holds too few frames");
    const Frame8& whole = video[static_cast<std::size_t>(SkipFirst)];
    const RgbFrame source = SourceFile(sourcePath, raster).Frame(SkipFirst);
    Placement best = PlacementOf(pal);
    double bestError = std::numeric_limits<double>::infinity();
    RgbFrame bestRows;
    Frame8 frame{whole.Width, 0, {}, {}, {}};
    PickRows(whole.Height, 40, [&](int row) {
        const auto at = static_cast<std::ptrdiff_t>(row) * whole.Width;
        for (auto [to, from] : {std::pair{&frame.Y, &whole.Y}, {&frame.Cb, &whole.Cb}, {&frame.Cr, &whole.Cr}})
            to->insert(to->end(), from->begin() + at, from->begin() + at + whole.Width);
        ++frame.Height;
    });
    Raster rows = raster;
    rows.Height = frame.Height;
    for (int shift = -2; shift <= 2; ++shift) {
        RgbFrame shifted{source.Width, frame.Height, {}};
        PickRows(whole.Height, 40, [&](int row) {
            const auto at = static_cast<std::ptrdiff_t>(row + shift) * source.Width * 3;
            shifted.Bytes.insert(shifted.Bytes.end(), source.Bytes.begin() + at,
                                 source.Bytes.begin() + at + source.Width * 3);
        });
        for (double first = best.FirstPixel - 60; first <= best.FirstPixel + 60; first += best.PixelsPerColumn) {
            Placement p = best;
            p.FirstPixel = first;
            p.RowShift = 0;
            const double e = LumaError(frame, shifted, rows, p);
            if (e < bestError) {
                bestError = e;
                best = p;
                best.RowShift = shift;
                bestRows = shifted;
            }
        }
    }
    for (double step = best.PixelsPerColumn / 2; step > 0.01; step /= 2) {
        const Placement centre = best;
        for (double d : {-step, step}) {
            Placement p = centre;
            p.FirstPixel += d;
            p.RowShift = 0;
            const double e = LumaError(frame, bestRows, rows, p);
            if (e < bestError) {
                bestError = e;
                best.FirstPixel = p.FirstPixel;
            }
        }
    }
    std::printf("first pixel %.3f, row shift %d, luma %.2f dB on every eighth row\n", best.FirstPixel, best.RowShift,
                10 * std::log10(255.0 * 255.0 / bestError));
    // Colour on its own: where it lies best, to tell a delay between colour and luma.
    Placement colour = best;
    colour.RowShift = 0;
    double colourError = ColourError(frame, bestRows, rows, colour);
    for (double step = best.PixelsPerColumn; step > 0.01; step /= 2) {
        const Placement centre = colour;
        for (double d : {-step, step}) {
            Placement p = centre;
            p.FirstPixel += d;
            const double e = ColourError(frame, bestRows, rows, p);
            if (e < colourError) {
                colourError = e;
                colour = p;
            }
        }
    }
    std::printf("colour alone: first pixel %.3f (colour lags luma by %+.1f ns), Cb and Cr %.2f dB\n", colour.FirstPixel,
                (best.FirstPixel - colour.FirstPixel) / raster.PixelRate * 1e9,
                10 * std::log10(255.0 * 255.0 * 2 / colourError));
    PrintLevels(whole, ReferencePlanes(source, raster, best, whole.Width, whole.Height),
                PictureRegion(raster, best, whole));
}

// The levels of one still frame at the placement found.
void Levels(bool pal, const std::string& sourcePath, const std::string& path) {
    const Raster raster = EncoderRaster(pal);
    const std::vector<Frame8> video = ReadY4m(path);
    if (static_cast<int>(video.size()) <= SkipFirst + SkipLast)
        throw std::runtime_error(path + " holds too few frames");
    const Frame8& frame = video[static_cast<std::size_t>(SkipFirst)];
    const Placement p = PlacementOf(pal);
    PrintLevels(frame, ReferencePlanes(SourceFile(sourcePath, raster).Frame(SkipFirst), raster, p, frame.Width, frame.Height),
                PictureRegion(raster, p, frame));
}

void Draw(bool pal, Scene scene, int frames) {
    const Raster raster = EncoderRaster(pal);
    for (int i = 0; i < frames; ++i) {
        const RgbFrame frame = CarriedFrame(scene, raster, i);
        if (std::fwrite(frame.Bytes.data(), 1, frame.Bytes.size(), stdout) != frame.Bytes.size())
            throw std::runtime_error("cannot write standard output");
    }
}

int Usage() {
    std::fprintf(stderr, "usage: channel_quality draw pal|ntsc SCENE FRAMES\n"
                         "       channel_quality measure pal|ntsc SCENE SOURCE.rgb DECODED.y4m [--fit|--levels]\n"
                         "SCENE: still, pan, zoneplate or bars\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        return Usage();
    const std::string command = argv[1], system = argv[2];
    const auto scene = SceneNamed(argv[3]);
    if ((system != "pal" && system != "ntsc") || !scene)
        return Usage();
    const bool pal = system == "pal";
    try {
        if (command == "draw" && argc == 5)
            Draw(pal, *scene, std::stoi(argv[4]));
        else if (command == "measure" && argc == 6)
            Measure(pal, *scene, argv[4], argv[5]);
        else if (command == "measure" && argc == 7 && std::strcmp(argv[6], "--fit") == 0)
            Fit(pal, argv[4], argv[5]);
        else if (command == "measure" && argc == 7 && std::strcmp(argv[6], "--levels") == 0)
            Levels(pal, argv[4], argv[5]);
        else
            return Usage();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "channel_quality: %s\n", e.what());
        return 1;
    }
    return 0;
}
