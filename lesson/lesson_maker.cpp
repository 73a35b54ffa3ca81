#include "lesson/lesson_maker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <utility>
#include <vector>

#include "alignment/aligner.h"
#include "alignment/resample.h"
#include "audio/recording_reader.h"
#include "audio/sample_format.h"
#include "lesson/recording_files.h"
#include "lesson/memo_cuts.h"
#include "lesson/speech_levels.h"
#include "lesson/spoken_placement.h"
#include "lesson/subtitles.h"
#include "lesson/transcript.h"
#include "download/media_download.h"
#include "audio/mp3_decoder.h"
#include "memo/memo_file.h"
#include "platform/file_syncer.h"
#include "platform/ordered_work.h"
#include "platform/read_ahead.h"
#include "platform/regular_file.h"
#include "platform/safe_file.h"
#include "platform/text_file.h"
#include "platform/vector_isa.h"
#include "voiceprint/voiceprint.h"

namespace {

struct Failure {
    Failure(std::string why, std::string file = {}) : text(std::move(why)), existing(std::move(file)) {}
    std::string text;
    std::string existing;  // the file that stopped the lesson, when one would be replaced
};

Failure AlreadyExists(const std::string& path) { return Failure{path + " already exists", path}; }

std::string ErrnoText() { return std::strerror(errno); }

// "m:ss.t"
std::string MinutesSeconds(double seconds) {
    const long tenths = std::lround(std::max(seconds, 0.0) * 10);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Folders a lesson in the making has made and not yet handed over, so that a caller that has to
// end the process at once can take them away (DiscardUnfinishedLessons).
std::timed_mutex g_unfinishedMutex;
std::vector<std::string> g_workFolders;   // removed with everything in them
std::vector<std::string> g_madeFolders;   // removed when empty

void Forget(std::vector<std::string>& list, const std::string& path) {
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
}

// Removes a work folder's files (never following a link) and the folder itself.
void RemoveWorkFolder(int parentFd, const std::string& name) {
    const int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (DIR* d = fdopendir(fd)) {
        while (dirent* e = readdir(d)) {
            const std::string entry = e->d_name;
            if (entry != "." && entry != "..") unlinkat(dirfd(d), entry.c_str(), 0);
        }
        closedir(d);
    } else {
        close(fd);
    }
    unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

void RemoveWorkFolder(const std::string& path) { RemoveWorkFolder(AT_FDCWD, path); }

constexpr char kWorkTag[] = "-lesson-";
// The stem part of a work folder's name is cut to this many bytes, so that the folder can be made
// wherever the lesson's own file names fit.
constexpr size_t kWorkStem = 64;

// The lesson is built in a hidden folder beside its final place and only moved out of it when
// everything is written; whatever happens before that, the folder and all in it go away. The
// folder is locked while it lives, which tells a later run that it is not a leftover.
class WorkFolder {
public:
    explicit WorkFolder(const std::string& parent, const std::string& stem) {
        std::string pattern = parent + "/." + stem.substr(0, kWorkStem) + kWorkTag + "XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        std::lock_guard<std::timed_mutex> lock(g_unfinishedMutex);
        if (!mkdtemp(buf.data())) return;
        m_path = buf.data();
        m_lock = open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_lock >= 0) flock(m_lock, LOCK_EX | LOCK_NB);
        g_workFolders.push_back(m_path);
    }
    ~WorkFolder() { Remove(); }
    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    void Remove() {
        std::lock_guard<std::timed_mutex> lock(g_unfinishedMutex);
        if (m_path.empty()) return;
        RemoveWorkFolder(m_path);
        Forget(g_workFolders, m_path);
        m_path.clear();
        if (m_lock >= 0) close(m_lock);
        m_lock = -1;
    }

private:
    std::string m_path;
    int m_lock = -1;
};

// A maker that died (SIGKILL, a power cut) left its work folder; the next run in that folder takes
// it away.
bool IsWorkFolderName(const std::string& name) {
    const size_t tag = sizeof kWorkTag - 1;
    return name.size() > 1 + tag + 6 && name[0] == '.' && name.compare(name.size() - 6 - tag, tag, kWorkTag) == 0;
}

void RemoveStaleWorkFolders(const std::string& folder) {
    RemoveLeftovers(folder, true, IsWorkFolderName, [](int folderFd, const std::string& name) { RemoveWorkFolder(folderFd, name); });
}

// A folder made for the lesson goes away again when the lesson fails.
struct FolderWeMade {
    std::string path;
    void Made(const std::string& folder) {
        std::lock_guard<std::timed_mutex> lock(g_unfinishedMutex);
        path = folder;
        g_madeFolders.push_back(folder);
    }
    void Keep() {
        std::lock_guard<std::timed_mutex> lock(g_unfinishedMutex);
        Forget(g_madeFolders, path);
        path.clear();
    }
    ~FolderWeMade() {
        std::lock_guard<std::timed_mutex> lock(g_unfinishedMutex);
        if (path.empty()) return;
        rmdir(path.c_str());
        Forget(g_madeFolders, path);
    }
};

// Copies the recording into a lesson file, asking `stop` between pieces: a long recording on a
// slow disk takes a while.
void CopyRecording(const std::string& from, SafeFile& to, const std::function<bool()>& stop) {
    FileRefusal refusal = FileRefusal::None;
    std::string why;
    const int in = OpenRegularFile(from, refusal, why);
    if (in < 0) throw Failure{"cannot read " + from + ": " + why};
    std::vector<char> buf(1 << 20);
    int error = 0;
    for (;;) {
        if (stop()) break;
        const ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0 || !to.write(buf.data(), static_cast<size_t>(n))) break;
    }
    close(in);
    if (error != 0) throw Failure{"cannot read " + from + ": " + std::strerror(error)};
    if (to.error() != 0) throw Failure{"cannot copy the recording to " + to.target() + ": " + std::strerror(to.error())};
}

// The half-band filter's outputs for inputs x[0], x[2], ... x[2 (n - 1)]; x reaches 15 before
// and after those. The non-zero taps other than the middle one fall on odd inputs, so the odd
// inputs are gathered into one row (`odd`, room for n + 23) and each pair of taps runs along it;
// the even ones into `even` (room for n + 8). Eight outputs at a time with all their taps, held
// in registers: tap by tap along the whole block, the sums went through memory on every tap. The
// taps are added in the same order for every output, so the outputs are the same to the bit.
// `tap` holds the eight outer taps of one side, then the middle one.
VARNEL_INLINE_KERNEL void HalfBandBody(const float* __restrict x, size_t n, float* __restrict even,
                                       float* __restrict odd, const float* __restrict tap, int16_t* __restrict dst) {
    for (size_t j = 0; j < n + 15; ++j) odd[j] = x[2 * static_cast<int64_t>(j) - 15];
    for (size_t i = 0; i < n; ++i) even[i] = x[2 * i];
    for (size_t i = 0; i < n; i += 8) {
        float acc[8];
        for (int j = 0; j < 8; ++j) acc[j] = tap[8] * even[i + j];
        for (int m = 0; m < 8; ++m)
            for (int j = 0; j < 8; ++j) acc[j] += tap[m] * (odd[i + j + m] + odd[i + j + 15 - m]);
        const size_t group = std::min<size_t>(8, n - i);
        for (size_t j = 0; j < group; ++j) {
            const float v = std::max(-32768.0f, std::min(acc[j], 32767.0f));
            dst[i + j] = static_cast<int16_t>(v + (v >= 0 ? 0.5f : -0.5f));
        }
    }
}
VARNEL_VECTOR_KERNEL(void, HalfBand, (const float* x, size_t n, float* even, float* odd, const float* tap, int16_t* dst),
                     (x, n, even, odd, tap, dst))

// Pictures reach up to 8 kHz, so a recording at 40 kHz or more keeps every second sample for
// them, after a half-band low-pass: half the samples to store and half the transform work.
class HalfRate {
public:
    static constexpr int kTaps = 31;  // symmetric; the taps an even distance from the middle are zero
    HalfRate() : m_history(kTaps - 1, 0.0f) {
        for (int i = 0; i < kTaps; ++i) {
            const int n = i - kTaps / 2;
            const double sinc = n == 0 ? 0.5 : std::sin(M_PI * n / 2) / (M_PI * n);
            const double blackman = 0.42 - 0.5 * std::cos(2 * M_PI * i / (kTaps - 1)) +
                                    0.08 * std::cos(4 * M_PI * i / (kTaps - 1));
            m_taps[i] = static_cast<float>(sinc * blackman);
        }
    }
    // Appends the outputs that `count` more inputs complete. Output k stands for input 2k.
    void Process(const float* in, size_t count, std::vector<int16_t>& out) {
        m_buffer.assign(m_history.begin(), m_history.end());
        m_buffer.insert(m_buffer.end(), in, in + count);
        Run(out);
    }
    void Finish(std::vector<int16_t>& out) {
        m_buffer.assign(m_history.begin(), m_history.end());
        m_buffer.insert(m_buffer.end(), kTaps / 2, 0.0f);
        Run(out);
    }

private:
    void Run(std::vector<int16_t>& out) {
        // m_buffer[j] is input m_consumed - (kTaps - 1) + j; the output for input 2k needs inputs
        // 2k - 15 .. 2k + 15, all of which exist once 2k + 15 < m_consumed + new inputs.
        const int64_t first = m_consumed - (kTaps - 1);
        const int64_t available = first + static_cast<int64_t>(m_buffer.size());
        const int64_t end = available >= kTaps / 2 + 1 ? (available - kTaps / 2 - 1) / 2 + 1 : 0;
        if (end > m_produced) {
            const size_t n = static_cast<size_t>(end - m_produced);
            const size_t base = out.size();
            out.resize(base + n);
            int16_t* __restrict dst = out.data() + base;
            m_odd.resize(n + kTaps / 2 + 8);  // room for a last group of eight outputs
            const float* x = m_buffer.data() + (2 * m_produced - first);  // input 2 * m_produced
            m_acc.resize(n + 8);
            float tap[9];
            for (int m = 0; m < 8; ++m) tap[m] = m_taps[2 * m] * 32768.0f;
            tap[8] = m_taps[kTaps / 2] * 32768.0f;
            HalfBand(x, n, m_acc.data(), m_odd.data(), tap, dst);
            m_produced = end;
        }
        m_consumed = available;
        m_history.assign(m_buffer.end() - (kTaps - 1), m_buffer.end());
    }

    float m_taps[kTaps];
    std::vector<float> m_history;  // the last kTaps - 1 inputs; zeros stand before the first
    std::vector<float> m_buffer;
    std::vector<float> m_acc, m_odd;
    int64_t m_consumed = 0;
    int64_t m_produced = 0;
};

// Mono samples of the whole recording, kept in an unlinked file inside the work folder while the
// memos are found, then read back one memo at a time for its picture.
class SampleSpill {
public:
    explicit SampleSpill(const std::string& path) {
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) throw Failure{"cannot write in " + FolderOf(path) + ": " + ErrnoText()};
        unlink(path.c_str());
        m_path = path;
    }
    ~SampleSpill() {
        if (m_fd >= 0) close(m_fd);
    }
    // Samples from `first` on, written where they belong: each part of a recording writes its
    // own stretch, from a thread of its own. Safe on several threads at once.
    void WriteAt(int64_t first, const int16_t* samples, size_t count) const {
        const char* p = reinterpret_cast<const char*>(samples);
        size_t left = count * sizeof(int16_t);
        off_t at = static_cast<off_t>(first * 2);
        while (left > 0) {
            const ssize_t n = pwrite(m_fd, p, left, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Failure{"cannot write in " + FolderOf(m_path) + ": " + ErrnoText()};
            p += n;
            at += n;
            left -= static_cast<size_t>(n);
        }
    }
    // Safe on several threads at once: each read is a pread of its own. `raw` is the caller's
    // room for the stored samples.
    void Read(int64_t start, int64_t count, std::vector<float>& out, std::vector<int16_t>& raw) const {
        raw.resize(static_cast<size_t>(count));
        const size_t bytes = raw.size() * sizeof(int16_t);
        size_t got = 0;
        while (got < bytes) {
            const ssize_t n = pread(m_fd, reinterpret_cast<char*>(raw.data()) + got, bytes - got,
                                    static_cast<off_t>(start * 2 + static_cast<int64_t>(got)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        out.resize(raw.size());
        SamplesToFloat(raw.data(), raw.size(), out.data());
    }

private:
    int m_fd = -1;
    std::string m_path;
};

// One part's picture samples on their way into the spill, from `first` on, gathered into writes
// of a megabyte: written as decoded, they took a write for every decode block.
class SpillWriter {
public:
    SpillWriter(const SampleSpill& spill, int64_t first) : m_spill(spill), m_at(first) {}
    void Append(const int16_t* samples, size_t count) {
        m_pending.insert(m_pending.end(), samples, samples + count);
        if (m_pending.size() >= (1u << 19)) Flush();
    }
    void Flush() {
        m_spill.WriteAt(m_at, m_pending.data(), m_pending.size());
        m_at += static_cast<int64_t>(m_pending.size());
        m_pending.clear();
    }

private:
    const SampleSpill& m_spill;
    int64_t m_at;  // where the first pending sample goes
    std::vector<int16_t> m_pending;
};

void CheckCancel(const std::atomic<bool>& cancel) {
    if (cancel.load(std::memory_order_relaxed)) throw Failure{"cancelled"};
}

// Samples the decoder hands over at a time. The level filter's rounding depends on where these
// blocks start, so a later part decoded on its own starts on a block's edge.
constexpr size_t kDecodeBlock = 65536;

// The decoded samples, a block at a time: decoded on a thread of their own, a few blocks ahead of
// the analysis, where the analysis has no other core to share with; or here, where a second part
// of the recording keeps the other core busy (two threads a part only switched back and forth,
// and handed every block from one core's cache to the other's).
class DecodeBlocks {
public:
    DecodeBlocks(RecordingReader& reader, bool ownThread) : m_reader(reader) {
        if (ownThread)
            m_ahead.emplace([this](unsigned char* out, size_t size) {
                return m_reader.Read(reinterpret_cast<float*>(out), size / sizeof(float)) * sizeof(float);
            }, kDecodeBlock * sizeof(float));
        else
            m_block.resize(kDecodeBlock);
    }
    // The next block, valid until the next call; 0 samples at the end.
    size_t Next(const float*& samples) {
        if (!m_ahead) {
            samples = m_block.data();
            return m_reader.Read(m_block.data(), m_block.size());
        }
        const unsigned char* raw = nullptr;
        const size_t bytes = m_ahead->Next(raw);
        samples = reinterpret_cast<const float*>(raw);
        return bytes / sizeof(float);
    }

private:
    RecordingReader& m_reader;
    std::optional<ReadAhead> m_ahead;
    std::vector<float> m_block;
};

// The picture samples of `count` decoded ones: every one, or every second one through the
// half-band filter.
void PictureSamples(const float* mono, size_t count, int step, HalfRate& halfRate, std::vector<int16_t>& out) {
    out.clear();
    if (step == 2) {
        halfRate.Process(mono, count, out);
    } else {
        out.resize(count);
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(std::lrint(mono[i] * 32767.0f));
    }
}

// Where a second decoder takes the recording over, or 0 where one decoder does it all: an MP3
// long enough to be worth a seek and a block decoded twice, at an MPEG-1 rate (32 kHz and up),
// where the decoder's seeks give the samples of a decode from the start to the bit (at the lower
// rates of MPEG-2 a sample in thousands rounds one step apart). The part starts on a decode
// block's edge, so that both parts filter exactly what one decoder would, and as near the middle
// as that allows, so that both end together; the level frame the join falls in is summed across
// it (LevelTrack::Restart).
int64_t SplitPoint(double expected, long rate) {
    if (rate < 32000) return 0;
    constexpr int64_t kBlock = static_cast<int64_t>(kDecodeBlock);
    const int64_t split = std::llround(expected / 2 / static_cast<double>(kBlock)) * kBlock;
    return split >= 4 * kBlock && static_cast<double>(split + 4 * kBlock) <= expected ? split : 0;
}

// The later part of a recording, decoded and measured on a thread of its own while the caller
// does the earlier part: its levels, and its picture samples written into the spill where they
// belong. A block before the part settles the filters, as the samples before it would have.
class LaterPart {
public:
    LaterPart(std::unique_ptr<RecordingReader> reader, int64_t start, int64_t settle, int step, const SampleSpill& spill,
              const std::atomic<bool>& cancel)
        : m_reader(std::move(reader)), m_start(start), m_settle(settle), m_step(step), m_track(m_reader->Rate()),
          m_spill(spill), m_cancel(cancel), m_thread([this] { Run(); }) {}
    ~LaterPart() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    LaterPart(const LaterPart&) = delete;
    LaterPart& operator=(const LaterPart&) = delete;

    int64_t Start() const { return m_start; }
    // Samples of the part decoded so far, for the progress bar.
    int64_t Decoded() const { return m_decoded.load(std::memory_order_relaxed); }
    // Waits for the end of the part; what failed on its thread is thrown here.
    const LevelTrack& Finish() {
        if (m_thread.joinable()) m_thread.join();
        if (m_error) std::rethrow_exception(m_error);
        return m_track;
    }

private:
    void Run() {
        try {
            // Decoded here, as the earlier part is on its own thread: both parts then have the same
            // work and end together.
            DecodeBlocks blocks(*m_reader, false);
            std::vector<int16_t> pictures;
            HalfRate halfRate;
            int64_t read = 0;                         // from the start of the settling block
            int64_t dropped = 0;                      // picture samples of the settling block
            const int64_t settleOutputs = m_settle / m_step;
            SpillWriter spill(m_spill, m_start / m_step);
            for (;;) {
                if (m_stop || m_cancel.load(std::memory_order_relaxed)) return;
                const float* block = nullptr;
                const size_t got = blocks.Next(block);
                if (got == 0) break;
                const float* x = block;
                size_t n = got;
                if (read < m_settle) {
                    const size_t settling = static_cast<size_t>(std::min<int64_t>(n, m_settle - read));
                    m_track.Add(x, settling);
                    if (read + static_cast<int64_t>(settling) == m_settle) m_track.Restart(m_start);
                    n -= settling;
                    x += settling;
                    read += static_cast<int64_t>(settling);
                    PictureSamples(block, settling, m_step, halfRate, pictures);
                    Write(pictures, dropped, settleOutputs, spill);
                }
                if (n == 0) continue;
                m_track.Add(x, n);
                PictureSamples(x, n, m_step, halfRate, pictures);
                Write(pictures, dropped, settleOutputs, spill);
                read += static_cast<int64_t>(n);
                m_decoded.store(read - m_settle, std::memory_order_relaxed);
            }
            if (m_step == 2) {
                pictures.clear();
                halfRate.Finish(pictures);
                Write(pictures, dropped, settleOutputs, spill);
            }
            spill.Flush();
            m_track.Finish();
        } catch (...) {
            m_error = std::current_exception();
        }
    }

    // Picture samples into the spill, less those that stand for the settling block.
    static void Write(const std::vector<int16_t>& samples, int64_t& dropped, int64_t settleOutputs, SpillWriter& spill) {
        const size_t drop = static_cast<size_t>(std::min<int64_t>(settleOutputs - dropped, static_cast<int64_t>(samples.size())));
        dropped += static_cast<int64_t>(drop);
        spill.Append(samples.data() + drop, samples.size() - drop);
    }

    std::unique_ptr<RecordingReader> m_reader;
    const int64_t m_start, m_settle;
    const int m_step;
    LevelTrack m_track;
    const SampleSpill& m_spill;
    const std::atomic<bool>& m_cancel;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_decoded{0};
    std::exception_ptr m_error;
    std::thread m_thread;
};

// Samples the recording will decode to, from the head of the file: the frame count of the
// encoder's tag (Xing or Info) or, without one, the first frame's bit rate and the file's size.
// 0 when the head does not tell.
struct LengthEstimate {
    double samples = 0;
    bool fromTag = false;     // a promise the decode can be held to, not a guess
    double frameSamples = 0;  // of the first frame
};

LengthEstimate EstimateSamples(const std::string& path) {
    FileRefusal refusal = FileRefusal::None;
    std::string why;
    const int fd = OpenRegularFile(path, refusal, why);
    std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "rb");
    if (!f) {
        if (fd >= 0) close(fd);
        return {};
    }
    std::vector<unsigned char> head(65536);
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fseek(f, 0, SEEK_END);
    const long fileSize = std::ftell(f);
    size_t at = 0;
    if (head.size() >= 10 && head[0] == 'I' && head[1] == 'D' && head[2] == '3')
        at = 10 + ((head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 | (head[9] & 0x7F)) +
             ((head[5] & 0x10) ? 10 : 0);
    // Cover art makes a tag longer than the head; without the first frame the caller would count
    // every frame of the file for the estimate, so the head is read again where the tag ends.
    long headStart = 0;
    if (at + 4 > head.size() && static_cast<long>(at) < fileSize && std::fseek(f, static_cast<long>(at), SEEK_SET) == 0) {
        headStart = static_cast<long>(at);
        at = 0;
        head.resize(65536);
        head.resize(std::fread(head.data(), 1, head.size(), f));
    }
    std::fclose(f);
    static const int kRates[3] = {44100, 48000, 32000};
    static const int kKbps1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kKbps2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    for (; at + 4 <= head.size(); ++at) {
        const unsigned char* h = &head[at];
        const int version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || version == 1 || ((h[1] >> 1) & 3) != 1 ||
            bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            continue;
        const bool mpeg1 = version == 3, mono = (h[3] >> 6) == 3;
        const double perFrame = mpeg1 ? 1152 : 576;
        const size_t tag = at + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
        if (tag + 12 <= head.size() && (std::memcmp(&head[tag], "Xing", 4) == 0 || std::memcmp(&head[tag], "Info", 4) == 0) &&
            (head[tag + 7] & 1)) {
            const uint32_t frames = uint32_t(head[tag + 8]) << 24 | uint32_t(head[tag + 9]) << 16 |
                                    uint32_t(head[tag + 10]) << 8 | head[tag + 11];
            return {frames * perFrame, true, perFrame};
        }
        const double rate = kRates[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
        const double bitsPerSecond = 1000.0 * (mpeg1 ? kKbps1 : kKbps2)[bitrateIndex];
        return {static_cast<double>(fileSize - headStart - static_cast<long>(at)) * 8 / bitsPerSecond * rate, false,
                perFrame};
    }
    return {};
}

void MakeMemoList(const std::vector<MemoSpan>& memos, const Transcript* script, long rate, int64_t total,
                  std::string& bytes) {
    MemoLists lists;
    for (size_t n = 0; n < memos.size(); ++n) {
        const MemoSpan& m = memos[n];
        auto param = std::make_unique<CArchMemo>();
        std::string text = "[SampleFreq]=" + std::to_string(rate);
        if (n == 0) text += "[TotalLength]=" + std::to_string(total);
        text += "[ExcutionSize]=" + std::to_string(m.length);
        param->m_text = text;
        param->m_startBase = static_cast<int32_t>(m.start);
        param->m_number = static_cast<int32_t>(n);
        auto priority = std::make_unique<CArchMemo>();
        priority->m_text = "+";
        priority->SetTypeCode(0);  // new memos are the ones to learn first
        priority->m_number = static_cast<int32_t>(n);
        auto group = std::make_unique<MemoGroup>();
        std::vector<std::string> entries;
        if (script)
            for (const ScriptPiece& piece : m.text)
                for (const std::string& ref : ScriptReferences(*script, piece.first, piece.last)) entries.push_back(ref);
        // The reader finds a memo's group by its first entry, so a memo without script keeps an
        // empty one.
        if (entries.empty()) entries.emplace_back();
        for (size_t j = 0; j < entries.size(); ++j) {
            auto entry = std::make_unique<CArchMemo>();
            entry->m_text = entries[j];
            entry->m_number = static_cast<int32_t>(n);
            entry->m_entryNo = static_cast<int32_t>(j);
            group->push_back(std::move(entry));
        }
        lists.params.push_back(std::move(param));
        lists.priorities.push_back(std::move(priority));
        lists.groups.push_back(std::move(group));
    }
    if (!FormatMemoList(lists.params, lists.priorities, lists.groups, bytes))
        throw Failure{"internal error: the memo list could not be written"};
}

// Gives the finished files their names, in order, without replacing anything; if one fails the
// ones already placed are taken back.
void PlaceAll(std::vector<SafeFile>& files) {
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].commit()) continue;
        const int error = files[i].error();
        for (size_t j = 0; j < i; ++j) unlink(files[j].target().c_str());
        throw Failure{"cannot write " + files[i].target() + ": " +
                      (error == EEXIST ? std::string("it already exists") : std::strerror(error))};
    }
}

// The progress bar's shares in one place: decoding, placing the script by what is said (only
// when it is), painting the pictures; writing and placing the files takes the rest.
class LessonProgress {
public:
    LessonProgress(const std::function<void(double)>& report, bool align)
        : m_report(report), m_decode(align ? 0.3 : 0.6), m_align(align ? 0.45 : 0.0) {}
    void Decoding(double done) const { Report(m_decode * std::min(done, 1.0)); }
    void Aligning(double done) const { Report(m_decode + m_align * done); }
    void Painting(double done) const {
        const double start = m_decode + m_align;
        Report(start + (kPaintEnd - start) * done);
    }
    void Finished() const { Report(1.0); }

private:
    static constexpr double kPaintEnd = 0.98;
    void Report(double at) const {
        if (m_report) m_report(at);
    }
    const std::function<void(double)>& m_report;
    const double m_decode, m_align;
};

// One lesson in the making, stage by stage; each stage leaves in the members what the next
// needs. Anything that fails throws a Failure, and the members take back what was begun: the
// work folder with every temporary file, a folder made for the lesson.
class LessonMaking {
public:
    LessonMaking(const LessonOptions& options, const std::function<void(double)>& progress,
                 const std::atomic<bool>& cancel)
        : m_options(options), m_recording(options.recording), m_report(progress), m_cancel(cancel) {}
    // A lesson that failed does not wait for the rest of its recording's copy.
    ~LessonMaking() { m_stopCopy = true; }
    LessonMaking(const LessonMaking&) = delete;
    LessonMaking& operator=(const LessonMaking&) = delete;

    LessonResult Make() {
        PlanOutput();
        DecodeAndMeasure();
        PlaceScript();
        Cut();
        Paint();
        WriteAndPlace();
        return Result();
    }

private:
    // Reads the inputs and decides every file the lesson will have; nothing is written yet
    // except a new output folder.
    void PlanOutput() {
        if (const std::string problem = LessonOptionsProblem(m_options); !problem.empty()) throw Failure{problem};
        if (m_recording.empty()) throw Failure{"no recording given"};
        {
            FileRefusal refusal = FileRefusal::None;
            std::string why;
            const int fd = OpenRegularFile(m_recording, refusal, why);
            if (refusal == FileRefusal::Folder) throw Failure{m_recording + " is a folder, not a recording"};
            if (refusal == FileRefusal::NotRegular) throw Failure{m_recording + " is not a regular file"};
            if (fd < 0) throw Failure{"cannot read " + m_recording + ": " + why};
            close(fd);
        }
        m_hasScript = !m_options.transcript.empty();
        if (m_hasScript) {
            std::string error;
            if (!LoadScriptFile(m_options.transcript, m_transcript, error)) throw Failure{error};
        }
        m_result.transcriptEncoding = m_transcript.encoding;
        {
            std::string error;
            if (!m_reader.Open(m_recording, m_options.stream, error)) throw Failure{error};
        }
        m_outDir = m_options.outDir.empty() ? FolderOf(m_recording) : m_options.outDir;
        if (!m_options.outDir.empty() && !Exists(m_outDir)) {
            if (mkdir(m_outDir.c_str(), 0755) != 0) throw Failure{"cannot make the folder " + m_outDir + ": " + ErrnoText()};
            m_madeFolder.Made(m_outDir);
        }
        m_soundPath = LessonSoundPath(m_recording, m_options.outDir, m_reader.IsMp3());
        m_base = m_soundPath.substr(0, m_soundPath.size() - 4);
        // An MP3 is copied unless it is the lesson's own already; anything else is made into one.
        m_encodeSound = !m_reader.IsMp3();
        m_copySound = !m_encodeSound && !(Exists(m_soundPath) && SameFile(m_soundPath, m_recording));
        m_memoListPath = m_base + ".wmo";
        m_scriptPath = m_base + "-EditedScript.txt";
        // With a transcript in Latin letters and the speech model at hand, the script is placed by
        // what is said; otherwise by the subtitles' times or the sentences' lengths.
        std::string noAligner;
        m_align = m_hasScript && !m_options.placeByLength && RecognisableTranscript(m_transcript) &&
                  AlignerModelPresent(DefaultAlignerModel(), noAligner);
        if (m_hasScript && !m_align && !m_options.placeByLength)
            m_result.notes.push_back(noAligner.empty()
                                         ? "the transcript is not English text: its sentences are placed by their length"
                                         : noAligner + ": the transcript's sentences are placed by their length");
        m_progress.emplace(m_report, m_align);
        m_wordsPath = m_base + "-Words.txt";
        for (const std::string& p : {m_memoListPath, m_hasScript ? m_scriptPath : std::string(),
                                     m_copySound || m_encodeSound ? m_soundPath : std::string(),
                                     m_align ? m_wordsPath : std::string()})
            if (!p.empty() && Exists(p)) throw AlreadyExists(p);
        for (const std::string& p : {m_memoListPath, m_hasScript ? m_scriptPath : std::string(), PicturePath(m_base, 0)})
            if (FileName(p).size() > NAME_MAX) throw Failure{"cannot write " + p + ": " + std::strerror(ENAMETOOLONG)};
    }

    // Decodes the recording once, feeding the speech levels, the recogniser's copy and the
    // pictures' samples as it goes (and the lesson MP3, when the recording is not one).
    void DecodeAndMeasure() {
        RemoveStaleWorkFolders(m_outDir);
        RemoveStaleTemporaries(m_outDir);
        m_work.emplace(m_outDir, FileName(m_base));
        if (!m_work->ok()) throw Failure{"cannot write in " + m_outDir + ": " + ErrnoText()};
        // Every lesson file is written in the work folder and keeps its temporary name until all
        // are whole; none replaces anything.
        m_lessonFile.replace = false;
        m_lessonFile.syncFolder = false;
        m_lessonFile.temporaryFolder = m_work->path();
        if (m_copySound) {
            // The copy and its sync wait for the disk, not the processor: on a thread of their own
            // they are done while the decode runs (on a slow disk an audiobook's took seconds at
            // the end).
            m_soundCopy = std::async(std::launch::async, [this] {
                const auto stop = [this] { return m_cancel.load(std::memory_order_relaxed) || m_stopCopy; };
                SafeFile file(m_soundPath, m_lessonFile);
                if (!file.isOpen()) throw Failed(file);
                CopyRecording(m_recording, file, stop);
                if (stop()) throw Failure{"cancelled"};
                if (!file.finish()) throw Failed(file);
                return file;
            });
        }

        if (m_encodeSound) {
            std::string error;
            if (!m_reader.EncodeTo(m_work->file("sound"), error)) throw Failure{error};
        }
        m_rate = m_reader.Rate();
        // An MP3's header says how long it is; for anything else, the container does.
        const LengthEstimate estimate =
            m_reader.IsMp3() ? EstimateSamples(m_recording) : LengthEstimate{m_reader.ExpectedSamples()};
        double expected = estimate.samples;
        if (m_reader.IsMp3() && expected <= 0) {
            // No tag and no constant bit rate to go by: count the frames (one more pass over the file).
            const std::shared_ptr<const MpegIndex> index = BuildMpegIndex(m_recording, m_cancel);
            CheckCancel(m_cancel);
            if (index)
                expected = index->Joined() ? double(index->frameStarts.back())
                                           : double(index->offsets.size()) * double(index->step) * (m_rate >= 32000 ? 1152 : 576);
        }

        m_spill.emplace(m_work->file("samples"));
        // The pictures' samples: every one, or every second one through the half-band filter.
        m_pictureStep = m_rate >= 40000 ? 2 : 1;
        HalfRate halfRate;
        std::vector<int16_t> pictureSamples;
        m_track.emplace(m_rate);
        // The recogniser's copy of the recording, at its own rate: two bytes a sample at 16 kHz.
        ResampleTo16k to16k(m_rate);
        // Decoding is most of the work: a long MP3's later part is decoded and measured by a second
        // decoder on a thread of its own (the recogniser's copy is made in one piece).
        std::unique_ptr<LaterPart> later;
        if (const int64_t split = m_options.twoDecoders && m_reader.IsMp3() && !m_align ? SplitPoint(expected, m_rate) : 0) {
            const int64_t settle = std::min<int64_t>(kDecodeBlock, split);
            if (std::unique_ptr<RecordingReader> reader = m_reader.ReaderFrom(split - settle))
                later = std::make_unique<LaterPart>(std::move(reader), split, settle, m_pictureStep, *m_spill, m_cancel);
        }
        std::optional<DecodeBlocks> blocks(std::in_place, m_reader, !later);
        const int64_t firstEnd = later ? later->Start() : INT64_MAX;
        const int64_t firstPictures = later ? later->Start() / m_pictureStep : INT64_MAX;
        int64_t pictures = 0;  // picture samples of the first part in the spill
        SpillWriter spillWriter(*m_spill, 0);
        auto spill = [&](const std::vector<int16_t>& samples) {
            const size_t take = static_cast<size_t>(std::min<int64_t>(firstPictures - pictures, static_cast<int64_t>(samples.size())));
            if (take == 0) return;
            spillWriter.Append(samples.data(), take);
            pictures += static_cast<int64_t>(take);
        };
        bool reachedLater = false;
        for (;;) {
            CheckCancel(m_cancel);
            const float* mono = nullptr;
            const size_t positions = blocks->Next(mono);
            if (positions == 0) break;
            // Past the later part's start only the half-band filter's look-ahead is wanted.
            const size_t measured = static_cast<size_t>(std::min<int64_t>(firstEnd - m_decoded, static_cast<int64_t>(positions)));
            if (measured > 0) {
                m_track->Add(mono, measured);
                if (m_align) to16k.Add(mono, measured, m_samples16k);
            }
            PictureSamples(mono, positions, m_pictureStep, halfRate, pictureSamples);
            spill(pictureSamples);
            m_decoded += static_cast<int64_t>(measured);
            if (expected > 0) m_progress->Decoding((m_decoded + (later ? later->Decoded() : 0)) / expected);
            if (m_decoded == firstEnd && (pictures == firstPictures || positions > measured)) {
                reachedLater = true;
                break;
            }
        }
        if (reachedLater && m_pictureStep == 2 && pictures < firstPictures) {
            // The first part ended on a block's edge: its last picture samples wait for the filter's
            // look-ahead from the next block.
            for (const float* mono = nullptr; pictures < firstPictures;) {
                const size_t got = blocks->Next(mono);
                if (got == 0) break;
                PictureSamples(mono, got, 2, halfRate, pictureSamples);
                spill(pictureSamples);
            }
        }
        if (reachedLater) {
            m_track->Append(later->Finish());
            m_decoded += later->Decoded();
        } else if (m_pictureStep == 2) {
            pictureSamples.clear();
            halfRate.Finish(pictureSamples);
            spill(pictureSamples);
        }
        // Where the later part took over, the read-ahead may still be decoding a block no one
        // wants: it stops before the reader is finished.
        blocks.reset();
        later.reset();
        spillWriter.Flush();
        m_track->Finish();
        if (m_align) to16k.Finish(m_samples16k);
        {
            std::string error;
            if (!m_reader.Finish(error)) throw Failure{error};
        }
        if (m_decoded == 0)
            throw Failure{m_recording + " holds no sound " + (m_reader.IsMp3() ? "libmpg123" : "FFmpeg") + " can decode"};
        // The decoder reads on past damage; what it loses there (or a download cut short) shows as
        // fewer samples than the tag announces. The encoder's delay and padding take up to a few
        // frames.
        if (estimate.fromTag && double(m_decoded) + 4 * estimate.frameSamples < estimate.samples)
            m_shortfall = m_recording + " decodes to " + MinutesSeconds(double(m_decoded) / m_rate) + " of the " +
                          MinutesSeconds(estimate.samples / m_rate) + " its header announces: it is damaged or cut short";
        if (m_decoded > INT32_MAX) throw Failure{m_recording + " is too long for a memo list (positions are 32-bit)"};
    }

    // Finds the pauses and, with the aligner, where each sentence is said.
    void PlaceScript() {
        // Subtitles of a longer cut of the video than this recording: what comes after its end is
        // not spoken in it.
        m_unspokenAfterEnd = m_hasScript ? DropSentencesAfter(m_transcript, double(m_decoded) / m_rate) : 0;
        if (m_hasScript && m_transcript.sentences.empty())
            throw Failure{"no sentence of the subtitles lies within " + m_recording};
        m_speech = FindPauses(*m_track);
        if (!m_speech.HasSpeech()) throw Failure{"no speech found in " + m_recording};
        if (!m_align) return;
        std::string error;
        auto aligning = [this](double done) { m_progress->Aligning(done); };
        if (!PlaceTranscript(m_transcript, m_samples16k, m_rate, m_decoded, aligning, m_cancel, m_placement, error)) {
            CheckCancel(m_cancel);
            throw Failure{error};
        }
        std::vector<int16_t>().swap(m_samples16k);
        for (int s : m_placement.unspoken) {
            const ScriptPiece& piece = m_transcript.sentences[static_cast<size_t>(s)];
            m_result.unspoken.push_back(ScriptTextUtf8(m_transcript, piece.first, piece.last));
        }
    }

    void Cut() {
        CutRules rules;
        rules.minSeconds = m_options.minSeconds;
        rules.maxSeconds = m_options.maxSeconds;
        rules.targetSeconds = m_options.targetSeconds;
        m_memos = m_align ? CutMemos(*m_track, m_speech, m_transcript, m_placement, rules)
                          : CutMemos(*m_track, m_speech, m_hasScript ? &m_transcript : nullptr, rules);
        if (m_memos.empty()) throw Failure{"no speech found in " + m_recording};
        for (size_t n = 0; n < m_memos.size(); ++n)
            if (Exists(PicturePath(m_base, static_cast<int>(n))))
                throw AlreadyExists(PicturePath(m_base, static_cast<int>(n)));
    }

    // Paints, encodes and writes the pictures on every core, a few memos ahead of the one this
    // thread takes. Waiting for the disk is left to a syncer of its own (one sync for all the
    // pictures, which the files' names wait for), and the painters go on. Creating a file still
    // waits for the folder now and then, so there is a thread more than there are cores.
    void Paint() {
        const long rate = m_rate;
        const int step = m_pictureStep;
        m_pictureSync.emplace();
        SafeFileOptions pictureFile = m_lessonFile;
        pictureFile.syncer = &*m_pictureSync;
        OrderedWork<SafeFile> pictures(m_memos.size(), OrderedWork<SafeFile>::Cores() + 1, [&](size_t n) {
            // Each thread keeps its painter and its buffers from memo to memo: new ones for every
            // memo came as fresh pages from the system, several megabytes a memo.
            thread_local VoiceprintPainter painter(600, 300);
            thread_local VoiceprintPicture picture;
            thread_local std::vector<float> samples;
            thread_local std::vector<int16_t> stored;
            thread_local VoiceprintJpegEncoder encoder;
            const int64_t first = m_memos[n].start / step;
            const int64_t end = (m_memos[n].start + m_memos[n].length + step - 1) / step;
            m_spill->Read(first, end - first, samples, stored);
            painter.Paint(samples.data(), samples.size(), rate / step, picture);
            std::string error;
            if (!encoder.Encode(picture, &error)) throw Failure{error};
            SafeFile file(PicturePath(m_base, static_cast<int>(n)), pictureFile);
            if (!file.write(encoder.Data(), encoder.Size()) || !file.finish()) throw Failed(file);
            return file;
        });
        for (size_t n = 0; n < m_memos.size(); ++n) {
            CheckCancel(m_cancel);
            m_files.push_back(pictures.Next());
            m_result.speechSeconds += double(m_memos[n].length) / m_rate;
            m_progress->Painting(double(n + 1) / m_memos.size());
        }
    }

    // Writes the script, the word times, the sound and the memo list, then gives every file its
    // name at once.
    void WriteAndPlace() {
        // The samples' spill goes first: still open, its pages (a hundred and fifty megabytes for
        // an hour) would be written to the disk by the pictures' sync below.
        m_spill.reset();
        if (m_hasScript) {
            SafeFile file(m_scriptPath, m_lessonFile);
            if (!file.write(ScriptFileBytes(m_transcript)) || !file.finish()) throw Failed(file);
            m_files.push_back(std::move(file));
        }
        if (m_align) {
            SafeFile file(m_wordsPath, m_lessonFile);
            // LF from the maker of the text, CR LF in the file, as in every companion file.
            TextFileWriter writer(file);
            const bool written = writer.write(WordTimesText(m_transcript, m_placement)) && writer.closeAndSync();
            if (!written || !file.finish()) throw Failed(file);
            m_files.push_back(std::move(file));
        }
        if (m_copySound) {
            m_files.push_back(m_soundCopy.get());
            CheckCancel(m_cancel);
        } else if (m_encodeSound) {
            CheckCancel(m_cancel);
            SafeFile file(m_soundPath, m_lessonFile);
            if (!file.isOpen()) throw Failed(file);
            // The MP3 made from another format was written beside, as it was decoded.
            CopyRecording(m_work->file("sound"), file, [this] { return m_cancel.load(std::memory_order_relaxed); });
            CheckCancel(m_cancel);
            if (!file.finish()) throw Failed(file);
            m_files.push_back(std::move(file));
        }
        std::string listBytes;
        MakeMemoList(m_memos, m_hasScript ? &m_transcript : nullptr, m_rate, m_decoded, listBytes);
        {
            // The memo list last: a reader that sees it finds everything it names. Its folder sync
            // makes every name given before it last too.
            SafeFileOptions listFile = m_lessonFile;
            listFile.syncFolder = true;
            SafeFile file(m_memoListPath, listFile);
            // The formatter ends lines with LF; the file, like every companion file, has CR LF.
            TextFileWriter writer(file);
            const bool written = writer.write(listBytes) && writer.closeAndSync();
            if (!written || !file.finish()) throw Failed(file);
            m_files.push_back(std::move(file));
        }
        if (m_pictureSync) {
            // No name before every picture is on the disk.
            std::string name;
            int error = 0;
            if (!m_pictureSync->Wait(name, error)) throw Failure{"cannot write " + name + ": " + std::strerror(error)};
        }
        CheckCancel(m_cancel);
        PlaceAll(m_files);
        m_work->Remove();
        m_madeFolder.Keep();
        m_progress->Finished();
    }

    LessonResult Result() {
        m_result.ok = true;
        m_result.warning = m_shortfall;
        m_result.memos = static_cast<int>(m_memos.size());
        const int notFound = static_cast<int>(m_placement.unspoken.size());
        m_result.placedSentences = m_hasScript ? static_cast<int>(m_transcript.sentences.size()) - notFound : 0;
        m_result.unspokenLines = m_unspokenAfterEnd + notFound;
        m_result.soundPath = m_soundPath;
        m_result.memoListPath = m_memoListPath;
        if (m_align) m_result.wordsPath = m_wordsPath;
        return m_result;
    }

    static Failure Failed(const SafeFile& file) {
        return Failure{"cannot write " + file.target() + ": " + std::strerror(file.error())};
    }

    const LessonOptions& m_options;
    const std::string& m_recording;
    const std::function<void(double)>& m_report;
    const std::atomic<bool>& m_cancel;
    std::optional<LessonProgress> m_progress;

    // The plan.
    Transcript m_transcript;
    bool m_hasScript = false;
    bool m_align = false;
    LessonResult m_result;
    RecordingReader m_reader;
    std::string m_outDir;
    FolderWeMade m_madeFolder;
    std::string m_soundPath, m_base, m_memoListPath, m_scriptPath, m_wordsPath;
    bool m_encodeSound = false, m_copySound = false;

    // What the decode measured.
    std::optional<WorkFolder> m_work;
    SafeFileOptions m_lessonFile;
    // The recording's copy in the making. It ends (and takes its file away, unless handed over)
    // before the work folder goes.
    std::atomic<bool> m_stopCopy{false};
    std::future<SafeFile> m_soundCopy;
    long m_rate = 0;
    int64_t m_decoded = 0;
    std::optional<SampleSpill> m_spill;
    int m_pictureStep = 1;
    std::optional<LevelTrack> m_track;
    std::vector<int16_t> m_samples16k;
    std::string m_shortfall;

    // Where the script is said and the memos that follow from it.
    int m_unspokenAfterEnd = 0;
    SpeechMap m_speech;
    SpokenPlacement m_placement;
    std::vector<MemoSpan> m_memos;
    std::optional<FileSyncer> m_pictureSync;

    std::vector<SafeFile> m_files;
};

}  // namespace

std::string MemoCount(int memos) {
    return std::to_string(memos) + (memos == 1 ? " memo" : " memos");
}

std::string LessonOptionsProblem(const LessonOptions& o) {
    if (!(o.minSeconds >= 0.5)) return "the shortest memo must be at least 0.5 seconds";
    if (!(o.maxSeconds <= 60)) return "the longest memo may be at most 60 seconds";
    if (!(o.minSeconds <= o.targetSeconds && o.targetSeconds <= o.maxSeconds))
        return "memo lengths must satisfy shortest <= target <= longest";
    return {};
}

void DiscardUnfinishedLessons() {
    // The lesson may be stuck removing its own folder from a disk that does not answer; then
    // there is nothing this call could do better.
    std::unique_lock<std::timed_mutex> lock(g_unfinishedMutex, std::chrono::seconds(1));
    if (!lock) return;
    for (const std::string& folder : g_workFolders) RemoveWorkFolder(folder);
    for (const std::string& folder : g_madeFolders) rmdir(folder.c_str());
    g_workFolders.clear();
    g_madeFolders.clear();
}

LessonResult MakeLesson(const LessonOptions& options, const std::function<void(double)>& progress,
                        const std::atomic<bool>& cancel) {
    try {
        return LessonMaking(options, progress, cancel).Make();
    } catch (const Failure& f) {
        LessonResult r;
        r.error = f.text;
        r.existingFile = f.existing;
        return r;
    } catch (const std::bad_alloc&) {
        LessonResult r;
        r.error = "out of memory";
        return r;
    }
}
