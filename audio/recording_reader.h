#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FfmpegLibrary;

enum class RecordingKind { None, Mp3, Other };
// What `path` holds, judged by its content: an MP3, another recording FFmpeg reads (audio, or
// video with sound), or neither. Where FFmpeg cannot be loaded, a file that is no MP3 counts as
// Other, so that whoever opens it says which library is missing instead of passing the file over
// in silence. `library` is FFmpeg (null: the process's own).
RecordingKind ProbeRecording(const std::string& path, const FfmpegLibrary* library = nullptr);

class Mp3Decoder;
class MediaDecoder;
class Mp3Encoder;

// A recording read once from start to end as mono samples, whatever its format: the lesson
// maker's input. An MP3 (by content, whatever its name) is decoded by the reader's own MP3
// decoder, so that the lesson's positions are the ones the reader plays; anything else FFmpeg
// reads is decoded by FFmpeg and, while it is read, written as the lesson's MP3 (see
// Mp3Encoder), whose gapless decode gives the same samples at the same positions.
class RecordingReader {
public:
    RecordingReader();
    ~RecordingReader();
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    // Where a stereo MP3's channels are mixed: as each sample is read, from the decoder's two, or
    // by the decoder before it synthesises one channel instead of two (see Mp3Decoder::MixToMono),
    // which is cheaper and rounds a sample here and there one step apart.
    enum class Mp3Mix { AfterDecoding, InDecoder };

    // `stream`: see MediaDecoder::Open (an MP3 has only one). False with a one-line reason.
    bool Open(const std::string& path, int stream, std::string& error, Mp3Mix mix = Mp3Mix::AfterDecoding);
    // Opening failed because FFmpeg, needed for this file, cannot be loaded.
    bool LibraryMissing() const { return m_libraryMissing; }
    // True when the recording is an MP3 that a lesson uses as it is.
    bool IsMp3() const { return m_mp3 != nullptr; }
    long Rate() const { return m_rate; }
    // The format, for messages: "MP3", or FFmpeg's names of the container and codec.
    const std::string& Description() const { return m_description; }
    // For a recording that is not an MP3: write the lesson's MP3 at `mp3Path` while reading.
    bool EncodeTo(const std::string& mp3Path, std::string& error);

    // Samples the header promises at Rate(), 0 when it does not say (MP3s: see the lesson maker).
    double ExpectedSamples() const;
    // Fills up to `count` mono samples (full scale +-1); 0 at the end or on an error.
    size_t Read(float* mono, size_t count);
    // After Read gave 0: closes the MP3 being written. False with the reason when the recording
    // could not be read to its end or the MP3 not written.
    bool Finish(std::string& error);
    // Stretches of the recording that could not be decoded and were stepped over.
    int DamagedPackets() const;

    // For an MP3: a second reader of the same file whose first sample is `position`, giving the
    // samples this one gives from there on, so that two threads can decode the two parts of a
    // recording. Null for anything else, or when the file cannot be opened there.
    std::unique_ptr<RecordingReader> ReaderFrom(int64_t position) const;

    // Reads through `library` instead of the process's own FFmpeg.
    explicit RecordingReader(const FfmpegLibrary& library);

private:
    const FfmpegLibrary* m_library = nullptr;
    bool m_libraryMissing = false;
    std::unique_ptr<Mp3Decoder> m_mp3;
    std::unique_ptr<MediaDecoder> m_media;
    std::unique_ptr<Mp3Encoder> m_encoder;
    std::string m_path;
    Mp3Mix m_mix = Mp3Mix::AfterDecoding;
    std::string m_description;
    std::string m_error;
    long m_rate = 0;
    int m_channels = 1;
    std::vector<unsigned char> m_raw;
};
