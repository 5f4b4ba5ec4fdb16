#include "channel_scenes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace chromaloom::bench {

namespace {

// Colour as luma and the two colour differences B'-Y' and R'-Y', 0 to 1 for luma.
struct Yuv {
    double Y = 0, U = 0, V = 0;
};

Yuv Mix(const Yuv& a, const Yuv& b, double w) {
    return {a.Y + (b.Y - a.Y) * w, a.U + (b.U - a.U) * w, a.V + (b.V - a.V) * w};
}

Yuv FromRgb(double r, double g, double b) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return {y, b - y, r - y};
}

double SmoothStep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// Value noise: random values on the integer lattice, joined by quintic fades;
// -1 to 1.
double Lattice(std::int64_t x, std::int64_t y, std::uint32_t seed) {
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ seed * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<double>(h >> 11) / static_cast<double>(1ull << 52) - 1;
}

double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

double ValueNoise(double x, double y, std::uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
    const double u = Fade(x - fx), v = Fade(y - fy);
    const double top = Lattice(ix, iy, seed) + (Lattice(ix + 1, iy, seed) - Lattice(ix, iy, seed)) * u;
    const double bottom = Lattice(ix, iy + 1, seed) + (Lattice(ix + 1, iy + 1, seed) - Lattice(ix, iy + 1, seed)) * u;
    return top + (bottom - top) * v;
}

// Octaves of value noise, each twice as fine and `keep` times as strong as
// the last, from a period of `period` units.
double Fractal(double x, double y, double period, int octaves, double keep, std::uint32_t seed) {
    double sum = 0, amplitude = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * ValueNoise(x / period, y / period, seed + static_cast<std::uint32_t>(o));
        norm += amplitude;
        amplitude *= keep;
        period /= 2;
    }
    return sum / norm;
}

// Flowers over the foreground, below `top`: at most one in each cell of a
// square grid, jittered, of random hue, size and brightness, fewer and
// smaller towards the top.
Yuv Flowers(double x, double y, double top, double height, Yuv colour) {
    constexpr double cell = 14;
    const auto cx = static_cast<std::int64_t>(std::floor(x / cell)), cy = static_cast<std::int64_t>(std::floor(y / cell));
    for (std::int64_t j = cy - 1; j <= cy + 1; ++j)
        for (std::int64_t i = cx - 1; i <= cx + 1; ++i) {
            const double fx = (i + 0.5 + 0.4 * Lattice(i, j, 72)) * cell, fy = (j + 0.5 + 0.4 * Lattice(i, j, 73)) * cell;
            const double near = (fy - top) / (height - top);
            if (near < 0 || Lattice(i, j, 71) > 1.5 * near - 0.7)
                continue;
            const double radius = (2 + 2 * near) * (1 + 0.4 * Lattice(i, j, 74));
            const double inside = SmoothStep((radius - std::hypot(x - fx, y - fy)) / 1.2 + 0.5);
            if (inside <= 0)
                continue;
            const double hue = std::numbers::pi * Lattice(i, j, 75), saturation = 0.17 + 0.06 * Lattice(i, j, 76);
            colour = Mix(colour, Yuv{0.62 + 0.15 * Lattice(i, j, 77), saturation * std::cos(hue), saturation * std::sin(hue)},
                         inside);
        }
    return colour;
}

struct Disc {
    double X, Y, Radius;
    Yuv Colour;
};

// A landscape in soft colour, in units of one row (the picture is 4/3 of its
// height wide): textured ground and sky, a few round shapes, thin branches.
// The finest texture has a period of about three units, and edges fade over
// about one, as a camera's picture might.
Yuv Landscape(double x, double y, double height) {
    const double horizon = 0.38 * height + 12 * ValueNoise(x / 80, 0.5, 7);
    const double sky = SmoothStep((horizon - y) / 3);
    const Yuv skyColour{0.72 - 0.25 * y / height + 0.05 * Fractal(x, y, 60, 3, 0.5, 11), 0.09, -0.03};
    const double ground = Fractal(x, y, 96, 6, 0.62, 21);
    const double grass = ValueNoise(x / 1.7, y / 4.5, 31);
    const Yuv groundColour{0.40 + 0.22 * ground + 0.05 * grass,
                           -0.07 + 0.08 * Fractal(x, y, 150, 4, 0.6, 41),
                           0.03 + 0.09 * Fractal(x, y, 130, 4, 0.6, 51)};
    Yuv colour = Mix(groundColour, skyColour, sky);
    if (y > horizon + 0.15 * height)
        colour = Flowers(x, y, horizon + 0.2 * height, height, colour);
    static const std::array<Disc, 5> discs{{
        {0.18, 0.62, 0.10, {0.62, -0.12, 0.16}},
        {0.42, 0.78, 0.13, {0.35, 0.14, -0.06}},
        {0.70, 0.55, 0.09, {0.70, -0.20, 0.05}},
        {0.86, 0.25, 0.07, {0.85, -0.09, 0.09}},
        {1.12, 0.70, 0.15, {0.50, 0.05, 0.18}},
    }};
    for (const Disc& d : discs) {
        const double r = std::hypot(x - d.X * height, y - d.Y * height);
        const double inside = SmoothStep((d.Radius * height - r) / 1.2 + 0.5);
        if (inside <= 0)
            continue;
        Yuv shaded = d.Colour;
        shaded.Y += 0.10 * Fractal(x, y, 24, 4, 0.6, 61) - 0.12 * r / (d.Radius * height);
        colour = Mix(colour, shaded, inside);
    }
    for (int b = 0; b < 3; ++b) {
        const double centre = height * (0.25 + 0.45 * b) + 20 * std::sin(y / (31 + 9 * b) + b);
        const double dark = SmoothStep(1.6 - std::abs(x - centre) / (0.8 + 0.4 * b));
        if (y > horizon - 40 && dark > 0)
            colour = Mix(colour, Yuv{0.12, 0.02, 0.01}, dark);
    }
    return colour;
}

// A circular zone plate in grey: the horizontal frequency reaches 6 MHz at
// the picture's sides, the vertical 0.4 cycles a row at its top and bottom.
Yuv ZonePlate(double x, double y, double width, double height, const Raster& raster) {
    const double activeSeconds = raster.Width / raster.PixelRate;
    const double edgeCyclesPerUnit = 6e6 * activeSeconds / width;
    const double cx = x - width / 2, cy = y - height / 2;
    const double a = edgeCyclesPerUnit / (width / 2), b = 0.4 / (height / 2);
    return {0.5 + 0.4 * std::cos(std::numbers::pi * (a * cx * cx + b * cy * cy)), 0, 0};
}

// 75 % bars with 100 % saturation: white, yellow, cyan, green, magenta, red, blue, black.
const std::array<Yuv, 8>& BarColours() {
    static const std::array<Yuv, 8> colours{
        FromRgb(0.75, 0.75, 0.75), FromRgb(0.75, 0.75, 0), FromRgb(0, 0.75, 0.75), FromRgb(0, 0.75, 0),
        FromRgb(0.75, 0, 0.75),    FromRgb(0.75, 0, 0),    FromRgb(0, 0, 0.75),    FromRgb(0, 0, 0)};
    return colours;
}

constexpr int PatchRows = 4, PatchColumns = 8;
constexpr double EdgeSeconds = 150e-9; // a raised-cosine edge, as a generator's

// Bars across the top half; below, patches of the saturated colours in turn,
// each differing from its neighbours across and down.
Yuv Bars(std::int32_t px, std::int32_t row, const Raster& raster) {
    const auto& colours = BarColours();
    const double edge = EdgeSeconds * raster.PixelRate;
    const double x = px + 0.5;
    const auto across = [&](double columnWidth, double shift, auto colourOf) {
        const double position = (x - shift) / columnWidth;
        const int boundary = static_cast<int>(std::lround(position));
        const double past = x - shift - boundary * columnWidth;
        if (boundary >= 1 && boundary < PatchColumns && std::abs(past) < edge / 2)
            return Mix(colourOf(boundary - 1), colourOf(boundary),
                       0.5 - 0.5 * std::cos(std::numbers::pi * (past / edge + 0.5)));
        return colourOf(std::clamp(static_cast<int>(std::floor(position)), 0, PatchColumns - 1));
    };
    const double columnWidth = static_cast<double>(raster.Width) / PatchColumns;
    if (row < BarRows(raster))
        return across(columnWidth, 0, [&](int c) { return colours[static_cast<std::size_t>(c)]; });
    const int patchRow = (row - BarRows(raster)) * PatchRows / (raster.Height - BarRows(raster));
    return across(columnWidth, columnWidth / 2, [&](int c) {
        return colours[static_cast<std::size_t>(1 + (c + 2 * patchRow) % 6)];
    });
}

std::uint8_t Code(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

} // namespace

std::optional<Scene> SceneNamed(const std::string& name) {
    for (Scene s : {Scene::Still, Scene::Pan, Scene::ZonePlate, Scene::Bars})
        if (name == SceneName(s))
            return s;
    return std::nullopt;
}

const char* SceneName(Scene scene) {
    switch (scene) {
    case Scene::Still: return "still";
    case Scene::Pan: return "pan";
    case Scene::ZonePlate: return "zoneplate";
    case Scene::Bars: return "bars";
    }
    return "";
}

Raster EncoderRaster(bool pal) { return pal ? Raster{2910, 576, 56e6} : Raster{2857, 480, 54e6}; }

std::vector<double> BarEdges(const Raster& raster) {
    std::vector<double> edges;
    for (int c = 1; c < PatchColumns; ++c)
        edges.push_back(static_cast<double>(raster.Width) * c / PatchColumns);
    return edges;
}

std::int32_t BarRows(const Raster& raster) { return raster.Height / 2; }

RgbFrame DrawFrame(Scene scene, const Raster& raster, std::int32_t frame) {
    RgbFrame out{raster.Width, raster.Height, {}};
    out.Bytes.resize(static_cast<std::size_t>(raster.Width) * raster.Height * 3);
    const double height = raster.Height, width = height * 4 / 3;
    const double unitsPerPixel = width / raster.Width;
    // The pan: 1.6 units (about 1.6 samples at 15 MHz) across and 0.4 rows
    // down every frame.
    const double panX = scene == Scene::Pan ? 1.6 * frame : 0, panY = scene == Scene::Pan ? 0.4 * frame : 0;
    for (std::int32_t row = 0; row < raster.Height; ++row) {
        for (std::int32_t px = 0; px < raster.Width; ++px) {
            const double x = (px + 0.5) * unitsPerPixel, y = row + 0.5;
            Yuv c;
            switch (scene) {
            case Scene::Still:
            case Scene::Pan: c = Landscape(x + panX, y + panY, height); break;
            case Scene::ZonePlate: c = ZonePlate(x, y, width, height, raster); break;
            case Scene::Bars: c = Bars(px, row, raster); break;
            }
            const double r = c.Y + c.V, b = c.Y + c.U, g = (c.Y - 0.299 * r - 0.114 * b) / 0.587;
            std::uint8_t* p = out.Bytes.data() + (static_cast<std::size_t>(row) * raster.Width + px) * 3;
            p[0] = Code(r);
            p[1] = Code(g);
            p[2] = Code(b);
        }
    }
    return out;
}

} // namespace chromaloom::bench
