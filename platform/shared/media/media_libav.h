// libavformat, libavcodec, libswscale and libswresample, opened on the
// first movie instead of linked in: they bring over a hundred shared
// objects, which the loader would map and relocate on every start of the
// player, also for scripts that never play a movie.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#define KV_LIBAV_FUNCTIONS(X)                                                                                    \
    X(avcodec, avcodec_find_decoder)                                                                             \
    X(avcodec, avcodec_alloc_context3)                                                                           \
    X(avcodec, avcodec_parameters_to_context)                                                                    \
    X(avcodec, avcodec_open2)                                                                                    \
    X(avcodec, avcodec_free_context)                                                                             \
    X(avcodec, avcodec_flush_buffers)                                                                            \
    X(avcodec, avcodec_send_packet)                                                                              \
    X(avcodec, avcodec_receive_frame)                                                                            \
    X(avcodec, av_packet_alloc)                                                                                  \
    X(avcodec, av_packet_free)                                                                                   \
    X(avcodec, av_packet_unref)                                                                                  \
    X(avformat, avformat_open_input)                                                                             \
    X(avformat, avformat_find_stream_info)                                                                       \
    X(avformat, avformat_close_input)                                                                            \
    X(avformat, av_guess_frame_rate)                                                                             \
    X(avformat, av_seek_frame)                                                                                   \
    X(avformat, av_read_frame)                                                                                   \
    X(avutil, av_log_set_level)                                                                                  \
    X(avutil, av_frame_alloc)                                                                                    \
    X(avutil, av_frame_free)                                                                                     \
    X(avutil, av_frame_unref)                                                                                    \
    X(avutil, av_channel_layout_copy)                                                                            \
    X(avutil, av_channel_layout_uninit)                                                                          \
    X(swscale, sws_getContext)                                                                                   \
    X(swscale, sws_getCachedContext)                                                                             \
    X(swscale, sws_scale)                                                                                        \
    X(swscale, sws_freeContext)                                                                                  \
    X(swresample, swr_alloc_set_opts2)                                                                           \
    X(swresample, swr_init)                                                                                      \
    X(swresample, swr_free)                                                                                      \
    X(swresample, swr_get_out_samples)                                                                           \
    X(swresample, swr_convert)

// The functions the movie stand-in calls, under their own names.
struct KvLibav {
#define KV_LIBAV_MEMBER(library, name) decltype(&::name) name;
    KV_LIBAV_FUNCTIONS(KV_LIBAV_MEMBER)
#undef KV_LIBAV_MEMBER
};

// Opens the libraries once (of the major versions built against); null
// when one of them or one of the functions is missing, and then on every
// later call too.
const KvLibav *KvLibavGet();
