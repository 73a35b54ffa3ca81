/*
 * Turns the sound of one recording into 16-bit mono samples at a rate an MP3 can have. Open checks
 * the file, picks an audio stream and prepares its codec. Read then copies samples out of
 * m_pending and calls Refill when they run out; Refill moves packets from the demuxer to the
 * codec, and the decoded frames through the resampler, until there are samples. Damaged pieces are
 * counted and passed over, while a failure that stops decoding is kept in m_error and ends the
 * stream.
 */
#include "audio/media_decoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/ffmpeg_library.h"

namespace {

// Containers a recording comes in. Playlists, image sequences and the concat demuxer are left
// out on purpose: they open other files or addresses named inside the file.
const char kContainers[] =
    "mp3,wav,w64,flac,ogg,mov,matroska,webm,aac,asf,avi,aiff,caf,amr,ac3,eac3,dts,mpeg,mpegts,flv,wv,"
    "ape,tta,au,voc,mpc,mpc8,truehd,mlp,loas,latm,mp2,xwma,rm,nut,ircam,sox,wsaud,dsf,iff,oma";

std::string AvText(const FfmpegLibrary& ff, int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    ff.av_strerror(code, buf, sizeof buf);
    return buf;
}

void QuietOnce(const FfmpegLibrary& ff) {
    // The library would print every damaged packet on standard error; damage is counted instead.
    static std::once_flag once;
    // The level is global to the library, so one call serves every decoder, even when several
    // threads open recordings at once.
    std::call_once(once, [&ff] { ff.av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

// Keeps a rate MP3 has. Above 48000 it goes down within the same family: 88200 becomes 44100 and
// 96000 becomes 48000. Any other rate goes up to the next one, 18000 to 22050, so that no high
// tones are lost.
long Mp3RateFor(long sourceRate) {
    static const long kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (long r : kRates)
        if (r == sourceRate) return r;
    if (sourceRate > 48000) return sourceRate % 44100 == 0 ? 44100 : 48000;
    for (long r : kRates)
        if (r > sourceRate) return r;
    return 48000;
}

// Owns the FFmpeg objects of one open recording, so that an early return from Open frees whatever
// was made so far. The free functions called in the destructor accept pointers that are still
// null.
struct MediaDecoder::Impl {
    explicit Impl(const FfmpegLibrary& library) : ff(library) {}

    // Must outlive this object, whose destructor calls into it.
    const FfmpegLibrary& ff;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool flushing = false;     // the codec was told the packets ended
    int badReadsInARow = 0;
    // The input format the resampler was set up for; a stream may change it on the way.
    int swrRate = 0, swrFormat = -1;
    AVChannelLayout swrLayout{};

    ~Impl() {
        ff.swr_free(&swr);
        ff.av_channel_layout_uninit(&swrLayout);
        ff.av_frame_free(&frame);
        ff.av_packet_free(&packet);
        ff.avcodec_free_context(&codec);
        ff.avformat_close_input(&format);
    }
};

MediaDecoder::MediaDecoder() = default;
MediaDecoder::MediaDecoder(const FfmpegLibrary& library) : m_library(&library) {}
MediaDecoder::~MediaDecoder() = default;

// Open runs this first, so that leftover samples, the end mark and the damage count of one
// recording cannot reach the next.
void MediaDecoder::Close() {
    m_impl.reset();
    m_pending.clear();
    m_pendingAt = 0;
    m_ended = false;
    m_error.clear();
    m_damaged = 0;
    m_libraryMissing = false;
}

// Returns false so that a caller can report and leave in one statement. Setting m_ended makes
// later Refill calls stop at once, which keeps this error in place.
bool MediaDecoder::Fail(const std::string& why) {
    m_error = why;
    m_ended = true;
    return false;
}

// A negative stream takes the first audio stream; otherwise the index counts all streams, so with
// video at 0 the sound may be 1. Everything is built in a local Impl that becomes m_impl only at
// the end, so after a failed Open, Read returns 0.
bool MediaDecoder::Open(const std::string& path, int stream, std::string& error) {
    Close();
    m_path = path;
    // FFmpeg would wait in its open for a writer to a FIFO, and read a device forever.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + (S_ISDIR(info.st_mode) ? " is a folder, not a recording" : " is not a regular file");
        return false;
    }
    // Asked for only after the file checks, so a wrong path is reported without loading FFmpeg.
    const FfmpegLibrary& ff = m_library ? *m_library : FfmpegLibrary::Shared();
    if (!ff.IsLoaded()) {
        m_libraryMissing = true;
        error = path + ": only MP3 recordings can be read without FFmpeg, and " + ff.Error();
        return false;
    }
    QuietOnce(ff);
    auto impl = std::make_unique<Impl>(ff);
    AVDictionary* options = nullptr;
    ff.av_dict_set(&options, "protocol_whitelist", "file", 0);
    ff.av_dict_set(&options, "format_whitelist", kContainers, 0);
    // "file:" keeps a name with a colon in it from being taken for a protocol.
    const int opened = ff.avformat_open_input(&impl->format, ("file:" + path).c_str(), nullptr, &options);
    // The open call leaves the options it did not use in the dictionary, and they are ours to free
    // whether or not it succeeded.
    ff.av_dict_free(&options);
    // A failed open has already freed the context and set the pointer to null, so the destructor
    // has nothing to close.
    if (opened < 0) {
        if (opened == AVERROR(ENOENT) || opened == AVERROR(EACCES) || opened == AVERROR(EISDIR))
            error = "cannot read " + path + ": " + AvText(ff, opened);
        else
            error = path + " is not an MP3 file or any other audio or video file FFmpeg can read";
        return false;
    }
    if (ff.avformat_find_stream_info(impl->format, nullptr) < 0) {
        error = path + " is not an MP3 file or any other audio or video file FFmpeg can read";
        return false;
    }
    // Collected for the error message: with video at 0 and sound at 1 and 2, asking for stream 0
    // reports "1, 2".
    std::string audioStreams;
    for (unsigned i = 0; i < impl->format->nb_streams; ++i) {
        const AVCodecParameters* p = impl->format->streams[i]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        audioStreams += (audioStreams.empty() ? "" : ", ") + std::to_string(i);
        if (impl->stream < 0 && (stream < 0 || stream == static_cast<int>(i))) impl->stream = static_cast<int>(i);
    }
    if (impl->stream < 0) {
        if (audioStreams.empty())
            error = path + " holds no sound: it has no audio stream";
        else
            error = "stream " + std::to_string(stream) + " of " + path + " is not an audio stream (its audio streams: " +
                    audioStreams + ")";
        return false;
    }
    AVStream* st = impl->format->streams[impl->stream];
    // Lets the demuxer drop the packets of the other streams, such as video. Refill still checks
    // the stream of each packet it gets.
    for (unsigned i = 0; i < impl->format->nb_streams; ++i)
        if (static_cast<int>(i) != impl->stream) impl->format->streams[i]->discard = AVDISCARD_ALL;
    const AVCodec* codec = ff.avcodec_find_decoder(st->codecpar->codec_id);
    m_formatName = impl->format->iformat->name;
    // Looked up before the decoder is tested, because the message about a missing decoder names
    // the codec.
    m_codecName = ff.avcodec_get_name(st->codecpar->codec_id);
    if (!codec) {
        error = path + ": FFmpeg has no decoder for its " + m_codecName + " sound";
        return false;
    }
    impl->codec = ff.avcodec_alloc_context3(codec);
    impl->packet = ff.av_packet_alloc();
    impl->frame = ff.av_frame_alloc();
    if (!impl->codec || !impl->packet || !impl->frame) {
        error = "out of memory";
        return false;
    }
    // The order matters: the parameters are copied, the comma expression then sets the packets'
    // time base, and the codec is opened with both in place.
    if (ff.avcodec_parameters_to_context(impl->codec, st->codecpar) < 0 ||
        (impl->codec->pkt_timebase = st->time_base, ff.avcodec_open2(impl->codec, codec, nullptr)) < 0) {
        error = path + ": its " + m_codecName + " sound cannot be decoded";
        return false;
    }
    m_sourceRate = impl->codec->sample_rate > 0 ? impl->codec->sample_rate : st->codecpar->sample_rate;
    if (m_sourceRate <= 0) {
        error = path + ": its sound has no sample rate";
        return false;
    }
    m_rate = Mp3RateFor(m_sourceRate);
    // The stream's own duration is preferred to the container's. 30000 ticks of 1/1000 s are 30 s,
    // which at 44100 Hz makes m_expected 1323000 samples; it is 0 when neither duration is known.
    double seconds = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        seconds = st->duration * av_q2d(st->time_base);
    else if (impl->format->duration != AV_NOPTS_VALUE && impl->format->duration > 0)
        seconds = double(impl->format->duration) / AV_TIME_BASE;
    m_expected = seconds * m_rate;
    m_impl = std::move(impl);
    return true;
}

// Returns fewer than count samples only when the sound has ended or failed. With 600 samples
// pending and 1000 wanted, it copies 600, refills, and takes the other 400 from the new ones.
size_t MediaDecoder::Read(int16_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        if (m_pendingAt == m_pending.size()) {
            // Refill works only while m_pending is empty, so the used samples must go first.
            m_pending.clear();
            m_pendingAt = 0;
            if (!Refill()) break;
        }
        const size_t n = std::min(count - done, m_pending.size() - m_pendingAt);
        std::memcpy(out + done, m_pending.data() + m_pendingAt, n * sizeof(int16_t));
        m_pendingAt += n;
        done += n;
    }
    return done;
}

// Asks the codec for frames before it reads a packet, since one packet can hold several. A frame
// may yield no samples yet because the resampler holds some back, so the loop watches m_pending
// rather than the frames.
bool MediaDecoder::Refill() {
    if (!m_impl || m_ended) return false;
    Impl& d = *m_impl;
    const FfmpegLibrary& ff = d.ff;
    // Converts what the resampler is given (or, with no frame, what it still holds) onto m_pending.
    auto convert = [&](const AVFrame* frame) -> bool {
        const int in = frame ? frame->nb_samples : 0;
        // This is an upper bound. If it says 1200 and the conversion gives 1152, m_pending grows
        // by 1200 and is then cut back to the 1152 written.
        const int room = ff.swr_get_out_samples(d.swr, in);
        if (room <= 0) return true;
        const size_t base = m_pending.size();
        m_pending.resize(base + static_cast<size_t>(room));
        // Taken after the resize, which may move the buffer.
        uint8_t* outPlane = reinterpret_cast<uint8_t*>(m_pending.data() + base);
        const int got = ff.swr_convert(d.swr, &outPlane, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, in);
        if (got < 0) {
            m_pending.resize(base);
            return Fail("cannot convert the sound of " + m_path + ": " + AvText(ff, got));
        }
        m_pending.resize(base + static_cast<size_t>(got));
        return true;
    };
    auto setUpResampler = [&](const AVFrame* frame) -> bool {
        const bool same = d.swr && d.swrRate == frame->sample_rate && d.swrFormat == frame->format &&
                          ff.av_channel_layout_compare(&d.swrLayout, &frame->ch_layout) == 0;
        if (same) return true;
        if (d.swr && !convert(nullptr)) return false;  // what the old one holds comes first
        ff.swr_free(&d.swr);
        ff.av_channel_layout_uninit(&d.swrLayout);
        AVChannelLayout layout{};
        // An unspecified layout has only a channel count, so the default for that count stands in:
        // two channels become stereo, and a count of 0 is taken as mono.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            ff.av_channel_layout_default(&layout, std::max(1, frame->ch_layout.nb_channels));
        else
            ff.av_channel_layout_copy(&layout, &frame->ch_layout);
        // Speech is one voice: every channel is mixed into one, scaled so that the mix cannot clip.
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        const int rc = ff.swr_alloc_set_opts2(&d.swr, &mono, AV_SAMPLE_FMT_S16, static_cast<int>(m_rate), &layout,
                                              static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        ff.av_channel_layout_uninit(&layout);
        if (rc < 0 || ff.swr_init(d.swr) < 0)
            return Fail("cannot convert the sound of " + m_path + " (" + std::to_string(frame->ch_layout.nb_channels) +
                        " channels at " + std::to_string(frame->sample_rate) + " Hz)");
        // Remembers the layout as the frame gave it, not the default that may have replaced it.
        // Otherwise a stream with an unspecified layout would never compare equal and would get a
        // new resampler for every frame.
        ff.av_channel_layout_copy(&d.swrLayout, &frame->ch_layout);
        d.swrRate = frame->sample_rate;
        d.swrFormat = frame->format;
        return true;
    };

    int refusedInARow = 0;
    while (m_pending.empty()) {
        const int received = ff.avcodec_receive_frame(d.codec, d.frame);
        if (received == 0) {
            refusedInARow = 0;
            const bool ok = setUpResampler(d.frame) && convert(d.frame);
            // Released before the result is tested, so that a failure lets go of the frame's
            // buffers too.
            ff.av_frame_unref(d.frame);
            if (!ok) return false;
            continue;
        }
        if (received == AVERROR_EOF) {
            // The resampler may still hold the last samples. If it does, this call returns true
            // with them, and m_ended makes the next one return false.
            if (d.swr && !convert(nullptr)) return false;
            m_ended = true;
            break;
        }
        if (received != AVERROR(EAGAIN)) {
            // A frame the codec could not make: count it and go on with the next packet.
            ++m_damaged;
            // A codec that kept giving the same error would hold this loop forever, so the 1001st
            // in a row is final. Each decoded frame starts the count again.
            if (++refusedInARow > 1000) return Fail(m_path + ": its sound cannot be decoded: " + AvText(ff, received));
            continue;
        }
        // After the null packet there is nothing more to feed the codec, so a request for input
        // means the end.
        if (d.flushing) {
            m_ended = true;
            break;
        }
        const int read = ff.av_read_frame(d.format, d.packet);
        if (read < 0) {
            if (read == AVERROR_EOF || ff.avio_feof(d.format->pb)) {
                // A null packet tells the codec to hand out the frames it has delayed; the loop
                // goes on to collect them.
                ff.avcodec_send_packet(d.codec, nullptr);
                d.flushing = true;
                continue;
            }
            // A demuxer that meets garbage says so and finds its way to the next packet; a failing
            // disk or a file cut short under us is an error.
            if (read == AVERROR_INVALIDDATA && ++d.badReadsInARow < 1000) {
                // Up to 999 bad reads in a row are passed over, and the 1000th falls through to
                // Fail. The count lives in Impl, so it carries over between calls until a read
                // succeeds.
                ++m_damaged;
                continue;
            }
            return Fail("cannot read " + m_path + ": " + AvText(ff, read));
        }
        d.badReadsInARow = 0;
        if (d.packet->stream_index == d.stream) {
            // A packet the codec rejects is counted and dropped, and decoding goes on with the
            // next.
            const int sent = ff.avcodec_send_packet(d.codec, d.packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) ++m_damaged;
        }
        // Needed for packets of other streams as well, since each successful read hands over a
        // reference to its data.
        ff.av_packet_unref(d.packet);
    }
    return !m_pending.empty();
}
