/*
 * Turns a signal of levels, nominally 0 to 1, into capture files on disk. WriteCapture is the hub:
 * it hands WAV and FLAC to libsndfile through WriteSoundCapture, and packs the raw kinds into one
 * byte buffer itself before writing it in a single call. Both paths scale levels through
 * StoredValue, and so does TbcSidecar for its black and white levels, so the samples and the
 * metadata share one mapping. A file that cannot be opened ends in an exception.
 */
#include "capture_files.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace chromaloom::testing {

namespace {

struct Range {
    double low, high;
};

// F32 has no integer range. StoredValue returns before asking for one, so the unit range at the
// end is only a fallback.
Range RangeOf(CaptureKind kind) {
    switch (kind) {
    case CaptureKind::U8:
        return {0, 255};
    case CaptureKind::S8:
        return {-128, 127};
    case CaptureKind::U16:
    case CaptureKind::Tbc:
        return {0, 65535};
    case CaptureKind::S16:
    case CaptureKind::Wav:
    case CaptureKind::Flac:
        return {-32768, 32767};
    case CaptureKind::F32:
        break;
    }
    return {0, 1};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One check covers both steps, because a failed open leaves the stream in a failed state and
    // the write then does nothing.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

int SoundFormat(CaptureKind kind, int bits) {
    const int container = kind == CaptureKind::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV;
    switch (bits) {
    case 8:
        // WAV holds 8-bit samples as unsigned and FLAC as signed; libsndfile converts from the
        // signed ints it is given.
        return container | (kind == CaptureKind::Flac ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8);
    case 16:
        return container | SF_FORMAT_PCM_16;
    case 24:
        return container | SF_FORMAT_PCM_24;
    case 32:
        return container | SF_FORMAT_PCM_32;
    }
    throw std::invalid_argument("no " + std::to_string(bits) + "-bit sound files");
}

} // namespace

// `kind` must be Wav or Flac: SoundFormat takes every other kind for WAV, and an unsigned 65535
// would overflow the scaling by 65536. An unsupported `bits` throws before the file is opened.
void WriteSoundCapture(const std::filesystem::path& path, CaptureKind kind, std::span<const float> signal, double rate,
                       int bits) {
    SF_INFO info{};
    info.channels = 1;
    // A rate of 28636363 goes into a FLAC header as 28636 and into a WAV header unchanged.
    info.samplerate = kind == CaptureKind::Flac ? int(std::lround(rate / 1000)) : int(std::lround(rate));
    info.format = SoundFormat(kind, bits);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    // libsndfile takes integers at 32-bit scale and keeps their top bits.
    std::vector<int> samples(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i)
        samples[i] = int(StoredValue(kind, signal[i])) * 65536;
    sf_write_int(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
}

std::string ExtensionOf(CaptureKind kind) {
    // Indexed by the enumerator's value, so the order must follow CaptureKind.
    static constexpr const char* Names[] = {"u8", "s8", "u16", "s16", "f32", "wav", "flac", "tbc"};
    return Names[int(kind)];
}

double StoredValue(CaptureKind kind, double level) {
    if (kind == CaptureKind::F32)
        return float(level);
    const Range range = RangeOf(kind);
    // Halves round away from zero: level 0.5 gives 127.5 and so 128 for U8, but -0.5 and so -1 for
    // S16. Levels outside 0 to 1 end at the limits, 1.2 storing 255 in U8.
    return std::clamp(std::round(range.low + level * (range.high - range.low)), range.low, range.high);
}

void WriteCapture(const std::filesystem::path& path, CaptureKind kind, std::span<const float> signal, double rate,
                  std::int32_t fieldWidth, std::int32_t fieldHeight, bool pal) {
    if (kind == CaptureKind::Wav || kind == CaptureKind::Flac)
        return WriteSoundCapture(path, kind, signal, rate, 16);
    std::vector<unsigned char> bytes;
    for (const float level : signal) {
        const double stored = StoredValue(kind, level);
        switch (kind) {
        case CaptureKind::U8:
        case CaptureKind::S8:
            // The step through a signed integer keeps negative S8 values defined: -128 becomes
            // byte 0x80, while converting a negative double straight to an unsigned type is
            // undefined.
            bytes.push_back(static_cast<unsigned char>(std::int32_t(stored)));
            break;
        case CaptureKind::F32: {
            const float value = float(stored);
            const auto* raw = reinterpret_cast<const unsigned char*>(&value);
            bytes.insert(bytes.end(), raw, raw + 4);
            break;
        }
        default: {
            // The bytes go out low first whatever the host's order: an S16 value of -2 becomes
            // 0xFFFE and is stored as FE FF.
            const auto value = std::uint16_t(std::int32_t(stored));
            bytes.push_back(std::uint8_t(value));
            bytes.push_back(std::uint8_t(value >> 8));
            break;
        }
        }
    }
    WriteBytes(path, bytes);
    if (kind == CaptureKind::Tbc) {
        // Only whole fields count: at 1135 x 313, or 355255 samples a field, 800000 samples give 2
        // fields and the remainder stays in the file unlisted. Both dimensions must be nonzero.
        const auto fields = std::int64_t(signal.size()) / (std::int64_t(fieldWidth) * fieldHeight);
        WriteText(path.string() + ".json", TbcSidecar(rate, fieldWidth, fieldHeight, fields, pal).dump(2));
    }
}

nlohmann::json TbcSidecar(double rate, std::int32_t fieldWidth, std::int32_t fieldHeight, std::int64_t fields, bool pal,
                          double blanking, double white) {
    // An explicit array makes zero fields serialise as [] instead of null.
    nlohmann::json list = nlohmann::json::array();
    for (std::int64_t i = 0; i < fields; ++i)
        list.push_back({{"isFirstField", i % 2 == 0}, {"seqNo", i + 1}});
    return {{"videoParameters",
             {{"sampleRate", rate},
              {"fieldWidth", fieldWidth},
              {"fieldHeight", fieldHeight},
              {"black16bIre", StoredValue(CaptureKind::Tbc, blanking)},
              {"white16bIre", StoredValue(CaptureKind::Tbc, white)},
              {"system", pal ? "PAL" : "NTSC"}}},
            {"fields", list}};
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace chromaloom::testing
