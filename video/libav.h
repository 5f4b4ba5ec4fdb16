#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace chromaloom {

// The functions of libavformat, libavcodec and libavutil that the Matroska
// writer calls. The libraries are loaded when a video is first written that
// needs them, not when a program starts: together with what they pull in they
// are over a hundred shared objects, whose loading took some 60 ms of every
// start, a BMP's decode or a short capture's included.
#define CHROMALOOM_LIBAV_FUNCTIONS(F)                                                                                   \
    F(av_strerror)                                                                                                      \
    F(av_frame_alloc)                                                                                                   \
    F(av_frame_free)                                                                                                    \
    F(av_free)                                                                                                          \
    F(av_freep)                                                                                                         \
    F(av_malloc)                                                                                                        \
    F(av_opt_set_int)                                                                                                   \
    F(av_packet_alloc)                                                                                                  \
    F(av_packet_free)                                                                                                   \
    F(av_packet_rescale_ts)                                                                                             \
    F(av_interleaved_write_frame)                                                                                       \
    F(av_write_trailer)                                                                                                 \
    F(avcodec_alloc_context3)                                                                                           \
    F(avcodec_find_encoder)                                                                                             \
    F(avcodec_free_context)                                                                                             \
    F(avcodec_open2)                                                                                                    \
    F(avcodec_parameters_from_context)                                                                                  \
    F(avcodec_receive_packet)                                                                                           \
    F(avcodec_send_frame)                                                                                               \
    F(avformat_alloc_output_context2)                                                                                   \
    F(avformat_free_context)                                                                                            \
    F(avformat_new_stream)                                                                                              \
    F(avformat_write_header)                                                                                            \
    F(avio_alloc_context)                                                                                               \
    F(avio_context_free)                                                                                                \
    F(avio_flush)

struct LibAv {
#define CHROMALOOM_LIBAV_POINTER(name) decltype(&::name) name = nullptr;
    CHROMALOOM_LIBAV_FUNCTIONS(CHROMALOOM_LIBAV_POINTER)
#undef CHROMALOOM_LIBAV_POINTER
};

// The functions, the libraries loaded on the first call. Throws
// std::runtime_error naming what could not be loaded; a later call tries again.
const LibAv& Av();

} // namespace chromaloom
