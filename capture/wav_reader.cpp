/*
 * Reads a one-channel WAV capture through libsndfile and hands out its samples as floats on the
 * 16-bit scale. The constructor first scans the header itself for the stated rate and sample
 * count, rewinds, and then lets libsndfile open the same file through the functions in Callbacks.
 * Those reach the reader through a plain pointer and park failures in readError_, which the
 * constructor and Read turn into exceptions. Read and Seek keep position_ in step with libsndfile,
 * for messages and for noticing a file that ends early.
 */
#include "wav_reader.h"

#include "header_rate.h"
#include "read_warnings.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace chromaloom {

// Nested in WavReader so that these functions can reach its private members. The void pointer is
// the `this` given to sf_open_virtual, so the reader must stay at one address while the sound is
// open.
struct WavReader::Callbacks {
    static WavReader& Of(void* data) { return *static_cast<WavReader*>(data); }

    // A pipe has no length; libsndfile then takes the header's word for it.
    static sf_count_t Length(void* data) {
        const std::int64_t size = Of(data).file_->Size();
        return size >= 0 ? size : SF_COUNT_MAX;
    }

    // Turns the three kinds of offset into one absolute position. The end is unknown for a file
    // without a size, so seeking from it fails with -1.
    static sf_count_t Seek(sf_count_t offset, int whence, void* data) {
        CaptureFile& file = *Of(data).file_;
        std::int64_t target = offset;
        if (whence == SEEK_CUR)
            target += file.Tell();
        else if (whence == SEEK_END) {
            if (file.Size() < 0)
                return -1;
            target += file.Size();
        }
        try {
            return file.MoveTo(target) ? file.Tell() : -1;
        } catch (const CaptureError& error) {
            Of(data).readError_ = error.what();
            return -1;
        }
    }

    // An exception must not pass through the C library's frames. It is caught here, its text kept,
    // and 0 returned, which libsndfile takes for the end of the data.
    static sf_count_t Read(void* out, sf_count_t size, void* data) {
        try {
            return sf_count_t(Of(data).file_->Read(out, std::size_t(size)));
        } catch (const CaptureError& error) {
            Of(data).readError_ = error.what();
            return 0;
        }
    }

    // Fills the table's write slot; the file is opened with SFM_READ.
    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

    static sf_count_t Tell(void* data) { return Of(data).file_->Tell(); }
};

namespace {

// The mask drops the sample encoding and byte order, leaving the container type alone to be
// compared.
bool IsFormatOfWav(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
        return true;
    default:
        return false;
    }
}

// What the stored integers are multiplied by to give them on the 16-bit
// scale, whatever their width, so that a signal reads alike at any width;
// floating-point samples keep their values.
float ScaleOf(int format) {
    // An 8-bit -128 becomes -32768 with 256, and a 24-bit -8388608 becomes the same with 1/256.
    // 16-bit and floating-point samples fall to the default of 1.
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 256.0f;
    case SF_FORMAT_PCM_24:
        return 1.0f / 256;
    case SF_FORMAT_PCM_32:
        return 1.0f / 65536;
    default:
        return 1.0f;
    }
}

// Where a header's chunks are looked for: a pipe keeps no more to read again.
constexpr std::int64_t HeaderBytes = 1 << 16;

} // namespace

// Walks the chunks up to "data", and leaves a field of the result empty when the header does not
// give it. The file is back at its start on return.
WavHeader ReadWavHeader(CaptureFile& file) {
    WavHeader header;
    unsigned char riff[12];
    bool bigEndian = false;
    // Takes bigEndian by reference, so it follows the value set below. The bytes 44 AC 00 00 give
    // 44100; in a RIFX file the same number is stored as 00 00 AC 44.
    const auto number = [&](const unsigned char* p, int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t(p[bigEndian ? bytes - 1 - i : i]) << (8 * i);
        return value;
    };
    if (file.Read(riff, 12) == 12 && std::memcmp(riff + 8, "WAVE", 4) == 0) {
        bigEndian = std::memcmp(riff, "RIFX", 4) == 0;
        std::uint64_t blockAlign = 0, dataBytes64 = 0;
        unsigned char chunk[28];
        // Chunks up to the data: the format's block size, and RF64's 64-bit sizes.
        while (file.Tell() + 8 <= HeaderBytes && file.Read(chunk, 8) == 8) {
            const std::uint64_t size = number(chunk + 4, 4);
            // Chunks are padded to an even length, so one of 25 bytes is followed by the next
            // after 26. Worked out before the body is read, so that the walk resumes correctly
            // however much of it was consumed.
            const std::int64_t next = file.Tell() + std::int64_t(size + (size & 1));
            if (std::memcmp(chunk, "data", 4) == 0) {
                // All ones in the 32-bit size refers to the ds64 chunk; if none was seen, the size
                // is 0 and Samples stays empty. Otherwise 1000000 bytes in blocks of 2 give 500000
                // samples.
                const std::uint64_t bytes = size == 0xFFFFFFFF ? dataBytes64 : size;
                // 0 and all ones are what a writer leaves when it cannot go back.
                if (blockAlign > 0 && bytes > 0 && bytes != 0xFFFFFFFF && bytes < (std::uint64_t(1) << 62))
                    header.Samples = std::int64_t(bytes / blockAlign);
                break;
            }
            // The format chunk must come before the data, or blockAlign is still 0 and no count is
            // given.
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && file.Read(chunk + 8, 16) == 16) {
                header.Rate = number(chunk + 8 + 4, 4);
                blockAlign = number(chunk + 8 + 12, 2);
            }
            else if (std::memcmp(chunk, "ds64", 4) == 0 && size >= 16 && file.Read(chunk + 8, 16) == 16)
                dataBytes64 = number(chunk + 8 + 8, 8);
            if (next > HeaderBytes || !file.MoveTo(next))
                break;
        }
    }
    // libsndfile parses the header again from the first byte, so a failed rewind cannot be passed
    // over.
    if (!file.MoveTo(0))
        throw CaptureError("Cannot read " + file.Name() + " again from its start");
    return header;
}

// The header is scanned before libsndfile opens the file, so its stated rate is at hand to explain
// a failed open.
WavReader::WavReader(std::unique_ptr<CaptureFile> file, std::optional<double> rate) : file_(std::move(file)) {
    const std::string& name = file_->Name();
    const WavHeader header = ReadWavHeader(*file_);
    stated_ = header.Samples;
    SF_VIRTUAL_IO io{Callbacks::Length, Callbacks::Seek, Callbacks::Read, Callbacks::Write, Callbacks::Tell};
    SF_INFO info{};
    sound_ = sf_open_virtual(&io, SFM_READ, &info, this);
    if (sound_ == nullptr) {
        // libsndfile's words for a rate it cannot hold are about its own structures.
        std::string reason = readError_.empty() ? sf_strerror(nullptr) : readError_;
        // SF_INFO holds the rate in an int, so a stated 4000000000 Hz does not fit; the message
        // then names the rate itself.
        if (header.Rate && (*header.Rate == 0 || *header.Rate > std::uint64_t(std::numeric_limits<int>::max())))
            reason = "its header states " + std::to_string(*header.Rate) + " Hz, which is not a capture rate";
        throw CaptureError("Cannot read " + name + " as WAV or FLAC: " + reason);
    }
    // From here the destructor does not run if the constructor throws.
    try {
        if (!IsFormatOfWav(info.format))
            throw CaptureError("The file is a sound file but neither WAV nor FLAC");
        if (info.channels != 1)
            throw CaptureError("The file holds " + std::to_string(info.channels) +
                               " channels; a capture is one channel of composite video");
        rate_ = RateFromHeader(info.samplerate, rate);
    } catch (...) {
        sf_close(sound_);
        throw;
    }
    // length_ stays empty for a pipe, where the frame count rests on the header alone.
    if (file_->Size() >= 0 && info.frames >= 0 && info.frames != SF_COUNT_MAX)
        length_ = info.frames;
    // Stored integers as they are, not scaled to -1...1, then brought to the
    // 16-bit scale.
    sf_command(sound_, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    scale_ = ScaleOf(info.format);
}

WavReader::~WavReader() {
    // Runs before file_ is destroyed, so callbacks made while closing still find the file.
    sf_close(sound_);
}

std::size_t WavReader::Read(std::span<float> out) {
    const sf_count_t got = sf_read_float(sound_, out.data(), sf_count_t(out.size()));
    // Checked before the count, because to libsndfile a failed callback looks like an ordinary
    // end. The exchange clears the text so that one failure is thrown once.
    if (!readError_.empty())
        throw CaptureError(std::exchange(readError_, {}));
    if (got <= 0) {
        if (sf_error(sound_) != SF_ERR_NO_ERROR)
            throw CaptureError("Cannot read " + file_->Name() + " after sample " + std::to_string(position_) + ": " +
                               sf_strerror(sound_));
        // If 1000000 samples are stated and reading stops at 750000, this warns at position
        // 750000. endReached_ keeps further reads at the end from repeating it.
        if (!endReached_ && stated_ && position_ < *stated_)
            warnings_.push_back({position_, file_->Name() + " ends at " + SampleAt(position_, rate_) + ", before the " +
                                                std::to_string(*stated_) +
                                                " samples its WAV header states: the file is cut short"});
        endReached_ = true;
        return 0;
    }
    for (sf_count_t i = 0; i < got; ++i) {
        float& sample = out[std::size_t(i)];
        // Floating-point files can store NaN or infinity. position_ moves on only after the loop,
        // so position_ + i is the sample's number in the whole capture.
        if (!std::isfinite(sample))
            throw CaptureError("Sample " + std::to_string(position_ + i) + " is not a finite number");
        sample *= scale_;
    }
    position_ += got;
    return std::size_t(got);
}

// Returns false for a pipe, but throws when a file that should be seekable fails. sf_seek counts
// frames, which equal samples here because only one channel is accepted.
bool WavReader::Seek(std::int64_t position) {
    if (file_->Size() < 0)
        return false;
    if (sf_seek(sound_, sf_count_t(position), SEEK_SET) < 0)
        throw CaptureError("Cannot seek to sample " + std::to_string(position) + " in " + file_->Name() + ": " +
                           sf_strerror(sound_));
    position_ = position;
    // Lets the end be noticed afresh after moving back.
    endReached_ = false;
    return true;
}

// Hands the warnings over and leaves the list empty, so each is given once.
std::vector<ReadWarning> WavReader::TakeWarnings() {
    return std::exchange(warnings_, {});
}

} // namespace chromaloom
