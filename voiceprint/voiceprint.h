#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A memo's voiceprint: a spectrogram drawn to the canvas's size, packed RGB rows (the layout of
// wxImage data and of a TurboJPEG RGB buffer). Row 0 is the top, the highest frequency.
struct VoiceprintPicture {
    int width = 600;
    int height = 300;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes
};

// Draws voiceprints. Column c shows the sound around the samples the canvas maps to column c, so
// the play cursor and a mouse mark fall on the sound they name; the two margin columns at each
// side stay black. Rows run from 0 Hz at the bottom to about 8 kHz (less when the recording's
// rate cannot carry that much) at the top; the loudest point of the memo is brightest and 80 dB
// below it is black. One painter may be used from one thread at a time; painters on different
// threads share FFT plans safely.
class VoiceprintPainter {
public:
    explicit VoiceprintPainter(int width = 600, int height = 300);
    ~VoiceprintPainter();
    VoiceprintPainter(const VoiceprintPainter&) = delete;
    VoiceprintPainter& operator=(const VoiceprintPainter&) = delete;

    // Spectrogram of `count` mono samples (full scale +-1) across exactly the columns the canvas
    // maps a memo of `count` samples to; other columns black. No samples or no usable rate give
    // an all-black picture.
    VoiceprintPicture Paint(const float* mono, size_t count, long sampleRate);
    // The same into `picture`, whose buffer is reused: a caller that paints memo after memo
    // keeps one picture instead of taking fresh pages for every memo.
    void Paint(const float* mono, size_t count, long sampleRate, VoiceprintPicture& picture);

    // Highest frequency the top row shows for a recording of this rate.
    static double TopFrequency(long sampleRate);
    // Row whose frequency lies closest to `hz` (0 is the top row).
    int RowOfFrequency(double hz, long sampleRate) const;

private:
    struct Frames;
    struct Buffers;
    int m_width;
    int m_height;
    std::unique_ptr<Frames> m_frames;  // FFT buffers of the last size used
    std::unique_ptr<Buffers> m_buffers;
};

// Encodes pictures as JPEGs, one after another, into a buffer of its own that lasts from picture
// to picture: a maker of hundreds of pictures takes no fresh memory for each. One encoder may be
// used from one thread at a time.
class VoiceprintJpegEncoder {
public:
    VoiceprintJpegEncoder();
    ~VoiceprintJpegEncoder();
    VoiceprintJpegEncoder(const VoiceprintJpegEncoder&) = delete;
    VoiceprintJpegEncoder& operator=(const VoiceprintJpegEncoder&) = delete;

    // On failure false and, when `error` is given, the reason.
    bool Encode(const VoiceprintPicture& picture, std::string* error, int quality = 85);
    // The last picture's JPEG bytes, until the next Encode.
    const unsigned char* Data() const { return m_buffer; }
    size_t Size() const { return m_size; }

private:
    void* m_handle = nullptr;
    unsigned char* m_buffer = nullptr;
    unsigned long m_capacity = 0;
    unsigned long m_size = 0;
};

// Writes the picture as a JPEG at `path` through a SafeFile (synced, folder too), so that a reader
// of `path` never sees half a picture, even after a power cut, and a failure leaves nothing
// behind. On failure gives false and, when `error` is given, the reason.
bool WriteVoiceprintJpeg(const VoiceprintPicture& picture, const std::string& path, std::string* error,
                         int quality = 85);
