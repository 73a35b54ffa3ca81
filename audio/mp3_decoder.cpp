#include "audio/mp3_decoder.h"

#include "audio/audio_sink.h"

#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/mpeg_frame_walker.h"
#include "platform/regular_file.h"

// The file as the library reads it. Left to itself it makes two read() calls a frame (the
// header, then the rest), a quarter of a million system calls for an hour at 64 kbit/s, which
// cost as much as a fifth of decoding it; here it reads from a block that is refilled with one
// pread a block.
class BufferedFile {
public:
    explicit BufferedFile(int fd) : m_fd(fd) {}

    static mpg123_ssize_t Read(void* self, void* out, size_t size) {
        return static_cast<BufferedFile*>(self)->read(static_cast<unsigned char*>(out), size);
    }
    static off_t Seek(void* self, off_t offset, int whence) {
        return static_cast<BufferedFile*>(self)->seek(offset, whence);
    }

private:
    static constexpr size_t kBlock = 64 * 1024;

    mpg123_ssize_t read(unsigned char* out, size_t size) {
        size_t done = 0;
        while (done < size) {
            if (m_pos < m_start || m_pos >= m_start + static_cast<off_t>(m_block.size())) {
                // A read as large as a block goes straight to the caller.
                if (size - done >= kBlock) {
                    const ssize_t n = pread(m_fd, out + done, size - done, m_pos);
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0) return done > 0 ? static_cast<mpg123_ssize_t>(done) : -1;
                    if (n == 0) break;
                    done += static_cast<size_t>(n);
                    m_pos += n;
                    continue;
                }
                if (!Fill()) return done > 0 ? static_cast<mpg123_ssize_t>(done) : -1;
                if (m_block.empty()) break;  // the end of the file
            }
            const size_t at = static_cast<size_t>(m_pos - m_start);
            const size_t take = std::min(size - done, m_block.size() - at);
            std::memcpy(out + done, m_block.data() + at, take);
            done += take;
            m_pos += static_cast<off_t>(take);
        }
        return static_cast<mpg123_ssize_t>(done);
    }

    bool Fill() {
        m_block.resize(kBlock);
        for (;;) {
            const ssize_t n = pread(m_fd, m_block.data(), kBlock, m_pos);
            if (n < 0 && errno == EINTR) continue;
            m_start = m_pos;
            m_block.resize(n > 0 ? static_cast<size_t>(n) : 0);
            return n >= 0;
        }
    }

    off_t seek(off_t offset, int whence) {
        off_t base = 0;
        if (whence == SEEK_CUR) {
            base = m_pos;
        } else if (whence == SEEK_END) {
            struct stat st {};
            if (fstat(m_fd, &st) != 0) return -1;
            base = st.st_size;
        } else if (whence != SEEK_SET) {
            errno = EINVAL;
            return -1;
        }
        if (base + offset < 0) {
            errno = EINVAL;
            return -1;
        }
        m_pos = base + offset;
        return m_pos;
    }

    int m_fd;
    off_t m_pos = 0;
    off_t m_start = 0;  // where m_block lies in the file
    std::vector<unsigned char> m_block;
};

// A handle and the file it reads. The library reads through our BufferedFile and leaves closing
// the descriptor to us.
struct Mpg123Stream {
    mpg123_handle* mh = nullptr;
    int fd = -1;
    std::unique_ptr<BufferedFile> file;
    Mpg123Stream() = default;
    Mpg123Stream(const Mpg123Stream&) = delete;
    Mpg123Stream& operator=(const Mpg123Stream&) = delete;
    ~Mpg123Stream() {
        if (mh) mpg123_delete(mh);
        if (fd >= 0) close(fd);
    }
    // Only a regular file: a FIFO at the path would block the open, and the thread with it, until
    // a writer came (see OpenRegularFile).
    bool Open(const std::string& path) {
        FileRefusal refusal = FileRefusal::None;
        std::string why;
        fd = OpenRegularFile(path, refusal, why);
        if (fd < 0) return false;
        file = std::make_unique<BufferedFile>(fd);
        return mpg123_replace_reader_handle(mh, &BufferedFile::Read, &BufferedFile::Seek, nullptr) == MPG123_OK &&
               mpg123_open_handle(mh, file.get()) == MPG123_OK;
    }
};

// How a decode of the file goes: the 16-bit format it gives (the rate and channel count the file
// starts with, or one channel mixed from its two), and whether the tag's lengths are used (see
// TagFrameCountBelievable).
struct Mp3OutputFormat {
    long rate = 0;
    int channels = 0;
    int fileChannels = 0;  // as the file starts
    bool mixed = false;    // two channels mixed into one by the library
    bool tagLengths = true;
};

namespace {

using OutputFormat = Mp3OutputFormat;
using Stream = std::unique_ptr<Mpg123Stream>;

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
// keeps every frame, never fuzzy seeks (they guess offsets from the Xing table and land seconds
// away from the wanted sample), and no limit on the bytes skipped to find the next frame: with
// the library's default of 1,024, a damaged stretch any longer (a broken download, a bad join)
// ended the recording there.
Stream NewHandle() {
    InitLibrary();
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) return nullptr;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_FUZZY, 0);
    mpg123_param(mh, MPG123_INDEX_SIZE, -4096, 0);
    mpg123_param(mh, MPG123_RESYNC_LIMIT, -1, 0);
    auto stream = std::make_unique<Mpg123Stream>();
    stream->mh = mh;
    return stream;
}

// Frames to decode and throw away before the wanted one after a seek. Layer III frames take part
// of their data from up to 511 bytes (255 for MPEG-2/2.5) of earlier frames, and the frame before
// the wanted one must decode right as well for its overlap. libmpg123's default of 4 is too few
// for low-bitrate VBR frames and gives samples that differ from a decode from the start, so we
// count for the smallest frame the format allows.
long PreframesFor(int version, bool mono, long rate) {
    const bool mpeg1 = version == MPG123_1_0;
    const long minBitrate = mpeg1 ? 32000 : 8000;
    const long frameBytes = (mpeg1 ? 144 : 72) * minBitrate / std::max(rate, 1L);
    const long sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const long mainData = std::max(frameBytes - 4 - 2 - sideInfo, 8L);
    const long reservoir = mpeg1 ? 511 : 255;
    return std::min((reservoir + mainData - 1) / mainData + 2, 64L);
}

MpegIndex::Run RunOf(const MpegFrame& frame, int64_t firstFrame) {
    MpegIndex::Run run;
    run.firstFrame = firstFrame;
    run.rate = frame.rate;
    run.layer = frame.layer;
    run.version = frame.version;
    run.mono = frame.mono;
    run.freeFormat = frame.freeFormat;
    return run;
}

// Steps of the synthesis filter's ring (one per 32 samples) that one frame of the run takes.
int64_t SynthSteps(const MpegIndex::Run& run) {
    if (run.layer == 1) return 12;
    if (run.layer == 2 || run.version == MPG123_1_0) return 36;
    return 18;
}

size_t RunAt(const std::vector<MpegIndex::Run>& runs, int64_t frame) {
    size_t r = 0;
    while (r + 1 < runs.size() && runs[r + 1].firstFrame <= frame) ++r;
    return r;
}

// In stereo output, mono frames leave the second channel's state (the overlap of its last granule,
// its synthesis ring) alone, so the first stereo frames after them go on from the last stereo
// frame before them, however far back. Gives where decoding must begin, at `first` or before, for
// every frame from `frame` on to decode as from the start.
int64_t SecondChannelStart(const std::vector<MpegIndex::Run>& runs, int64_t frame, int64_t first,
                           int64_t preframes) {
    while (first >= 1) {
        // The last mono frame from `first` to `frame`.
        int64_t lastMono = -1;
        for (size_t r = RunAt(runs, frame) + 1; r-- > 0;) {
            const int64_t end = r + 1 < runs.size() ? std::min(frame, runs[r + 1].firstFrame - 1) : frame;
            if (runs[r].mono && end >= first) {
                lastMono = end;
                break;
            }
            if (runs[r].firstFrame <= first) break;
        }
        // None, or enough stereo frames after it to build the second channel afresh.
        if (lastMono < 0 || frame - lastMono >= preframes) return first;
        // Mono from `frame` to the end: the second channel's state is never used again.
        size_t m = RunAt(runs, lastMono);
        if (lastMono == frame && std::none_of(runs.begin() + static_cast<std::ptrdiff_t>(m) + 1, runs.end(),
                                              [](const MpegIndex::Run& run) { return !run.mono; }))
            return first;
        while (m > 0 && runs[m - 1].mono) --m;
        const int64_t stereoEnd = runs[m].firstFrame - 1;
        if (stereoEnd < 0) return first;  // no stereo frame before: nothing to carry either way
        frame = stereoEnd;
        first = std::min(first, frame - preframes);
    }
    return first;
}

// A handle kept to one output format converts a frame in another rate (a later part of a joined
// file, or a tag frame unlike the sound after it) by stepping through the frame count of the
// encoder's tag (Xing or Info) one frame at a time to place the gapless ends: a damaged tag that
// claims billions of frames kept the open busy for minutes. A count beyond what the file could
// hold in the smallest frames there are (24 bytes), and beyond any recording (2^24 frames, over
// a hundred hours) as well, is damage, not a cut download.
bool TagFrameCountBelievable(const Mpg123Stream& stream) {
    struct stat st {};
    if (fstat(stream.fd, &st) != 0) return true;
    const off_t frames = mpg123_framelength(stream.mh);
    return frames <= std::max<off_t>(st.st_size / 24, off_t(1) << 24);
}

bool ProbeOutputFormat(const std::string& path, OutputFormat& format, bool mixToMono = false) {
    Stream stream = NewHandle();
    if (!stream) return false;
    mpg123_handle* mh = stream->mh;
    // Only 16-bit output, at whatever rate and channel count the file starts with: no resampling.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (!stream->Open(path)) return false;
    int encoding = 0;
    if (mpg123_getformat(mh, &format.rate, &format.channels, &encoding) != MPG123_OK) return false;
    format.tagLengths = TagFrameCountBelievable(*stream);
    format.fileChannels = format.channels;
    // The library mixes Layer III only; in Layers I and II it keeps the left channel instead.
    mpg123_frameinfo2 info {};
    if (mixToMono && format.channels == 2 && mpg123_info2(mh, &info) == MPG123_OK && info.layer == 3) {
        format.channels = 1;
        format.mixed = true;
    }
    return encoding == MPG123_ENC_SIGNED_16 && format.rate > 0 && format.channels >= 1 && format.channels <= 2;
}

// A decoding handle whose output stays in the one format given. A file joined from parts
// (stereo then mono, 44.1 then 48 kHz) changes its format part way; allowing this one format alone
// makes the library convert such parts instead of handing over samples the device would mistime.
// Without the tag's lengths the library also drops the encoder delay and padding the tag gives.
Stream NewDecodingHandle(const OutputFormat& format) {
    Stream stream = NewHandle();
    if (!stream) return nullptr;
    mpg123_handle* mh = stream->mh;
    mpg123_format_none(mh);
    mpg123_format(mh, format.rate, format.channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (!format.tagLengths) mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_IGNORE_STREAMLENGTH, 0);
    if (format.mixed) mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_MONO_MIX, 0);
    return stream;
}

// Decodes the whole file once, as the decoder does from the start, and notes where each frame's
// output begins. Only joined files need it, and the library's own counting cannot give it: a
// converted frame yields a varying number of samples (1058 or 1059 for 1152 at 48 kHz shown at
// 44.1 kHz), and the encoder padding it cuts sits at the end of the first part.
bool DecodeFrameStarts(MpegIndex& index, const std::atomic<bool>& cancel) {
    OutputFormat format;
    if (!ProbeOutputFormat(index.path, format)) return false;
    Stream stream = NewDecodingHandle(format);
    if (!stream || !stream->Open(index.path)) return false;
    mpg123_handle* mh = stream->mh;
    const int channels = format.channels;
    std::vector<int64_t> starts;
    int64_t total = 0;
    for (;;) {
        if (cancel.load(std::memory_order_relaxed)) return false;
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int rc = mpg123_decode_frame(mh, &num, &audio, &bytes);
        if (rc == MPG123_NEW_FORMAT) continue;
        // The end, or an error, where the decoder's output ends as well.
        if (rc != MPG123_OK || num < 0) break;
        // Frames the library skips (inside the encoder delay) give nothing.
        while (static_cast<int64_t>(starts.size()) <= num) starts.push_back(total);
        total += static_cast<int64_t>(bytes / (2 * static_cast<size_t>(channels)));
    }
    starts.push_back(total);
    index.frameStarts = std::move(starts);
    index.outputRate = format.rate;
    index.outputChannels = format.channels;
    return true;
}

}  // namespace

bool MpegIndex::Matches(const std::string& otherPath) const {
    off_t size = 0;
    int64_t mtime = 0;
    return otherPath == path && StatFile(otherPath, size, mtime) && size == fileSize &&
           mtime == fileMtimeNs;
}

void MpegWalkProgress::Add(const std::vector<off_t>& offsets, size_t from, int64_t firstChange) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_offsets.insert(m_offsets.end(), offsets.begin() + static_cast<std::ptrdiff_t>(from), offsets.end());
        m_firstChange = firstChange;
    }
    m_changed.notify_all();
}

void MpegWalkProgress::Finish(bool complete) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
        m_complete = complete;
    }
    m_changed.notify_all();
}

bool MpegWalkProgress::WaitFor(int64_t frame, std::vector<off_t>& offsets, int64_t& firstChange) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_done || static_cast<int64_t>(m_offsets.size()) > frame; });
    if (static_cast<int64_t>(m_offsets.size()) <= frame && !m_complete) return false;
    offsets.insert(offsets.end(), m_offsets.begin() + static_cast<std::ptrdiff_t>(std::min(offsets.size(), m_offsets.size())),
                   m_offsets.end());
    firstChange = m_firstChange;
    return true;
}

std::shared_ptr<const MpegIndex> BuildMpegIndex(const std::string& path, const std::atomic<bool>& cancel,
                                                MpegWalkProgress* progress) {
    // Whoever waits on the walk hears of its end, however it ends.
    struct FinishWalk {
        MpegWalkProgress* progress;
        bool complete = false;
        ~FinishWalk() {
            if (progress) progress->Finish(complete);
        }
    } finish {progress};
    auto index = std::make_shared<MpegIndex>();
    index->path = path;
    if (!StatFile(path, index->fileSize, index->fileMtimeNs)) return nullptr;
    MpegBytes bytes(path);
    if (!bytes.IsOpen()) return nullptr;
    MpegFrameWalker walker(bytes);
    MpegFrame frame;
    int64_t firstChange = -1;
    size_t told = 0;
    while (walker.Next(frame)) {
        if ((walker.Frames() & 1023) == 0) {
            if (cancel.load(std::memory_order_relaxed)) return nullptr;
            if (progress) progress->Add(index->offsets, told, firstChange);
            told = index->offsets.size();
        }
        // Room for as many frames as the file holds of the first one's length, and a few more.
        if (index->offsets.empty())
            index->offsets.reserve(static_cast<size_t>(index->fileSize / std::max(frame.bytes, 24) * 9 / 8 + 16));
        const MpegIndex::Run run = RunOf(frame, walker.Frames() - 1);
        if (index->runs.empty() || !(index->runs.back() == run)) index->runs.push_back(run);
        if (firstChange < 0 && (index->runs.size() > 1 || walker.PastTagEnd())) firstChange = walker.Frames() - 1;
        index->offsets.push_back(static_cast<off_t>(frame.offset));
    }
    if (cancel.load(std::memory_order_relaxed)) return nullptr;
    if (progress) progress->Add(index->offsets, told, firstChange);
    finish.complete = true;
    if (index->offsets.empty()) return nullptr;
    index->step = 1;
    index->pastTagEnd = walker.PastTagEnd();
    // The library cuts nothing where the announced frames end unless the tag gives the delays.
    if (walker.Tag().hasDelays) index->tagFrames = walker.Tag().frames;
    if (index->Joined() && !DecodeFrameStarts(*index, cancel)) return nullptr;
    return index;
}

// Frame headers read so far by a decoder that was given no index.
struct Mp3Decoder::FormatScan {
    explicit FormatScan(const std::string& path) : bytes(path) {}
    MpegBytes bytes;
    MpegFrameWalker walker {bytes};
    std::vector<off_t> offsets;  // of frames 0 .. offsets.size() - 1
    bool ended = false;
    bool changed = false;
    MpegIndex::Run first;
};

Mp3Decoder::Mp3Decoder() = default;

Mp3Decoder::~Mp3Decoder() { Close(); }

void Mp3Decoder::Close() {
    m_stream.reset();
    m_handle = nullptr;
    m_rate = 0;
    m_channels = 0;
    m_usesIndex = false;
    m_usesFrameTable = false;
    m_decoded = false;
    m_ended = false;
}

bool Mp3Decoder::Open(const std::string& path, std::shared_ptr<const MpegIndex> index) {
    Close();
    m_path = path;
    m_index = std::move(index);
    m_walk.reset();
    m_walked.clear();
    m_scan.reset();
    m_format = std::make_unique<Mp3OutputFormat>();
    return ProbeOutputFormat(m_path, *m_format, m_mixToMono) && OpenHandle();
}

bool Mp3Decoder::OpenHandle() {
    Close();
    Stream stream = NewDecodingHandle(*m_format);
    if (!stream || !stream->Open(m_path)) return false;
    mpg123_handle* mh = stream->mh;
    bool usesIndex = false;
    if (m_index && !m_index->offsets.empty() && m_index->Matches(m_path)) {
        // The library copies the table.
        usesIndex = mpg123_set_index(mh, const_cast<off_t*>(m_index->offsets.data()), m_index->step,
                                     m_index->offsets.size()) == MPG123_OK;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) return false;
    if (encoding != MPG123_ENC_SIGNED_16 || rate != m_format->rate || channels != m_format->channels) return false;
    mpg123_frameinfo2 info {};
    if (mpg123_info2(mh, &info) != MPG123_OK) return false;
    m_layer = info.layer;
    m_frameSamples = std::max(mpg123_spf(mh), 1);
    if (info.layer == 3) {
        m_minPreframes = PreframesFor(info.version, info.mode == MPG123_M_MONO, info.rate);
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
    m_usesFrameTable = usesIndex && m_index->Joined() && m_index->frameStarts.size() > 1 &&
                       m_index->outputRate == m_format->rate && m_index->outputChannels == m_format->fileChannels;
    if (m_usesFrameTable) {
        // Enough for the part that needs most. At least three: the first one decoded is decoded in
        // the setup of the format the handle is in, which may be another part's (say, filtering
        // for no resampling), and its overlap reaches into the output of the next two frames.
        m_tablePreframes = 3;
        for (const MpegIndex::Run& run : m_index->runs)
            if (run.layer == 3)
                m_tablePreframes = std::max(m_tablePreframes, PreframesFor(run.version, run.mono, run.rate));
    }

    m_stream = std::move(stream);
    m_handle = mh;
    m_rate = rate;
    m_channels = channels;
    m_usesIndex = usesIndex;
    return true;
}

bool Mp3Decoder::SeekSample(int64_t position) {
    NoteDecodeWork();
    if (!m_handle || position < 0) return false;
    // A seek does not reset the synthesis ring: after any decoding, start from a fresh handle.
    if ((m_decoded || m_ended) && !OpenHandle()) return false;
    // The library places a sample by the encoder delay the file's tag claims; a damaged tag that
    // claims more than the file holds puts the first samples past the end, where a decode from
    // the start still finds them. Near the start a seek saves nothing anyway.
    if (position <= (m_minPreframes + m_synthPeriod) * m_frameSamples) return DecodeFromStartTo(position);
    if (m_usesFrameTable) return SeekByFrameTable(position);
    if (m_usesIndex && m_index->Joined()) return DecodeFromStartTo(position);  // a table for another format
    // Without an index the library would place the sample by the first frame's length and rate,
    // wrong past a change of format: read the frame headers up to a little past the sample first
    // (the encoder delay is a frame or two), and hand their offsets over so that the library need
    // not read them again.
    if (!m_usesIndex && !HeadersReadTo(position / m_frameSamples + 3) && m_indexJoinedOnSeek)
        return SeekJoinedWithoutIndex(position);
    mpg123_param(m_handle, MPG123_PREFRAMES, m_minPreframes + m_synthPeriod, 0);
    if (mpg123_seek(m_handle, static_cast<off_t>(position), SEEK_SET) < 0) return false;
    // The frame that holds the sample; decoding begins `preframes` frames before it, on frame 0
    // or on a multiple of the synthesis period.
    const off_t frame = mpg123_tellframe(m_handle);
    if (frame < 0) return false;
    if (!m_usesIndex && !HeadersReadTo(frame + 1) && m_indexJoinedOnSeek) return SeekJoinedWithoutIndex(position);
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

bool Mp3Decoder::SeekByFrameTable(int64_t position) {
    const std::vector<int64_t>& starts = m_index->frameStarts;
    const std::vector<MpegIndex::Run>& runs = m_index->runs;
    if (position >= starts.back()) {
        // Past the end: nothing to read, as after a seek there in an ordinary file.
        m_ended = true;
        return true;
    }
    const int64_t frame = std::upper_bound(starts.begin(), starts.end(), position) - starts.begin() - 1;
    // Decoding begins at frame `first`, which the library decodes and throws away; the output of
    // the frames after it, up to `position`, is dropped here. As for a single format (see
    // OpenHandle), `first` must take the synthesis ring to slot 0, counted over the parts' frame
    // lengths from the start of the file.
    int64_t first = frame - m_tablePreframes;
    if (m_format->channels == 2) first = SecondChannelStart(runs, frame, first, m_tablePreframes);
    if (first < 1) return DecodeFromStartTo(position);
    size_t run = 0;
    int64_t steps = 0;
    for (; run + 1 < runs.size() && runs[run + 1].firstFrame < first; ++run)
        steps += (runs[run + 1].firstFrame - runs[run].firstFrame) * SynthSteps(runs[run]);
    steps += (first - runs[run].firstFrame) * SynthSteps(runs[run]);
    while (first > 0 && steps % 16 != 0) {
        --first;
        if (run > 0 && runs[run].firstFrame > first) --run;
        steps -= SynthSteps(runs[run]);
    }
    // Before the first frame that gives sound the library places output by the encoder delay.
    if (first < 1 || starts[first] == 0) return DecodeFromStartTo(position);
    // Around the end the tag announces, where the library cut the first part's padding, a seek
    // has it cut elsewhere (or not at all): begin decoding past there.
    if (m_index->pastTagEnd && m_format->tagLengths && first <= m_index->tagFrames + 2)
        return DecodeFromStartTo(position);
    // The library guesses the length of free-format frames at the first one it meets and keeps it;
    // the handle met frame 0, but a seek past later ones would have it guess at another one.
    for (size_t r = 1; r < runs.size() && runs[r].firstFrame < first; ++r)
        if (runs[r].freeFormat) return DecodeFromStartTo(position);
    mpg123_param(m_handle, MPG123_PREFRAMES, 1, 0);
    if (mpg123_seek_frame(m_handle, static_cast<off_t>(first + 1), SEEK_SET) < 0) return false;
    return DropSamples(position - starts[first + 1]);
}

bool Mp3Decoder::SeekJoinedWithoutIndex(int64_t position) {
    // Index the file, frame table and all, once for this and every later seek.
    const std::atomic<bool> never {false};
    std::shared_ptr<const MpegIndex> index = BuildMpegIndex(m_path, never);
    if (!index) return DecodeFromStartTo(position);
    m_index = std::move(index);
    m_scan.reset();
    m_walk.reset();
    m_walked.clear();
    if (!OpenHandle()) return false;
    return m_usesFrameTable ? SeekByFrameTable(position) : DecodeFromStartTo(position);
}

bool Mp3Decoder::HeadersReadTo(int64_t frame) {
    if (m_walk) {
        int64_t firstChange = -1;
        if (m_walk->WaitFor(frame, m_walked, firstChange)) {
            if (!m_walked.empty()) mpg123_set_index(m_handle, m_walked.data(), 1, m_walked.size());
            return firstChange < 0 || firstChange > frame;
        }
        m_walk.reset();  // the build was given up: walk for ourselves
    }
    if (!m_scan) m_scan = std::make_unique<FormatScan>(m_path);
    FormatScan& scan = *m_scan;
    while (!scan.ended && static_cast<int64_t>(scan.offsets.size()) <= frame) {
        MpegFrame found;
        if (!scan.walker.Next(found)) {
            scan.ended = true;
            break;
        }
        const MpegIndex::Run run = RunOf(found, 0);
        if (scan.offsets.empty())
            scan.first = run;
        else if (!(run == scan.first) || scan.walker.PastTagEnd())
            scan.changed = true;
        scan.offsets.push_back(static_cast<off_t>(found.offset));
    }
    // The library copies the table.
    if (!scan.offsets.empty()) mpg123_set_index(m_handle, scan.offsets.data(), 1, scan.offsets.size());
    return !scan.changed;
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
    NoteDecodeWork();
    if (!m_handle || m_ended) return 0;
    size_t total = 0;
    while (total < bytes) {
        size_t done = 0;
        const int rc = mpg123_read(m_handle, out + total, bytes - total, &done);
        total += done;
        // Only the format found at open is allowed, so a part in another one arrives converted.
        if (rc == MPG123_NEW_FORMAT) continue;
        if (rc != MPG123_OK) {
            // The end, or an error the library might read on past, or not, depending on how much
            // was asked for at once: either way the output ends here, wherever it was read from,
            // so that a seek and a decode from the start agree.
            m_ended = true;
            break;
        }
        if (done == 0) break;
    }
    if (total > 0) m_decoded = true;
    return total;
}
