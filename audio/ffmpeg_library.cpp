#include "audio/ffmpeg_library.h"

#include <libavutil/macros.h>

FfmpegLibrary::Sonames FfmpegLibrary::BuiltWith() {
    return {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
            "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
            "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
            "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};
}

const FfmpegLibrary& FfmpegLibrary::Shared() {
    // Kept to the end of the process: a thread still decoding may be calling into it.
    static const FfmpegLibrary* const shared = new FfmpegLibrary(BuiltWith());
    return *shared;
}

FfmpegLibrary::FfmpegLibrary(const Sonames& sonames) {
    auto open = [this](std::unique_ptr<SharedLibrary>& library, const char* soname) {
        if (!m_error.empty()) return;
        library = std::make_unique<SharedLibrary>(soname);
        if (!library->IsOpen())
            m_error = "FFmpeg's library " + std::string(soname) + " cannot be loaded (" + library->Error() + ")";
    };
    // Each after the ones it depends on, so that a missing one is named itself rather than
    // through the first of the others that cannot be opened without it.
    open(m_avutil, sonames.avutil);
    open(m_swresample, sonames.swresample);
    open(m_avcodec, sonames.avcodec);
    open(m_avformat, sonames.avformat);
#define VARNEL_FFMPEG_FIND(library, name) \
    if (m_error.empty() && !m_##library->Find(#name, name)) m_error = "FFmpeg's library " + m_##library->Error();
    VARNEL_FFMPEG_FUNCTIONS(VARNEL_FFMPEG_FIND)
#undef VARNEL_FFMPEG_FIND
}

FfmpegLibrary::~FfmpegLibrary() = default;
