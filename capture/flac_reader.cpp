#include "flac_reader.h"

#include "header_rate.h"
#include "read_warnings.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace chromaloom {

struct FlacDecoder {
    FLAC__StreamDecoder* Decoder = FLAC__stream_decoder_new();
    ~FlacDecoder() { FLAC__stream_decoder_delete(Decoder); }
};

namespace {

// Bytes read from the file at a time, and how much of the bytes already
// decoded is kept before it is dropped.
constexpr std::size_t ReadBytes = 1 << 16;
constexpr std::size_t KeptDecodedBytes = 1 << 20;
// The shortest frame: sync and header (6 bytes at least), a constant
// subframe (2 at 8 bits), the check (2).
constexpr std::int64_t MinFrameBytes = 10;

} // namespace

struct FlacReader::Callbacks {
    static FlacReader& Of(void* data) { return *static_cast<FlacReader*>(data); }

    static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* bytes,
                                              void* data) {
        FlacReader& reader = Of(data);
        try {
            *bytes = reader.Feed(buffer, *bytes);
        } catch (const CaptureError& error) {
            reader.readError_ = error.what();
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    // Only for a file: the decoder's own seeking, and its rewind to the start.
    static FLAC__StreamDecoderSeekStatus Seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data) {
        FlacReader& reader = Of(data);
        if (offset > FLAC__uint64(reader.file_->Size()))
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        try {
            if (!reader.file_->Seek(std::int64_t(offset)))
                return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
        } catch (const CaptureError&) {
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }
        reader.history_.clear();
        reader.historyStart_ = reader.fedTo_ = reader.goodEnd_ = std::int64_t(offset);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
        *offset = FLAC__uint64(Of(data).fedTo_);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data) {
        *length = FLAC__uint64(Of(data).file_->Size());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool Eof(const FLAC__StreamDecoder*, void* data) {
        const FlacReader& reader = Of(data);
        return reader.fedTo_ >= reader.file_->Size();
    }

    static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* data) {
        FlacReader& reader = Of(data);
        // The decoder numbers frames by sample once it knows the block size; a
        // frame number is turned into the sample it starts at.
        const auto& header = frame->header;
        const std::int64_t first = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                                       ? std::int64_t(header.number.sample_number)
                                       : std::int64_t(header.number.frame_number) * header.blocksize;
        // After damage the decoder may have searched past sound frames; only
        // a frame that failed its check right where the last one ended (its
        // header is sound, so its length is known) is taken before the search
        // starts again from the next possible frame start.
        if (reader.attemptFailed_ && !reader.seeking_ && !(reader.frameFailedCheck_ && first == reader.decoded_)) {
            reader.frameRefused_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        reader.TakeFrame(first, header.blocksize, buffer[0]);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        FlacReader& reader = Of(data);
        const auto& info = metadata->data.stream_info;
        reader.headerRate_ = info.sample_rate;
        reader.channels_ = info.channels;
        reader.scale_ = std::ldexp(1.0f, 16 - int(info.bits_per_sample));
        reader.maxBlock_ = std::max(info.max_blocksize, 16u);
        // 0 where the encoder did not know the length (it wrote to a pipe).
        if (info.total_samples > 0)
            reader.length_ = std::int64_t(info.total_samples);
    }

    static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
        FlacReader& reader = Of(data);
        reader.attemptFailed_ = true;
        if (reader.seeking_) {
            reader.seekMissed_ = true;
            return;
        }
        switch (status) {
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
            reader.frameFailedCheck_ = true;
            return reader.NoteError("a frame failed its check");
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
            return reader.NoteError("a damaged frame header");
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA:
            return reader.NoteError("a damaged metadata block");
        default:
            return reader.NoteError("frames lost");
        }
    }
};

bool StartsAsFlac(CaptureFile& file) {
    // Some files carry an ID3 tag before the stream, which the decoder skips.
    char magic[4] = {};
    const std::size_t got = file.Read(magic, sizeof magic);
    if (!file.MoveTo(0))
        throw CaptureError("Cannot read " + file.Name() + " again from its start");
    return got == 4 && (std::memcmp(magic, "fLaC", 4) == 0 || std::memcmp(magic, "ID3", 3) == 0);
}

FlacReader::FlacReader(std::unique_ptr<CaptureFile> file, std::optional<double> rate) : file_(std::move(file)) {
    const std::string& name = file_->Name();
    if (!StartsAsFlac(*file_))
        throw CaptureError("Cannot read " + name + " as FLAC: it does not start as a FLAC stream");
    decoder_ = std::make_unique<FlacDecoder>();
    if (decoder_->Decoder == nullptr)
        throw CaptureError("Cannot read " + name + ": no memory for a FLAC decoder");
    const bool seekable = file_->Size() >= 0;
    using C = Callbacks;
    const auto status = FLAC__stream_decoder_init_stream(
        decoder_->Decoder, C::Read, seekable ? C::Seek : nullptr, C::Tell, seekable ? C::Length : nullptr,
        seekable ? C::Eof : nullptr, C::Write, C::Metadata, C::Error, this);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        throw CaptureError("Cannot read " + name + ": " + FLAC__StreamDecoderInitStatusString[status]);
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_->Decoder) || channels_ == 0)
        throw CaptureError("Cannot read " + name + " as FLAC: " +
                           (readError_.empty() ? "its stream information block is missing or damaged" : readError_));
    if (channels_ != 1)
        throw CaptureError("The file holds " + std::to_string(channels_) +
                           " channels; a capture is one channel of composite video");
    rate_ = RateFromHeader(headerRate_, rate);
    // Damage met among the metadata blocks lies before the first sample.
    if (damageStart_)
        CloseDamage(0);
    attemptFailed_ = false;
    FLAC__uint64 end = 0;
    if (FLAC__stream_decoder_get_decode_position(decoder_->Decoder, &end))
        goodEnd_ = std::int64_t(end);
}

FlacReader::~FlacReader() = default;

std::size_t FlacReader::Feed(unsigned char* out, std::size_t size) {
    const std::int64_t historyEnd = historyStart_ + std::int64_t(history_.size());
    if (fedTo_ == historyEnd) {
        // Bytes before the last good frame's end are not needed again.
        const std::int64_t keepFrom = std::min(goodEnd_, candidate_.value_or(goodEnd_));
        if (keepFrom - historyStart_ > std::int64_t(KeptDecodedBytes)) {
            history_.erase(history_.begin(), history_.begin() + (keepFrom - historyStart_));
            historyStart_ = keepFrom;
        }
        const std::size_t old = history_.size();
        history_.resize(old + ReadBytes);
        history_.resize(old + file_->Read(history_.data() + old, ReadBytes));
    }
    const std::size_t at = std::size_t(fedTo_ - historyStart_);
    const std::size_t count = std::min(size, history_.size() - at);
    std::memcpy(out, history_.data() + at, count);
    fedTo_ += std::int64_t(count);
    return count;
}

std::optional<std::int64_t> FlacReader::NextFrameStart(std::int64_t after) {
    // A frame starts with 14 one bits, a zero and the blocking strategy bit.
    for (std::int64_t at = std::max(after + 1, historyStart_);; ++at) {
        while (at + 1 >= historyStart_ + std::int64_t(history_.size())) {
            const std::size_t old = history_.size();
            history_.resize(old + ReadBytes);
            history_.resize(old + file_->Read(history_.data() + old, ReadBytes));
            if (history_.size() == old)
                return std::nullopt;
        }
        const std::size_t i = std::size_t(at - historyStart_);
        if (history_[i] == 0xFF && (history_[i + 1] & 0xFE) == 0xF8)
            return at;
    }
}

void FlacReader::FeedFrom(std::int64_t offset) {
    fedTo_ = offset;
    if (!FLAC__stream_decoder_flush(decoder_->Decoder))
        FailDecoding();
}

void FlacReader::NoteError(const char* what) {
    if (!damageStart_) {
        damageStart_ = decoded_;
        damageWhat_.clear();
    }
    if (damageWhat_.find(what) == std::string::npos)
        damageWhat_ += (damageWhat_.empty() ? "" : ", ") + std::string(what);
}

void FlacReader::CloseDamage(std::int64_t end) {
    const std::int64_t start = *damageStart_;
    std::string text = file_->Name() + ": damaged FLAC data at " + SampleAt(start, rate_) + " (" + damageWhat_ + "): ";
    if (end > start)
        text += SamplesLasting(end - start, rate_) + " could not be decoded and are read as silence";
    else
        text += "skipped, no samples lost";
    warnings_.push_back({start, std::move(text)});
    damageStart_.reset();
}

void FlacReader::TakeFrame(std::int64_t first, std::int64_t count, const std::int32_t* samples) {
    const bool failedCheck = std::exchange(frameFailedCheck_, false);
    if (seeking_) {
        // The frame holding the sought sample, from that sample on, where a
        // read from the start would take it.
        if (first != seekTarget_ || seekMissed_ || (length_ && first + count > *length_)) {
            seekMissed_ = true;
            return;
        }
    } else {
        if (first < decoded_ || (length_ && first + count > *length_)) {
            // No frame can start there: a false start found inside damaged data.
            NoteError("a frame out of place");
            return;
        }
        if (first > decoded_) {
            // The frames between were lost; the time they covered is kept.
            // No frame is shorter than a header, a constant subframe and a
            // check, so the bytes skipped bound how many frames were lost: a
            // frame further on is a false start with a sound header.
            const std::int64_t skipped = std::max<std::int64_t>(0, candidate_.value_or(goodEnd_) - goodEnd_);
            if (first - decoded_ > (skipped / MinFrameBytes + 1) * std::int64_t(maxBlock_)) {
                NoteError("a frame out of place");
                return;
            }
            NoteError("frames lost");
            blocks_.push_back({first - decoded_, {}});
        }
    }
    Block block;
    block.Samples.resize(std::size_t(count));
    bool silent = true;
    for (std::int64_t i = 0; i < count; ++i) {
        silent = silent && samples[i] == 0;
        block.Samples[std::size_t(i)] = float(samples[i]) * scale_;
    }
    // A frame that failed its check is given as silence; the damaged stretch
    // lasts until a sound frame that is not silent.
    if (damageStart_ && !seeking_ && !failedCheck && !silent)
        CloseDamage(first);
    blocks_.push_back(std::move(block));
    decoded_ = first + count;
}

void FlacReader::FinishStream() {
    ended_ = true;
    if (length_ && decoded_ < *length_) {
        warnings_.push_back({decoded_, file_->Name() + " ends at " + SampleAt(decoded_, rate_) + ", before the " +
                                           std::to_string(*length_) + " samples its FLAC header states: the file is " +
                                           (damageStart_ ? "damaged at its end or " : "") + "cut short"});
        damageStart_.reset();
    } else if (damageStart_) {
        const std::int64_t start = *damageStart_;
        warnings_.push_back({start, file_->Name() + ": damaged FLAC data at " + SampleAt(start, rate_) + " (" +
                                        damageWhat_ +
                                        ") up to the end of the file; how many samples it held "
                                        "cannot be known, as the header does not state the length"});
        damageStart_.reset();
    }
}

void FlacReader::FailDecoding() {
    if (!readError_.empty())
        throw CaptureError(std::exchange(readError_, {}));
    throw CaptureError("Cannot read " + file_->Name() + " after " + SampleAt(decoded_, rate_) + ": " +
                       FLAC__stream_decoder_get_resolved_state_string(decoder_->Decoder));
}

bool FlacReader::DecodeMore() {
    FLAC__StreamDecoder* decoder = decoder_->Decoder;
    while (blocks_.empty() && !ended_) {
        if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM && !attemptFailed_) {
            FinishStream();
            break;
        }
        if (!attemptFailed_) {
            if (!FLAC__stream_decoder_process_single(decoder) && !frameRefused_)
                FailDecoding();
        }
        if (!readError_.empty())
            FailDecoding();
        frameRefused_ = false;
        if (attemptFailed_) {
            // Damage: try again from the next possible frame start after the
            // last good frame (or after the one just tried), so that a sound
            // frame the search ran past is not lost.
            attemptFailed_ = false;
            candidate_ = NextFrameStart(candidate_.value_or(goodEnd_));
            if (!candidate_) {
                FinishStream();
                break;
            }
            FeedFrom(*candidate_);
            continue;
        }
        candidate_.reset();
        FLAC__uint64 end = 0;
        if (FLAC__stream_decoder_get_decode_position(decoder, &end))
            goodEnd_ = std::int64_t(end);
    }
    return !blocks_.empty();
}

std::size_t FlacReader::Read(std::span<float> out) {
    std::size_t written = 0;
    while (written < out.size()) {
        if (blocks_.empty() && !DecodeMore())
            break;
        Block& block = blocks_.front();
        const std::size_t left = out.size() - written;
        if (block.Silence > 0) {
            const std::size_t count = std::size_t(std::min<std::int64_t>(block.Silence, std::int64_t(left)));
            std::fill_n(out.begin() + std::ptrdiff_t(written), count, 0.0f);
            block.Silence -= std::int64_t(count);
            written += count;
        } else if (given_ < block.Samples.size()) {
            const std::size_t count = std::min(left, block.Samples.size() - given_);
            std::copy_n(block.Samples.begin() + std::ptrdiff_t(given_), count, out.begin() + std::ptrdiff_t(written));
            given_ += count;
            written += count;
        } else {
            blocks_.pop_front();
            given_ = 0;
        }
    }
    return written;
}

void FlacReader::Restart() {
    blocks_.clear();
    given_ = 0;
    decoded_ = 0;
    ended_ = false;
    frameFailedCheck_ = attemptFailed_ = frameRefused_ = false;
    candidate_.reset();
    if (!FLAC__stream_decoder_reset(decoder_->Decoder) ||
        !FLAC__stream_decoder_process_until_end_of_metadata(decoder_->Decoder))
        FailDecoding();
    attemptFailed_ = false;
    damageStart_.reset();
    FLAC__uint64 end = 0;
    if (FLAC__stream_decoder_get_decode_position(decoder_->Decoder, &end))
        goodEnd_ = std::int64_t(end);
}

bool FlacReader::Seek(std::int64_t position) {
    if (file_->Size() < 0)
        return false;
    blocks_.clear();
    given_ = 0;
    frameFailedCheck_ = attemptFailed_ = frameRefused_ = false;
    candidate_.reset();
    damageStart_.reset();
    if (length_ && position >= *length_) {
        // At or past the end the header states: nothing more to give.
        decoded_ = position;
        ended_ = true;
        return true;
    }
    seeking_ = true;
    seekTarget_ = position;
    seekMissed_ = false;
    const bool found = FLAC__stream_decoder_seek_absolute(decoder_->Decoder, FLAC__uint64(position)) && !seekMissed_;
    seeking_ = false;
    attemptFailed_ = false;
    if (!readError_.empty())
        FailDecoding();
    if (found && !blocks_.empty()) {
        ended_ = false;
        FLAC__uint64 end = 0;
        if (FLAC__stream_decoder_get_decode_position(decoder_->Decoder, &end))
            goodEnd_ = std::int64_t(end);
        return true;
    }
    // The search met damage, or a file that ends before its header says:
    // decode from the start, as a read from the start would, up to the
    // position. What is met on the way lies before it and is not reported.
    std::vector<ReadWarning> earlier = std::exchange(warnings_, {});
    Restart();
    std::vector<float> dropped(1 << 16);
    for (std::int64_t left = position; left > 0;) {
        const std::size_t got = Read(std::span(dropped).first(std::size_t(std::min<std::int64_t>(left, 1 << 16))));
        if (got == 0)
            break;
        left -= std::int64_t(got);
    }
    warnings_ = std::move(earlier);
    return true;
}

std::vector<ReadWarning> FlacReader::TakeWarnings() {
    return std::exchange(warnings_, {});
}

} // namespace chromaloom
