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
}

bool Mp3Decoder::Open(const std::string& path, const MpegIndex* index) {
    Close();
    mpg123_handle* mh = NewHandle();
    if (!mh) return false;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> guard(mh, &mpg123_delete);

    // Only 16-bit output, at whatever rate and channel count the file has: no resampling.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    if (mpg123_open(mh, path.c_str()) != MPG123_OK) return false;
    if (index && !index->offsets.empty() && index->Matches(path)) {
        // The library copies the table.
        mpg123_set_index(mh, const_cast<off_t*>(index->offsets.data()), index->step,
                         index->offsets.size());
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) return false;
    if (encoding != MPG123_ENC_SIGNED_16 || rate <= 0 || channels < 1 || channels > 2) return false;
    mpg123_frameinfo2 info {};
    if (mpg123_info2(mh, &info) == MPG123_OK && info.layer == 3)
        mpg123_param(mh, MPG123_PREFRAMES, PreframesFor(info), 0);

    m_handle = guard.release();
    m_rate = rate;
    m_channels = channels;
    return true;
}

bool Mp3Decoder::SeekSample(int64_t position) {
    if (!m_handle || position < 0) return false;
    return mpg123_seek(m_handle, static_cast<off_t>(position), SEEK_SET) >= 0;
}

size_t Mp3Decoder::Read(unsigned char* out, size_t bytes) {
    if (!m_handle) return 0;
    size_t total = 0;
    while (total < bytes) {
        size_t done = 0;
        const int rc = mpg123_read(m_handle, out + total, bytes - total, &done);
        total += done;
        if (rc == MPG123_NEW_FORMAT) continue;  // the format is fixed at open; nothing changes
        if (rc != MPG123_OK) break;
        if (done == 0) break;
    }
    return total;
}
