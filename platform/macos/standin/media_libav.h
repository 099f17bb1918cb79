// The movie stand-in's libav functions, loaded when the first movie opens.
// Most runs of the player never open one, and linking libav made every
// start map and relocate about a hundred shared objects (its codecs and
// their network and crypto libraries).
//
// KvLibavGet answers the loaded functions, or null when a library or one
// of its functions cannot be loaded (then no movie opens). Any thread: the
// first call loads, once.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// The single list of libav functions that may be called through the table. It is expanded once for
// the members of KvLibav and once in Load for the lookups, so a new entry here gets both. An entry
// must be a real function that the included headers declare and one of the opened libraries
// exports: a macro or a static inline function has no symbol for dlsym to find. One name that is
// not found makes Load fail, and then KvLibavGet answers null for all of them. Nothing separates
// the entries, so X has to bring its own semicolons.
#define KV_LIBAV_FUNCTIONS(X)                                                                                          \
    X(av_channel_layout_copy)                                                                                          \
    X(av_channel_layout_uninit)                                                                                        \
    X(av_frame_alloc)                                                                                                  \
    X(av_frame_free)                                                                                                   \
    X(av_frame_unref)                                                                                                  \
    X(av_guess_frame_rate)                                                                                             \
    X(av_log_set_level)                                                                                                \
    X(av_packet_alloc)                                                                                                 \
    X(av_packet_free)                                                                                                  \
    X(av_packet_unref)                                                                                                 \
    X(av_read_frame)                                                                                                   \
    X(av_seek_frame)                                                                                                   \
    X(avcodec_alloc_context3)                                                                                          \
    X(avcodec_find_decoder)                                                                                            \
    X(avcodec_flush_buffers)                                                                                           \
    X(avcodec_free_context)                                                                                            \
    X(avcodec_open2)                                                                                                   \
    X(avcodec_parameters_to_context)                                                                                   \
    X(avcodec_receive_frame)                                                                                           \
    X(avcodec_send_packet)                                                                                             \
    X(avformat_close_input)                                                                                            \
    X(avformat_find_stream_info)                                                                                       \
    X(avformat_open_input)                                                                                             \
    X(swr_alloc_set_opts2)                                                                                             \
    X(swr_convert)                                                                                                     \
    X(swr_free)                                                                                                        \
    X(swr_get_out_samples)                                                                                             \
    X(swr_init)                                                                                                        \
    X(sws_freeContext)                                                                                                 \
    X(sws_getCachedContext)                                                                                            \
    X(sws_getContext)                                                                                                  \
    X(sws_scale)

// One function pointer per listed name, each called like the function itself, as in
// libav->av_frame_alloc(). The members have no initializers, so a table is usable only after Load
// has returned true for it.
struct KvLibav {
// The type comes from the header's declaration, so a call through the table is checked against the
// same signature as a direct call. The leading :: is needed because the member has the function's
// own name and would otherwise be what the lookup finds. decltype does not evaluate its operand,
// so naming the function here creates no link dependency on libav.
#define KV_LIBAV_MEMBER(name) decltype(&::name) name;
    KV_LIBAV_FUNCTIONS(KV_LIBAV_MEMBER)
#undef KV_LIBAV_MEMBER
};

// The table has static storage: every successful call gives the same pointer, which the caller
// must not free. The first call may take a while, as it opens the libraries, and its answer holds
// for the rest of the run, null included. Test for null before using a member.
const KvLibav *KvLibavGet();
