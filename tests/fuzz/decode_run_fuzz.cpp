// The whole way from file bytes to a saved picture: load into an image pair,
// decode with the settings the input chooses, on both decoding paths, and
// encode the result.
//
// Input: 11 bytes of settings, then the BMP file.
//   0: saturation (mod 101)   1: brightness (mod 101)
//   2: bit 0 set for NTSC, bit 1 set for two threads on the fast path
//   3-6: sampling rate, 7-10: subcarrier frequency (little-endian, any 32-bit value,
//   as the settings dialog stores whatever number is typed)
#include "bmp_reader.h"
#include "bmp_writer.h"
#include "image_pair.h"
#include "run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace chromaloom;

// Keeps the runs fast; the reader's own limits are fuzzed by the reader target.
constexpr std::int64_t MaxFuzzSamples = 1 << 16;

// Stops the fuzzer unless every run reports its lines once each, in order,
// from line 3 to the fourth row from the bottom.
class InOrderObserver : public RunObserver {
public:
    void RunStarted() override { next_ = 3; }
    void LinesDone(std::int32_t line, std::int32_t height) override {
        if (line != next_ || line > height - 4)
            std::abort();
        ++next_;
    }
    void RunFinished() override {}

private:
    std::int32_t next_ = 3;
};

std::int32_t ReadI32(const std::uint8_t* at) {
    return std::int32_t(std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
                        std::uint32_t(at[3]) << 24);
}

bool SamePixels(const ColourImage& a, const ColourImage& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::memcmp(a.Bits(), b.Bits(), a.Stride() * std::size_t(a.Height())) == 0;
}

// The image pair as the window would load it, through a file that lives in memory.
bool LoadPair(ImagePair& pair, const std::uint8_t* file, std::size_t size) {
    const int fd = memfd_create("fuzz.bmp", MFD_CLOEXEC);
    if (fd < 0 || write(fd, file, size) != ssize_t(size))
        std::abort();
    bool loaded = true;
    try {
        LoadImagePair(pair, "/proc/self/fd/" + std::to_string(fd));
    } catch (const BitmapError&) {
        loaded = false;
    }
    close(fd);
    return loaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t SettingsBytes = 11;
    if (size < SettingsBytes)
        return 0;
    DecoderSettings settings;
    settings.Saturation = data[0] % 101;
    settings.Brightness = data[1] % 101;
    settings.ColourSystem = (data[2] & 1) ? ColourSystemKind::Ntsc : ColourSystemKind::Pal;
    settings.SampleRate = ReadI32(data + 3);
    settings.SubcarrierFreq = ReadI32(data + 7);
    const std::uint8_t* file = data + SettingsBytes;
    const std::size_t fileSize = size - SettingsBytes;

    // Size the picture up before the pair is built around it.
    try {
        DecodeBmp8({file, fileSize}, MaxFuzzSamples);
    } catch (const BitmapError&) {
        return 0;
    }

    ImagePair fast;
    ImagePair reference;
    if (!LoadPair(fast, file, fileSize) || !LoadPair(reference, file, fileSize))
        std::abort(); // the file decoded from memory, so it must load from a file too
    const ColourImage grey = *fast.ColourBitmap;

    InOrderObserver observer;
    try {
        Colourise(settings, fast, observer, RunOptions(DecodePath::Fast, 1u + ((data[2] >> 1) & 1u)));
    } catch (const std::runtime_error&) {
        // Only a sampling rate of 0 may stop a run, and before it changes a pixel.
        if (settings.SampleRate != 0 || !SamePixels(*fast.ColourBitmap, grey))
            std::abort();
        return 0;
    }
    if (settings.SampleRate == 0)
        std::abort();
    Colourise(settings, reference, observer, RunOptions(DecodePath::Reference));
    if (!SamePixels(*fast.ColourBitmap, *reference.ColourBitmap))
        std::abort();

    const std::vector<std::uint8_t> saved = EncodeBmp24(*fast.ColourBitmap);
    if (saved.size() != 54 + fast.ColourBitmap->Stride() * std::size_t(fast.ColourBitmap->Height()))
        std::abort();
    return 0;
}
