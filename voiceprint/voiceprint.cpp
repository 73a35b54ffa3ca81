#include "voiceprint/voiceprint.h"

#include <fftw3.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "canvas/canvas_pixels.h"
#include "platform/safe_file.h"
#include "platform/vector_isa.h"

namespace {
constexpr double kTopHz = 8000.0;
constexpr double kRangeDb = 80.0;
// Below this a bin is silence whatever the memo's loudest point: 16-bit quantisation noise lies
// well under it, so a silent memo stays black instead of showing its noise stretched to full scale.
constexpr double kSilenceDb = -110.0;
constexpr double kWindowSeconds = 0.020;
// Lifts the highs by about 6 dB per octave, as speech loses them: without it fricatives and the
// upper formants are faint beside the first formant.
constexpr float kPreEmphasis = 0.95f;

// FFTW's planner is not thread-safe, and planning costs far more than a transform, so plans are
// made once per size under a lock and kept for the life of the program. Executing a plan on other
// (equally aligned) arrays is thread-safe.
fftwf_plan PlanForSize(int size) {
    static std::mutex lock;
    static std::map<int, fftwf_plan> plans;
    std::lock_guard<std::mutex> guard(lock);
    auto found = plans.find(size);
    if (found != plans.end()) return found->second;
    float* in = fftwf_alloc_real(static_cast<size_t>(size));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<size_t>(size) / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
    plans.emplace(size, plan);
    return plan;
}

// Black through violet, red and orange to pale yellow: quiet noise stays dark, formant bands
// stand out red to yellow, and the colour steps make level differences easy to read. Each colour
// is four bytes, red first in memory, so that a pixel is painted with one store of a whole word.
std::array<uint32_t, 256> MakeColourMap() {
    struct Stop {
        double at;
        double r, g, b;
    };
    static const Stop stops[] = {{0.00, 0, 0, 0},      {0.20, 25, 0, 70},    {0.42, 100, 0, 150},
                                 {0.60, 205, 0, 115},  {0.76, 250, 55, 35},  {0.90, 255, 175, 0},
                                 {1.00, 255, 250, 190}};
    std::array<uint32_t, 256> map{};
    for (int i = 0; i < 256; ++i) {
        const double v = i / 255.0;
        size_t k = 1;
        while (k + 1 < std::size(stops) && stops[k].at < v) ++k;
        const Stop& a = stops[k - 1];
        const Stop& b = stops[k];
        const double t = std::clamp((v - a.at) / (b.at - a.at), 0.0, 1.0);
        const uint8_t bytes[4] = {static_cast<uint8_t>(std::lround(a.r + (b.r - a.r) * t)),
                                  static_cast<uint8_t>(std::lround(a.g + (b.g - a.g) * t)),
                                  static_cast<uint8_t>(std::lround(a.b + (b.b - a.b) * t)), 0};
        std::memcpy(&map[i], bytes, 4);
    }
    return map;
}

const uint32_t* ColourMap() {
    static const auto map = MakeColourMap();
    return map.data();
}

// 10 log10(power) to within about 0.02 dB, far finer than the 0.3 dB a colour step stands for:
// the exponent from the float's bits and a short polynomial for the mantissa's logarithm. Runs
// once per bin and column, where the library's log10f was the painter's largest cost.
inline float PowerDb(float power) {
    int32_t bits;
    std::memcpy(&bits, &power, sizeof bits);
    const float exponent = static_cast<float>((bits >> 23) - 127);
    bits = (bits & 0x007FFFFF) | 0x3F800000;
    float m;
    std::memcpy(&m, &bits, sizeof m);  // 1 <= m < 2
    const float log2m = ((0.15824871f * m - 1.05187502f) * m + 3.04788415f) * m - 2.15418557f;
    return (exponent + log2m) * 3.01029996f;
}

int NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

// First sample that the canvas maps to column `c` or further right (count when none is).
size_t FirstSampleOfColumn(int c, size_t count, int width) {
    const int span = width - 4;
    const long n = static_cast<long>(count);
    long s = static_cast<long>(std::ceil(static_cast<double>(c - 2) * n / span));
    s = std::clamp(s, 0L, n);
    while (s > 0 && SampleToColumn(s - 1, n, width) >= c) --s;
    while (s < n && SampleToColumn(s, n, width) < c) ++s;
    return static_cast<size_t>(s);
}
}  // namespace

namespace {
// The window over a frame of samples, after the pre-emphasis; x[-1] is read.
VARNEL_INLINE_KERNEL void WindowedBody(const float* __restrict x, const float* __restrict window, int length,
                                       float* __restrict in) {
    for (int i = 0; i < length; ++i) in[i] = (x[i] - kPreEmphasis * x[i - 1]) * window[i];
}
VARNEL_VECTOR_KERNEL(void, Windowed, (const float* x, const float* window, int length, float* in), (x, window, length, in))

// One column of the picture from its frame's spectrum: the bins' levels, read off between two
// bins for each row, top row first. Returns the louder of `loudest` and the column's loudest value.
VARNEL_INLINE_KERNEL float ColumnLevelsBody(const fftwf_complex* __restrict spectrum, int usedBins, float gain,
                                            const int* __restrict bin, const float* __restrict frac, int height,
                                            float* __restrict db, float* __restrict column, float loudest) {
    for (int k = 0; k <= usedBins; ++k) {
        const float power = (spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]) * gain;
        db[k] = PowerDb(power + 1e-30f);
    }
    for (int y = 0; y < height; ++y) {
        const int k = bin[y];
        column[y] = db[k] + (db[k + 1] - db[k]) * frac[y];
    }
    // The loudest value in a pass of its own, in independent lanes held in registers: kept in the
    // loop above, it went through memory on every row and was the painter's largest cost.
    float lanes[8] = {loudest, loudest, loudest, loudest, loudest, loudest, loudest, loudest};
    int y = 0;
    for (; y + 8 <= height; y += 8)
        for (int j = 0; j < 8; ++j) lanes[j] = column[y + j] > lanes[j] ? column[y + j] : lanes[j];
    for (; y < height; ++y) lanes[0] = column[y] > lanes[0] ? column[y] : lanes[0];
    for (int j = 0; j < 8; ++j) loudest = lanes[j] > loudest ? lanes[j] : loudest;
    return loudest;
}
VARNEL_VECTOR_KERNEL(float, ColumnLevels,
                     (const fftwf_complex* spectrum, int usedBins, float gain, const int* bin, const float* frac,
                      int height, float* db, float* column, float loudest),
                     (spectrum, usedBins, gain, bin, frac, height, db, column, loudest))

// `width` columns of `height` levels each, stored one after the other, into rows `stride` apart.
void Transpose(const float* columns, int width, int height, float* rows, size_t stride) {
    for (int y = 0; y < height; ++y, rows += stride)
        for (int k = 0; k < width; ++k) rows[k] = columns[static_cast<size_t>(k) * height + y];
}

VARNEL_INLINE_KERNEL void ShadesBody(const float* __restrict row, int count, float floorDb, float scale,
                                     uint8_t* __restrict shade) {
    for (int i = 0; i < count; ++i) {
        const float v = (row[i] - floorDb) * scale;
        shade[i] = static_cast<uint8_t>(v <= 0.0f ? 0.0f : std::min(v, 255.0f));
    }
}
VARNEL_VECTOR_KERNEL(void, Shades, (const float* row, int count, float floorDb, float scale, uint8_t* shade),
                     (row, count, floorDb, scale, shade))

// Each pixel as one four-byte store whose last byte the next pixel overwrites; the row's last
// pixel, whose next byte is not the row's, as three.
void Colour(const uint8_t* shade, int count, const uint32_t* colours, uint8_t* rgb) {
    if (count <= 0) return;
    for (int i = 0; i + 1 < count; ++i, rgb += 3) std::memcpy(rgb, &colours[shade[i]], 4);
    std::memcpy(rgb, &colours[shade[count - 1]], 3);
}
}  // namespace

struct VoiceprintPainter::Buffers {
    std::vector<int> rowBin;
    std::vector<float> rowFrac, levels, binDb, tile;
    std::vector<uint8_t> shades;
};

struct VoiceprintPainter::Frames {
    int size = 0;
    int windowLength = 0;
    fftwf_plan plan = nullptr;
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    std::vector<float> window;
    float windowGain = 1.0f;  // 1 / (sum of the window)^2: a full-scale sine peaks near 0.25

    Frames(int fftSize, int length) : size(fftSize), windowLength(length) {
        plan = PlanForSize(size);
        in = fftwf_alloc_real(static_cast<size_t>(size));
        out = fftwf_alloc_complex(static_cast<size_t>(size) / 2 + 1);
        window.resize(static_cast<size_t>(length));
        double sum = 0;
        for (int i = 0; i < length; ++i) {
            window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / length));
            sum += window[i];
        }
        windowGain = static_cast<float>(1.0 / (sum * sum));
    }
    ~Frames() {
        fftwf_free(in);
        fftwf_free(out);
    }
    Frames(const Frames&) = delete;
    Frames& operator=(const Frames&) = delete;
};

VoiceprintPainter::VoiceprintPainter(int width, int height)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)), m_buffers(std::make_unique<Buffers>()) {}

VoiceprintPainter::~VoiceprintPainter() = default;

double VoiceprintPainter::TopFrequency(long sampleRate) { return std::min(kTopHz, sampleRate / 2.0); }

int VoiceprintPainter::RowOfFrequency(double hz, long sampleRate) const {
    const double top = TopFrequency(sampleRate);
    if (m_height <= 1 || top <= 0) return 0;
    const int row = static_cast<int>(std::lround((1.0 - hz / top) * (m_height - 1)));
    return std::clamp(row, 0, m_height - 1);
}

VoiceprintPicture VoiceprintPainter::Paint(const float* mono, size_t count, long sampleRate) {
    VoiceprintPicture picture;
    Paint(mono, count, sampleRate, picture);
    return picture;
}

void VoiceprintPainter::Paint(const float* mono, size_t count, long sampleRate, VoiceprintPicture& picture) {
    picture.width = m_width;
    picture.height = m_height;
    const int firstColumn = SampleToColumn(0, static_cast<long>(count), m_width);
    const int endColumn = SampleToColumn(static_cast<long>(count), static_cast<long>(count), m_width);
    if (!mono || count == 0 || sampleRate < 2 || m_height < 1 || endColumn <= firstColumn) {
        picture.rgb.assign(static_cast<size_t>(m_width) * m_height * 3, 0);
        return;
    }
    // Every pixel is written below: the columns beside the memo black, the others coloured.
    picture.rgb.resize(static_cast<size_t>(m_width) * m_height * 3);

    const int windowLength = std::max(16, static_cast<int>(std::lround(sampleRate * kWindowSeconds)));
    const int size = NextPowerOfTwo(windowLength);
    if (!m_frames || m_frames->size != size || m_frames->windowLength != windowLength)
        m_frames = std::make_unique<Frames>(size, windowLength);
    Frames& f = *m_frames;

    // Where each row reads the spectrum: between two bins, interpolated.
    const double top = TopFrequency(sampleRate);
    const int bins = size / 2 + 1;
    // The buffers are the painter's own, kept from memo to memo: a memo's are a megabyte or so,
    // and new ones for every memo came as fresh pages from the system each time.
    Buffers& b = *m_buffers;
    std::vector<int>& rowBin = b.rowBin;
    std::vector<float>& rowFrac = b.rowFrac;
    rowBin.resize(static_cast<size_t>(m_height));
    rowFrac.resize(static_cast<size_t>(m_height));
    for (int y = 0; y < m_height; ++y) {
        const double hz = m_height > 1 ? top * (m_height - 1 - y) / (m_height - 1) : 0.0;
        const double at = std::min(hz * size / sampleRate, static_cast<double>(bins - 1));
        rowBin[y] = std::min(static_cast<int>(at), bins - 2);
        rowFrac[y] = static_cast<float>(at - rowBin[y]);
    }

    // Bins above the top row are never shown; the logarithms are most of the work.
    const int usedBins = std::min(rowBin[0] + 1, bins - 1);
    const int columns = endColumn - firstColumn;
    // Row by row, as the picture's pixels lie, so that colouring them reads and writes in order.
    // Columns are found one at a time, so a few go into a tile first and are then written across
    // the rows together: stored straight down the rows, each level went to a page of its own
    // (a row is 2.4 kB), and the stores waited on the address cache.
    constexpr int kTileColumns = 16;
    std::vector<float>& levels = b.levels;
    std::vector<float>& binDb = b.binDb;
    std::vector<float>& tile = b.tile;
    levels.resize(static_cast<size_t>(columns) * m_height);  // every value is written below
    tile.resize(static_cast<size_t>(kTileColumns) * m_height);
    binDb.resize(static_cast<size_t>(bins));
    float loudest = -1000.0f;
    size_t columnStart = FirstSampleOfColumn(firstColumn, count, m_width);
    for (int c = firstColumn; c < endColumn; ++c) {
        const size_t columnEnd = FirstSampleOfColumn(c + 1, count, m_width);
        const long centre = static_cast<long>((columnStart + columnEnd) / 2);
        columnStart = columnEnd;
        // Near the memo's ends the frame slides inward rather than running into silence: a sound
        // cut off by the frame's edge would smear across every frequency.
        long from = centre - windowLength / 2;
        if (static_cast<long>(count) >= windowLength)
            from = std::clamp(from, 0L, static_cast<long>(count) - windowLength);
        if (from >= 1 && from + windowLength <= static_cast<long>(count)) {
            Windowed(mono + from, f.window.data(), windowLength, f.in);
        } else {
            for (int i = 0; i < windowLength; ++i) {
                const long s = from + i;
                float v = 0.0f;
                if (s >= 0 && s < static_cast<long>(count)) v = mono[s] - (s > 0 ? kPreEmphasis * mono[s - 1] : 0.0f);
                f.in[i] = v * f.window[i];
            }
        }
        std::fill(f.in + windowLength, f.in + size, 0.0f);
        fftwf_execute_dft_r2c(f.plan, f.in, f.out);
        const int inTile = (c - firstColumn) % kTileColumns;
        loudest = ColumnLevels(f.out, usedBins, f.windowGain, rowBin.data(), rowFrac.data(), m_height, binDb.data(),
                               &tile[static_cast<size_t>(inTile) * m_height], loudest);
        if (inTile == kTileColumns - 1 || c == endColumn - 1)
            Transpose(tile.data(), inTile + 1, m_height, &levels[static_cast<size_t>(c - inTile - firstColumn)],
                      static_cast<size_t>(columns));
    }

    const float floorDb = std::max(loudest - static_cast<float>(kRangeDb), static_cast<float>(kSilenceDb));
    const float scale = 255.0f / static_cast<float>(kRangeDb);
    const uint32_t* colours = ColourMap();  // colour 0 is black, as is all at or below the floor
    std::vector<uint8_t>& shades = b.shades;
    shades.resize(static_cast<size_t>(columns));
    const size_t rowBytes = static_cast<size_t>(m_width) * 3;
    for (int y = 0; y < m_height; ++y) {
        uint8_t* line = &picture.rgb[static_cast<size_t>(y) * rowBytes];
        std::memset(line, 0, static_cast<size_t>(firstColumn) * 3);
        std::memset(line + static_cast<size_t>(endColumn) * 3, 0, static_cast<size_t>(m_width - endColumn) * 3);
        Shades(&levels[static_cast<size_t>(y) * columns], columns, floorDb, scale, shades.data());
        Colour(shades.data(), columns, colours, line + static_cast<size_t>(firstColumn) * 3);
    }
}

namespace {
void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

VoiceprintJpegEncoder::VoiceprintJpegEncoder() : m_handle(tjInitCompress()) {}

VoiceprintJpegEncoder::~VoiceprintJpegEncoder() {
    tjFree(m_buffer);
    if (m_handle) tjDestroy(m_handle);
}

bool VoiceprintJpegEncoder::Encode(const VoiceprintPicture& picture, std::string* error, int quality) {
    m_size = 0;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) {
        SetError(error, "voiceprint picture has no pixels");
        return false;
    }
    if (!m_handle) {
        SetError(error, "jpeg encoder could not start");
        return false;
    }
    // Room for the largest JPEG of this size, kept for the next picture: TurboJPEG's own buffer
    // began small and grew, fresh for every picture.
    const unsigned long room = tjBufSize(picture.width, picture.height, TJSAMP_444);
    // tjAlloc takes an int: a larger size would give a shorter buffer than the encoder is told.
    if (room > static_cast<unsigned long>(INT_MAX)) {
        SetError(error, "voiceprint picture is too large for the jpeg encoder");
        return false;
    }
    if (room > m_capacity) {
        tjFree(m_buffer);
        m_buffer = tjAlloc(static_cast<int>(room));
        m_capacity = m_buffer ? room : 0;
        if (!m_buffer) {
            SetError(error, "no memory for the jpeg encoder");
            return false;
        }
    }
    unsigned char* jpeg = m_buffer;
    unsigned long jpegSize = m_capacity;
    // Full colour resolution: the spectrogram's thin coloured lines blur with subsampled chroma.
    // The fast integer transform costs no visible quality at this size and quality.
    if (tjCompress2(m_handle, picture.rgb.data(), picture.width, 0, picture.height, TJPF_RGB, &jpeg, &jpegSize,
                    TJSAMP_444, std::clamp(quality, 1, 100), TJFLAG_FASTDCT | TJFLAG_NOREALLOC) != 0) {
        SetError(error, std::string("jpeg encoding failed: ") + tjGetErrorStr2(m_handle));
        return false;
    }
    m_size = jpegSize;
    return true;
}

bool WriteVoiceprintJpeg(const VoiceprintPicture& picture, const std::string& path, std::string* error,
                         int quality) {
    VoiceprintJpegEncoder encoder;
    if (!encoder.Encode(picture, error, quality)) return false;
    SafeFile file(path);
    if (!file.write(encoder.Data(), encoder.Size()) || !file.commit()) {
        SetError(error, "cannot write " + path + ": " + std::strerror(file.error()));
        return false;
    }
    return true;
}
