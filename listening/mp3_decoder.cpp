#include "listening/mp3_decoder.h"

#include <mpg123.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

namespace {

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

bool StatFile(const std::string& path, off_t& size, int64_t& mtimeNs) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    size = st.st_size;
    mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// A handle set up the same way for indexing and decoding: gapless, quiet, a growing index that
// keeps every frame, and never fuzzy seeks (they guess offsets from the Xing table and land
// seconds away from the wanted sample).
mpg123_handle* NewHandle() {
    InitLibrary();
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) return nullptr;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_FUZZY, 0);
    mpg123_param(mh, MPG123_INDEX_SIZE, -4096, 0);
    return mh;
}

// Frames to decode and throw away before the wanted one after a seek. Layer III frames take part
// of their data from up to 511 bytes (255 for MPEG-2/2.5) of earlier frames, and the frame before
// the wanted one must decode right as well for its overlap. libmpg123's default of 4 is too few
// for low-bitrate VBR frames and gives samples that differ from a decode from the start, so we
// count for the smallest frame the format allows.
long PreframesFor(const mpg123_frameinfo2& info) {
    const bool mpeg1 = info.version == MPG123_1_0;
    const bool mono = info.mode == MPG123_M_MONO;
    const long minBitrate = mpeg1 ? 32000 : 8000;
    const long frameBytes = (mpeg1 ? 144 : 72) * minBitrate / std::max(info.rate, 1L);
    const long sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const long mainData = std::max(frameBytes - 4 - 2 - sideInfo, 8L);
    const long reservoir = mpeg1 ? 511 : 255;
    return std::min((reservoir + mainData - 1) / mainData + 2, 64L);
}

}  // namespace

bool MpegIndex::Matches(const std::string& otherPath) const {
    off_t size = 0;
    int64_t mtime = 0;
    return otherPath == path && StatFile(otherPath, size, mtime) && size == fileSize &&
           mtime == fileMtimeNs;
}

std::shared_ptr<const MpegIndex> BuildMpegIndex(const std::string& path,
                                                const std::atomic<bool>& cancel) {
    auto index = std::make_shared<MpegIndex>();
    index->path = path;
    if (!StatFile(path, index->fileSize, index->fileMtimeNs)) return nullptr;
    mpg123_handle* mh = NewHandle();
    if (!mh) return nullptr;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> guard(mh, &mpg123_delete);
    if (mpg123_open(mh, path.c_str()) != MPG123_OK) return nullptr;
    for (;;) {
        if (cancel.load(std::memory_order_relaxed)) return nullptr;
        const int rc = mpg123_framebyframe_next(mh);
        if (rc == MPG123_DONE) break;
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) return nullptr;
    }
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    if (mpg123_index(mh, &offsets, &step, &fill) != MPG123_OK || fill == 0) return nullptr;
    index->offsets.assign(offsets, offsets + fill);
    index->step = step;
    return index;
}

Mp3Decoder::Mp3Decoder() = default;

Mp3Decoder::~Mp3Decoder() { Close(); }

void Mp3Decoder::Close() {
    if (m_handle) mpg123_delete(m_handle);
    m_handle = nullptr;
    m_rate = 0;
    m_channels = 0;
    m_usesIndex = false;
    m_decoded = false;
}

bool Mp3Decoder::Open(const std::string& path, std::shared_ptr<const MpegIndex> index) {
    Close();
    m_path = path;
    m_index = std::move(index);
    m_fixedRate = 0;
    m_fixedChannels = 0;
    return ProbeFormat() && OpenHandle();
}

bool Mp3Decoder::ProbeFormat() {
    mpg123_handle* mh = NewHandle();
    if (!mh) return false;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> guard(mh, &mpg123_delete);
    // Only 16-bit output, at whatever rate and channel count the file starts with: no resampling.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(mh, m_path.c_str()) != MPG123_OK) return false;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) return false;
    if (encoding != MPG123_ENC_SIGNED_16 || rate <= 0 || channels < 1 || channels > 2) return false;
    m_fixedRate = rate;
    m_fixedChannels = channels;
    return true;
}

bool Mp3Decoder::OpenHandle() {
    Close();
    mpg123_handle* mh = NewHandle();
    if (!mh) return false;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> guard(mh, &mpg123_delete);

    // The device plays in the format the file starts with. A file joined from parts (stereo then
    // mono, 44.1 then 48 kHz) changes it part way; allowing this one format alone makes the
    // library convert such parts instead of handing over samples the device would mistime.
    mpg123_format_none(mh);
    mpg123_format(mh, m_fixedRate, m_fixedChannels == 1 ? MPG123_MONO : MPG123_STEREO,
                  MPG123_ENC_SIGNED_16);

    if (mpg123_open(mh, m_path.c_str()) != MPG123_OK) return false;
    bool usesIndex = false;
    if (m_index && !m_index->offsets.empty() && m_index->Matches(m_path)) {
        // The library copies the table.
        usesIndex = mpg123_set_index(mh, const_cast<off_t*>(m_index->offsets.data()), m_index->step,
                                     m_index->offsets.size()) == MPG123_OK;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) return false;
    if (encoding != MPG123_ENC_SIGNED_16 || rate != m_fixedRate || channels != m_fixedChannels) return false;
    mpg123_frameinfo2 info {};
    if (mpg123_info2(mh, &info) != MPG123_OK) return false;
    m_layer = info.layer;
    m_frameSamples = std::max(mpg123_spf(mh), 1);
    if (info.layer == 3) {
        m_minPreframes = PreframesFor(info);
        // The synthesis filter writes into a ring of 16 slots, one step per 32 output samples
        // (36 steps per frame, 18 for MPEG-2/2.5); where in the ring a frame lands changes how its
        // sums are rounded. A frame lands where a decode
        // from the start puts it only if decoding began a multiple of this many frames earlier.
        m_synthPeriod = info.version == MPG123_1_0 ? 4 : 8;
    } else {
        // Layers I and II keep nothing between frames but the synthesis ring, which their frames
        // (12 and 36 steps) meet at the same slot only every fourth frame.
        m_minPreframes = 1;
        m_synthPeriod = 4;
    }

    m_handle = guard.release();
    m_rate = rate;
    m_channels = channels;
    m_usesIndex = usesIndex;
    return true;
}

bool Mp3Decoder::SeekSample(int64_t position) {
    if (!m_handle || position < 0) return false;
    // A seek does not reset the synthesis ring: after any decoding, start from a fresh handle.
    if (m_decoded && !OpenHandle()) return false;
    // The library places a sample by the encoder delay the file's tag claims; a damaged tag that
    // claims more than the file holds puts the first samples past the end, where a decode from
    // the start still finds them. Near the start a seek saves nothing anyway.
    if (position <= (m_minPreframes + m_synthPeriod) * m_frameSamples) return DecodeFromStartTo(position);
    mpg123_param(m_handle, MPG123_PREFRAMES, m_minPreframes + m_synthPeriod, 0);
    if (mpg123_seek(m_handle, static_cast<off_t>(position), SEEK_SET) < 0) return false;
    // The frame that holds the sample; decoding begins `preframes` frames before it, on frame 0
    // or on a multiple of the synthesis period.
    const off_t frame = mpg123_tellframe(m_handle);
    if (frame < 0) return false;
    if (frame <= m_minPreframes) return DecodeFromStartTo(position);
    if (m_layer != 3) {
        // In these layers the library decodes at most two frames before the one sought, too few
        // to begin on a multiple of the period: seek to a frame whose one preframe does, and drop
        // the samples up to `position`.
        const off_t start = frame - (frame - 1) % m_synthPeriod;
        mpg123_param(m_handle, MPG123_PREFRAMES, 1, 0);
        if (mpg123_seek_frame(m_handle, start, SEEK_SET) < 0) return false;
        const off_t at = mpg123_tell(m_handle);
        return at >= 0 && at <= position && DropSamples(position - at);
    }
    long preframes = static_cast<long>(frame);
    if (frame > m_minPreframes)
        preframes = m_minPreframes + static_cast<long>((frame - m_minPreframes) % m_synthPeriod);
    if (preframes != m_minPreframes + m_synthPeriod) {
        mpg123_param(m_handle, MPG123_PREFRAMES, preframes, 0);
        if (mpg123_seek(m_handle, static_cast<off_t>(position), SEEK_SET) < 0) return false;
    }
    return true;
}

bool Mp3Decoder::DecodeFromStartTo(int64_t position) { return OpenHandle() && DropSamples(position); }

bool Mp3Decoder::DropSamples(int64_t count) {
    unsigned char dropped[16384];
    uint64_t left = static_cast<uint64_t>(count) * BytesPerPosition();
    while (left > 0) {
        const size_t got = Read(dropped, static_cast<size_t>(std::min<uint64_t>(left, sizeof dropped)));
        if (got == 0) break;  // past the end: nothing more to read, as after a seek there
        left -= got;
    }
    return true;
}

size_t Mp3Decoder::Read(unsigned char* out, size_t bytes) {
    if (!m_handle) return 0;
    size_t total = 0;
    while (total < bytes) {
        size_t done = 0;
        const int rc = mpg123_read(m_handle, out + total, bytes - total, &done);
        total += done;
        // Only the format found at open is allowed, so a part in another one arrives converted.
        if (rc == MPG123_NEW_FORMAT) continue;
        if (rc != MPG123_OK) break;
        if (done == 0) break;
    }
    if (total > 0) m_decoded = true;
    return total;
}
