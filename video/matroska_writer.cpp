/*
 * Turns prepared images into an FFV1 video in a Matroska stream. The weaver writes raw y4m bytes
 * into the cutter, which drops the stream header, cuts out each frame's planes and passes them to
 * Encode; Drain then moves finished packets into the muxer, whose output callback writes to the
 * sink. An exception from the sink cannot pass through the C library, so it is kept in
 * sinkFailure_ and rethrown once the library call returns. Commit must come last: it empties the
 * encoder, writes the trailer and only then commits the sink.
 */
#include "matroska_writer.h"

#include "libav.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace chromaloom {

namespace {

std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Av().av_strerror(error, text, sizeof text);
    return text;
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using MuxedBytes = const std::uint8_t*;
#else
using MuxedBytes = std::uint8_t*;
#endif

} // namespace

// Owns the libav objects. Each pointer starts null and the free functions accept null, so a
// constructor that throws halfway still releases what it had made.
struct MatroskaWriter::Encoder {
    // Loaded before anything is made, so that the destructor always has them.
    const LibAv& Lib = Av();
    AVCodecContext* Codec = nullptr;
    AVFormatContext* Format = nullptr;
    AVIOContext* Io = nullptr;
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    AVStream* Stream = nullptr;
    bool HeaderWritten = false;

    ~Encoder() {
        Lib.av_packet_free(&Packet);
        Lib.av_frame_free(&Frame);
        Lib.avcodec_free_context(&Codec);
        if (Io != nullptr) {
            // Freed through the context, not through the pointer first allocated, because
            // libavformat may have replaced the buffer; avio_context_free leaves it alone.
            Lib.av_freep(&Io->buffer);
            Lib.avio_context_free(&Io);
        }
        Lib.avformat_free_context(Format);
    }
};

MatroskaWriter::MatroskaWriter(ByteSink& sink, VideoSystem system, const PictureGeometry& geometry)
    : sink_(sink), geometry_(geometry), cutter_(*this), weaver_(cutter_, system, geometry) {
    encoder_ = std::make_unique<Encoder>();
    Encoder& e = *encoder_;
    const auto check = [this](int result, const char* what) {
        if (result < 0) {
            // The sink's own exception says more than the I/O error libav makes of it, so it goes
            // first.
            if (sinkFailure_)
                std::rethrow_exception(sinkFailure_);
            throw std::runtime_error(std::string("cannot ") + what + " the FFV1 video: " + AvErrorText(result));
        }
    };
    const AVCodec* ffv1 = Av().avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (ffv1 == nullptr)
        throw std::runtime_error("this build of libavcodec has no FFV1 encoder");
    e.Codec = Av().avcodec_alloc_context3(ffv1);
    e.Frame = Av().av_frame_alloc();
    e.Packet = Av().av_packet_alloc();
    if (e.Codec == nullptr || e.Frame == nullptr || e.Packet == nullptr)
        throw std::bad_alloc();

    const bool ntsc = system == VideoSystem::Ntsc;
    AVCodecContext& c = *e.Codec;
    c.width = geometry.Columns;
    c.height = geometry.FrameRows;
    c.pix_fmt = AV_PIX_FMT_YUV444P;
    // The inverse of the frame rate, so one tick is one frame: a rate of 25/1 gives a time base of
    // 1/25.
    c.time_base = AVRational{int(geometry.FrameRate.Den), int(geometry.FrameRate.Num)};
    c.framerate = AVRational{int(geometry.FrameRate.Num), int(geometry.FrameRate.Den)};
    c.sample_aspect_ratio = AVRational{int(geometry.SampleAspect.Num), int(geometry.SampleAspect.Den)};
    c.field_order = AV_FIELD_TT;
    c.color_range = AVCOL_RANGE_MPEG;
    c.color_primaries = ntsc ? AVCOL_PRI_SMPTE170M : AVCOL_PRI_BT470BG;
    c.color_trc = AVCOL_TRC_SMPTE170M; // BT.601's transfer, for 625 and 525 lines alike
    c.colorspace = ntsc ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT470BG;
    c.level = 3;
    c.gop_size = 1;
    // Zero lets libavcodec choose the number of threads. It may then hold frames back, which is
    // why Drain has to cope with no packet and Commit has to flush.
    c.thread_count = 0;
    c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // Matroska keeps the configuration record in CodecPrivate
    // The same capture makes the same file, byte for byte: no random segment
    // identifier, no library versions.
    c.flags |= AV_CODEC_FLAG_BITEXACT;
    Av().av_opt_set_int(c.priv_data, "slicecrc", 1, 0);
    check(Av().avcodec_open2(e.Codec, ffv1, nullptr), "open the encoder for");

    check(Av().avformat_alloc_output_context2(&e.Format, nullptr, "matroska", nullptr), "set up Matroska for");
    constexpr int IoBufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(Av().av_malloc(IoBufferSize));
    if (buffer == nullptr)
        throw std::bad_alloc();
    // Opened for writing with no read or seek callback, so the muxer has to write strictly forward
    // and the sink never needs to go back.
    e.Io = Av().avio_alloc_context(
        buffer, IoBufferSize, 1, this, nullptr,
        [](void* opaque, MuxedBytes bytes, int size) -> int {
            auto* writer = static_cast<MatroskaWriter*>(opaque);
            try {
                writer->sink_.Write({bytes, std::size_t(size)});
                return size;
            } catch (...) {
                // Kept for check, Drain or Commit to rethrow; the error code returned below only
                // makes libav give up.
                writer->sinkFailure_ = std::current_exception();
                return AVERROR(EIO);
            }
        },
        nullptr);
    if (e.Io == nullptr) {
        // Until a context exists to hold it, the buffer has no other owner.
        Av().av_free(buffer);
        throw std::bad_alloc();
    }
    e.Format->pb = e.Io;
    e.Format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    e.Stream = Av().avformat_new_stream(e.Format, nullptr);
    if (e.Stream == nullptr)
        throw std::bad_alloc();
    // Has to follow avcodec_open2, which fills in the configuration record that is copied here.
    check(Av().avcodec_parameters_from_context(e.Stream->codecpar, e.Codec), "describe");
    e.Stream->time_base = c.time_base;
    e.Stream->avg_frame_rate = c.framerate;
    e.Stream->sample_aspect_ratio = c.sample_aspect_ratio;
    check(Av().avformat_write_header(e.Format, nullptr), "start");
    e.HeaderWritten = true;

    e.Frame->format = c.pix_fmt;
    e.Frame->width = c.width;
    e.Frame->height = c.height;
}

// Defaulted here because unique_ptr needs the complete Encoder type to delete it.
MatroskaWriter::~MatroskaWriter() = default;

void MatroskaWriter::Prepare(const ColourImage& image, const ImageRecord& record, PreparedImage& prepared) const {
    weaver_.Prepare(image, record, prepared);
}

void MatroskaWriter::Write(const PreparedImage& prepared, const ImageRecord& record) {
    weaver_.Write(prepared, record);
}

void MatroskaWriter::Finish() {
    weaver_.Finish();
}

// Expects three full-size planes, one straight after the other. At 720 by 576 a plane is 414720
// bytes, so the second starts at 414720 and the third at 829440.
void MatroskaWriter::Encode(const std::uint8_t* planes) {
    Encoder& e = *encoder_;
    const std::size_t planeSize = std::size_t(geometry_.Columns) * std::size_t(geometry_.FrameRows);
    for (int plane = 0; plane < 3; ++plane) {
        // The encoder reads the frame only during the call; it need not own it.
        e.Frame->data[plane] = const_cast<std::uint8_t*>(planes + std::size_t(plane) * planeSize);
        e.Frame->linesize[plane] = geometry_.Columns;
    }
    e.Frame->pts = frames_++;
    e.Frame->interlaced_frame = 1;
    e.Frame->top_field_first = 1;
    e.Frame->pict_type = AV_PICTURE_TYPE_I;
    const int sent = Av().avcodec_send_frame(e.Codec, e.Frame);
    if (sent < 0)
        throw std::runtime_error("cannot encode a frame of the FFV1 video: " + AvErrorText(sent));
    // Takes out finished packets after every frame, so that the encoder has room for the next one.
    Drain(false);
}

// Muxes what the encoder has finished; with `flush`, everything it holds.
void MatroskaWriter::Drain(bool flush) {
    Encoder& e = *encoder_;
    if (flush)
        Av().avcodec_send_frame(e.Codec, nullptr);
    for (;;) {
        const int received = Av().avcodec_receive_packet(e.Codec, e.Packet);
        // EAGAIN means the encoder wants more frames first, EOF that a flush has given everything;
        // neither is an error.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        if (received < 0)
            throw std::runtime_error("cannot encode a frame of the FFV1 video: " + AvErrorText(received));
        // Writing the header may change the stream's time base. With Matroska's milliseconds,
        // frame 3 at 25 frames a second goes from 3 to 120.
        Av().av_packet_rescale_ts(e.Packet, e.Codec->time_base, e.Stream->time_base);
        e.Packet->stream_index = e.Stream->index;
        const int written = Av().av_interleaved_write_frame(e.Format, e.Packet);
        if (written < 0) {
            if (sinkFailure_)
                std::rethrow_exception(sinkFailure_);
            throw std::runtime_error("cannot write the Matroska video: " + AvErrorText(written));
        }
    }
}

void MatroskaWriter::FrameCutter::Write(std::span<const std::uint8_t> bytes) {
    // The stream header comes first and whole; the frames' own shape is known.
    if (!headerSeen_) {
        headerSeen_ = true;
        return;
    }
    // A call may bring part of a frame or several, so bytes gather here until a frame is whole.
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    const std::size_t planes = 3 * std::size_t(writer_.geometry_.Columns) * std::size_t(writer_.geometry_.FrameRows);
    for (;;) {
        // pending_ starts at a frame's marker line, so the first newline ends that line, even
        // though picture bytes may hold the same value.
        const auto marker = std::find(pending_.begin(), pending_.end(), std::uint8_t('\n'));
        if (marker == pending_.end() || std::size_t(pending_.end() - marker - 1) < planes)
            return;
        writer_.Encode(&*(marker + 1));
        // Only after Encode returns, since it was given a pointer into pending_.
        pending_.erase(pending_.begin(), marker + 1 + std::ptrdiff_t(planes));
    }
}

void MatroskaWriter::FrameCutter::Commit() {
    writer_.Drain(true);
    Encoder& e = *writer_.encoder_;
    const int ended = Av().av_write_trailer(e.Format);
    // Pushes out what is still buffered. The sink may fail only now, so its failure is checked
    // after this and before the commit.
    Av().avio_flush(e.Io);
    if (writer_.sinkFailure_)
        std::rethrow_exception(writer_.sinkFailure_);
    if (ended < 0)
        throw std::runtime_error("cannot end the Matroska video: " + AvErrorText(ended));
    writer_.sink_.Commit();
}

} // namespace chromaloom
