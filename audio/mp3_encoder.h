#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct lame_global_struct;

// Writes mono 16-bit samples as an MP3 file with LAME, for a lesson made from a recording in
// another format. The settings suit speech that a learner plays again and again, often slowed:
//   - mono: one voice; a stereo mix of it costs twice the bits for nothing a learner hears;
//   - the recording's own sample rate (see Mp3RateFor), so that the lesson's sample positions are
//     the recording's and nothing is resampled twice;
//   - variable bit rate at LAME's quality 4 (a read voice takes about 65 kbit/s at 44.1 kHz):
//     pauses cost little and consonants keep their detail up to about 16 kHz, which a slowed
//     play makes audible; a constant 64 kbit/s would cut at 13 kHz and spend as much on silence;
//   - a LAME tag with the encoder's delay and padding, so that a gapless decoder (the reader's)
//     gives back exactly the samples written, each at the position it was written at.
// The file is written as the samples come; memory does not grow with their number.
class Mp3Encoder {
public:
    Mp3Encoder() = default;
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    // Creates `path` (it must not exist). False with a one-line reason.
    bool Open(const std::string& path, long rate, std::string& error);
    bool Write(const int16_t* samples, size_t count, std::string& error);
    // Flushes the last frames, writes the tag into the first frame and syncs the file to disk.
    bool Finish(std::string& error);

private:
    bool WriteBytes(const unsigned char* data, size_t size, std::string& error);
    void Release();

    lame_global_struct* m_lame = nullptr;
    int m_fd = -1;
    std::string m_path;
    std::vector<unsigned char> m_buffer;
};
