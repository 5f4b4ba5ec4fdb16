/*
 * Reads headerless samples in blocks and widens them to floats without scaling. Read fetches raw
 * bytes into a reused buffer, converts them by encoding, and then advances position_, which Seek
 * also sets and the messages use to say where something happened. Warnings gather in a list until
 * TakeWarnings empties it.
 */
#include "raw_reader.h"

#include "read_warnings.h"
#include "widen_samples.h"

#include <bit>
#include <cmath>
#include <utility>

namespace chromaloom {

namespace {

// Building the value from single bytes gives the same result on any machine order and needs no
// alignment: 00 00 80 3F becomes 0x3F800000, which is 1.0 as a float.
std::uint32_t U32At(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// 16-bit samples are stored little-endian; the widening reads them in the
// machine's own order.
void ToNativeOrder(unsigned char* bytes, std::size_t count) {
    // `count` is in samples, so 2 * count bytes are swapped in place; a little-endian machine
    // compiles this to nothing.
    if constexpr (std::endian::native == std::endian::big)
        for (std::size_t i = 0; i < count; ++i)
            std::swap(bytes[2 * i], bytes[2 * i + 1]);
}

} // namespace

std::size_t SampleBytes(RawEncoding encoding) {
    switch (encoding) {
    case RawEncoding::U8:
    case RawEncoding::S8:
        return 1;
    case RawEncoding::U16:
    case RawEncoding::S16:
        return 2;
    case RawEncoding::F32:
        return 4;
    }
    // Reached only by a value outside the enumerators; the result is used as a divisor, so it must
    // not be 0.
    return 1;
}

RawReader::RawReader(const std::string& path, RawEncoding encoding, double rate)
    : file_(path), encoding_(encoding), rate_(rate) {}

std::size_t RawReader::Read(std::span<float> out) {
    const std::size_t sampleBytes = SampleBytes(encoding_);
    bytes_.resize(out.size() * sampleBytes);
    const std::size_t got = file_.Read(bytes_.data(), bytes_.size());
    // Whole samples only: 7 bytes of s16 give 3 samples, with 1 byte left over to warn about.
    const std::size_t count = got / sampleBytes;
    if (got % sampleBytes != 0)
        warnings_.push_back({position_ + std::int64_t(count),
                             file_.Name() + " ends inside a sample: after the last whole one, at " +
                                 SampleAt(position_ + std::int64_t(count), rate_) + ", it holds " +
                                 std::to_string(got % sampleBytes) + " of a " + FormatName() + " sample's " +
                                 std::to_string(sampleBytes) + " bytes, which are left out; the file is cut short"});
    unsigned char* p = bytes_.data();
    switch (encoding_) {
    case RawEncoding::U8:
        WidenU8(p, count, out.data());
        break;
    case RawEncoding::S8:
        WidenS8(p, count, out.data());
        break;
    case RawEncoding::U16:
        ToNativeOrder(p, count);
        WidenU16(p, count, out.data());
        break;
    case RawEncoding::S16:
        ToNativeOrder(p, count);
        WidenS16(p, count, out.data());
        break;
    case RawEncoding::F32:
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = std::bit_cast<float>(U32At(p + 4 * i));
            // The signal path filters and rounds these; a NaN or infinity would
            // spread through every filter it meets.
            if (!std::isfinite(out[i]))
                throw CaptureError("Sample " + std::to_string(position_ + std::int64_t(i)) +
                                       " is not a finite number, as no sample of a 32-bit float capture is",
                                   CaptureSetting::Format);
        }
        break;
    }
    // Advanced only after the conversion, because the messages above add their offset to the
    // position of the block's first sample.
    position_ += std::int64_t(count);
    return count;
}

bool RawReader::Seek(std::int64_t position) {
    // Files seek in bytes, so sample 100 of an s16 capture is byte 200. When the seek fails,
    // position_ keeps its value.
    if (!file_.Seek(position * std::int64_t(SampleBytes(encoding_))))
        return false;
    position_ = position;
    return true;
}

std::optional<std::int64_t> RawReader::Length() const {
    // A negative size means the length is not known. Otherwise the division drops a trailing
    // partial sample, as Read does.
    if (file_.Size() < 0)
        return std::nullopt;
    return file_.Size() / std::int64_t(SampleBytes(encoding_));
}

std::vector<ReadWarning> RawReader::TakeWarnings() {
    // Leaves an empty list behind, so each warning is handed out once.
    return std::exchange(warnings_, {});
}

std::string RawReader::FormatName() const {
    // Indexed by the enum's value, so the names must keep the order of RawEncoding.
    static constexpr const char* Names[] = {"u8", "s8", "u16", "s16", "f32"};
    return Names[int(encoding_)];
}

} // namespace chromaloom
