/*
 * Decodes a recording to mono floats through one of two decoders. Open settles which, and that
 * choice steers the rest: with m_mp3 set, Read uses the MP3 decoder and ReaderFrom can make a
 * second reader; otherwise samples come from m_media and may also go to an encoder. EncodeTo
 * belongs between Open and the first Read, because Open drops the encoder and samples read before
 * EncodeTo are not written. A failed write is kept in m_error, which stops Read and is reported by
 * Finish.
 */
#include "audio/recording_reader.h"

#include <algorithm>

#include "audio/media_decoder.h"
#include "audio/mp3_encoder.h"
#include "audio/mp3_decoder.h"
#include "audio/mpeg_frame_walker.h"
#include "audio/sample_format.h"

RecordingKind ProbeRecording(const std::string& path, const FfmpegLibrary* library) {
    const auto reader = library ? std::make_unique<RecordingReader>(*library) : std::make_unique<RecordingReader>();
    std::string error;
    // Stream -1 allows the MP3 shortcut in Open, so a plain MP3 is recognised without FFmpeg. A
    // failure means None only when FFmpeg was there and still could not open the file.
    if (!reader->Open(path, -1, error)) return reader->LibraryMissing() ? RecordingKind::Other : RecordingKind::None;
    return reader->IsMp3() ? RecordingKind::Mp3 : RecordingKind::Other;
}

RecordingReader::RecordingReader() = default;
RecordingReader::RecordingReader(const FfmpegLibrary& library) : m_library(&library) {}
RecordingReader::~RecordingReader() = default;

bool RecordingReader::Open(const std::string& path, int stream, std::string& error, Mp3Mix mix) {
    m_mp3.reset();
    m_encoder.reset();
    m_error.clear();
    m_libraryMissing = false;
    m_path = path;
    m_mix = mix;
    // Members change only once the decoder has opened, so after a failed try Open can still go on
    // to FFmpeg. m_channels then tells Read whether two channels are left to mix.
    auto openMp3 = [this, &path] {
        auto mp3 = std::make_unique<Mp3Decoder>();
        mp3->MixToMono(m_mix == Mp3Mix::InDecoder);
        if (!mp3->Open(path)) return false;
        m_mp3 = std::move(mp3);
        m_rate = m_mp3->Rate();
        m_channels = m_mp3->Channels();
        m_description = "MP3";
        return true;
    };
    // Most recordings are plain MP3s, told by their first frames: they never load FFmpeg.
    if (stream <= 0) {
        MpegBytes bytes(path);
        if (StartsAsPlainMp3(bytes) && openMp3()) return true;
    }
    auto media = m_library ? std::make_unique<MediaDecoder>(*m_library) : std::make_unique<MediaDecoder>();
    std::string mediaError;
    const bool opened = media->Open(path, stream, mediaError);
    m_libraryMissing = !opened && media->LibraryMissing();
    // FFmpeg tells the format from the content. A damaged MP3 it cannot place is still offered
    // to the MP3 decoder, which resyncs past damage, when its name says MP3.
    const bool mp3Name = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".mp3") == 0 ||
                                              path.compare(path.size() - 4, 4, ".MP3") == 0);
    // Two ways back to the MP3 decoder: FFmpeg found a plain MP3, or it could not open a file
    // named as one. If FFmpeg did open the file but the MP3 decoder refuses it, control falls
    // through and FFmpeg decodes it.
    if ((opened && media->IsPlainMp3()) || (!opened && mp3Name && stream <= 0 &&
                                            mediaError.find("cannot read") == std::string::npos)) {
        if (openMp3()) return true;
        if (!opened) {
            // Without FFmpeg the reason is that, not the file.
            error = media->LibraryMissing()
                        ? mediaError
                        : path + " is not an MP3 file or any other audio or video file FFmpeg can read";
            return false;
        }
    }
    if (!opened) {
        error = mediaError;
        return false;
    }
    m_media = std::move(media);
    m_rate = m_media->Rate();
    m_description = m_media->FormatName() + " / " + m_media->CodecName();
    return true;
}

bool RecordingReader::EncodeTo(const std::string& mp3Path, std::string& error) {
    // An MP3 gets no encoder and still counts as success, so callers need not check the format
    // first.
    if (!m_media) return true;
    m_encoder = std::make_unique<Mp3Encoder>();
    return m_encoder->Open(mp3Path, m_rate, error);
}

double RecordingReader::ExpectedSamples() const { return m_media ? m_media->ExpectedSamples() : 0; }

int RecordingReader::DamagedPackets() const { return m_media ? m_media->DamagedPackets() : 0; }

size_t RecordingReader::Read(float* mono, size_t count) {
    if (m_mp3) {
        // A position holds one sample per channel: in 16-bit stereo it takes 4 bytes, so a count
        // of 1024 needs 4096.
        const size_t bytesPer = m_mp3->BytesPerPosition();
        m_raw.resize(count * bytesPer);
        const size_t got = m_mp3->Read(m_raw.data(), m_raw.size()) / bytesPer;
        const int16_t* s = reinterpret_cast<const int16_t*>(m_raw.data());
        if (m_channels == 1) {
            SamplesToFloat(s, got, mono);
        } else {
            StereoToMonoFloat(s, got, mono);
        }
        return got;
    }
    if (!m_media || !m_error.empty()) return 0;
    m_raw.resize(count * sizeof(int16_t));
    int16_t* s = reinterpret_cast<int16_t*>(m_raw.data());
    const size_t got = m_media->Read(s, count);
    // The encoder takes the same 16-bit samples the caller gets as floats. A failed write gives 0
    // just as the end does; only Finish tells them apart.
    if (m_encoder && got > 0 && !m_encoder->Write(s, got, m_error)) return 0;
    SamplesToFloat(s, got, mono);
    return got;
}

std::unique_ptr<RecordingReader> RecordingReader::ReaderFrom(int64_t position) const {
    if (!m_mp3) return nullptr;
    auto reader = std::make_unique<RecordingReader>();
    auto mp3 = std::make_unique<Mp3Decoder>();
    // The decoder's seeks are sample exact: what it reads from `position` on is what a decode from
    // the start in the same mode gives there.
    mp3->MixToMono(m_mix == Mp3Mix::InDecoder);
    // Another rate or channel count than this reader's would make positions and mixing disagree
    // between the two, so such a file is refused.
    if (!mp3->Open(m_path) || mp3->Rate() != m_rate || mp3->Channels() != m_channels || !mp3->SeekSample(position))
        return nullptr;
    reader->m_mp3 = std::move(mp3);
    reader->m_path = m_path;
    reader->m_mix = m_mix;
    reader->m_rate = m_rate;
    reader->m_channels = m_channels;
    reader->m_description = m_description;
    return reader;
}

bool RecordingReader::Finish(std::string& error) {
    // A write or decode error returns before the encoder is finished. After success the encoder is
    // dropped, so a second call does not finish it again.
    if (!m_error.empty()) {
        error = m_error;
        return false;
    }
    if (m_media && !m_media->Error().empty()) {
        error = m_media->Error();
        return false;
    }
    if (m_encoder && !m_encoder->Finish(error)) return false;
    m_encoder.reset();
    return true;
}
