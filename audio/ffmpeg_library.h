#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <string>

#include "platform/shared_library.h"

// The FFmpeg functions the media decoder calls, by library.
#define VARNEL_FFMPEG_FUNCTIONS(X)                                                                        \
    X(avutil, av_strerror)                                                                                \
    X(avutil, av_log_set_level)                                                                           \
    X(avutil, av_dict_set)                                                                                \
    X(avutil, av_dict_free)                                                                               \
    X(avutil, av_frame_alloc)                                                                             \
    X(avutil, av_frame_unref)                                                                             \
    X(avutil, av_frame_free)                                                                              \
    X(avutil, av_channel_layout_compare)                                                                  \
    X(avutil, av_channel_layout_copy)                                                                     \
    X(avutil, av_channel_layout_default)                                                                  \
    X(avutil, av_channel_layout_uninit)                                                                   \
    X(swresample, swr_alloc_set_opts2)                                                                    \
    X(swresample, swr_init)                                                                               \
    X(swresample, swr_get_out_samples)                                                                    \
    X(swresample, swr_convert)                                                                            \
    X(swresample, swr_free)                                                                               \
    X(avcodec, avcodec_find_decoder)                                                                      \
    X(avcodec, avcodec_get_name)                                                                          \
    X(avcodec, avcodec_alloc_context3)                                                                    \
    X(avcodec, avcodec_parameters_to_context)                                                             \
    X(avcodec, avcodec_open2)                                                                             \
    X(avcodec, avcodec_send_packet)                                                                       \
    X(avcodec, avcodec_receive_frame)                                                                     \
    X(avcodec, avcodec_free_context)                                                                      \
    X(avcodec, av_packet_alloc)                                                                           \
    X(avcodec, av_packet_unref)                                                                           \
    X(avcodec, av_packet_free)                                                                            \
    X(avformat, avformat_open_input)                                                                      \
    X(avformat, avformat_find_stream_info)                                                                \
    X(avformat, avformat_close_input)                                                                     \
    X(avformat, av_read_frame)                                                                            \
    X(avformat, avio_feof)

// FFmpeg's libraries, opened when the first recording that is not a plain MP3 is read instead of
// when the program starts: with everything they depend on they are well over a hundred libraries,
// whose loading costs every start of the lesson maker and the reader about 70 ms, and an MP3
// (libmpg123 decodes it) never needs them. Each library is opened by the soname of the major
// version whose headers this was built with, so a build never calls into an incompatible one.
class FfmpegLibrary {
public:
    struct Sonames {
        const char* avutil;
        const char* swresample;
        const char* avcodec;
        const char* avformat;
    };
    // The sonames of the headers built with ("libavformat.so.59", ...).
    static Sonames BuiltWith();
    // The process's own, opened on the first call (any thread; later calls wait for the first).
    static const FfmpegLibrary& Shared();

    explicit FfmpegLibrary(const Sonames& sonames);
    ~FfmpegLibrary();
    FfmpegLibrary(const FfmpegLibrary&) = delete;
    FfmpegLibrary& operator=(const FfmpegLibrary&) = delete;

    // Every library opened and every function found.
    bool IsLoaded() const { return m_error.empty(); }
    // Why not, naming the library: "FFmpeg's library libavformat.so.59 cannot be loaded (...)".
    const std::string& Error() const { return m_error; }

#define VARNEL_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
    VARNEL_FFMPEG_FUNCTIONS(VARNEL_FFMPEG_MEMBER)
#undef VARNEL_FFMPEG_MEMBER

private:
    std::unique_ptr<SharedLibrary> m_avutil, m_swresample, m_avcodec, m_avformat;
    std::string m_error;
};
