#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FfmpegLibrary;

// One audio stream of any audio or video file FFmpeg's libraries read (WAV, FLAC, Ogg, Opus,
// M4A/M4B, MP4, WebM, MKV, ...), decoded as it is read into mono 16-bit samples at a rate an MP3
// can hold. The file is recognised by its content, never by its name. Memory does not grow with
// the length of the file: one packet and one frame are held at a time.
class MediaDecoder {
public:
    // Reads through the process's FFmpeg, loaded when the first file is opened.
    MediaDecoder();
    // Reads through `library` (tests: one that could not be loaded), which outlives the decoder.
    explicit MediaDecoder(const FfmpegLibrary& library);
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;

    // `stream` is the stream's number as ffprobe lists it ("Stream #0:N"), or -1 for the first
    // audio stream. False with a one-line reason (naming `path`) when the file is no audio or
    // video file, has no such audio stream, or its codec cannot be decoded, or FFmpeg's libraries
    // cannot be loaded.
    bool Open(const std::string& path, int stream, std::string& error);
    void Close();

    // The container as FFmpeg names it ("wav", "mp3", "mov,mp4,m4a,3gp,3g2,mj2", ...) and the
    // codec of the stream read ("aac", "opus", "mp3", ...).
    const std::string& FormatName() const { return m_formatName; }
    const std::string& CodecName() const { return m_codecName; }
    // MPEG audio layer III on its own, not wrapped in another container.
    bool IsPlainMp3() const { return m_formatName == "mp3" && m_codecName == "mp3"; }

    long SourceRate() const { return m_sourceRate; }
    // The output rate: the source's when an MP3 can hold it, otherwise the nearest that it can.
    long Rate() const { return m_rate; }
    // Samples at the output rate that the container's header promises; 0 when it does not say.
    double ExpectedSamples() const { return m_expected; }

    // Fills up to `count` samples; gives how many, 0 at the end or when decoding failed
    // (Error() tells the two apart).
    size_t Read(int16_t* out, size_t count);
    // Set when reading stopped on an error rather than at the end of the file.
    const std::string& Error() const { return m_error; }
    // Packets the codec refused: damaged stretches that were stepped over.
    int DamagedPackets() const { return m_damaged; }
    // The last Open failed because FFmpeg's libraries could not be loaded, not for the file.
    bool LibraryMissing() const { return m_libraryMissing; }

private:
    bool Refill();  // decodes until samples are waiting, or the end; false at the end or on error
    bool Fail(const std::string& why);

    struct Impl;
    const FfmpegLibrary* m_library = nullptr;  // null: the process's own
    std::unique_ptr<Impl> m_impl;
    std::string m_path;
    std::string m_formatName, m_codecName;
    long m_sourceRate = 0;
    long m_rate = 0;
    double m_expected = 0;
    std::string m_error;
    int m_damaged = 0;
    std::vector<int16_t> m_pending;  // resampled samples not read yet
    size_t m_pendingAt = 0;
    bool m_ended = false;
    bool m_libraryMissing = false;
};

// The sample rate an MP3 of a recording at `sourceRate` is best made at: the same when MPEG
// audio has it, otherwise the nearest rate it has (a 96 kHz recording becomes 48 kHz).
long Mp3RateFor(long sourceRate);
