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
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "alignment/aligner.h"
#include "alignment/resample.h"
#include "audio/recording_reader.h"
#include "lesson/recording_files.h"
#include "lesson/memo_cuts.h"
#include "lesson/speech_levels.h"
#include "lesson/spoken_placement.h"
#include "lesson/subtitles.h"
#include "lesson/transcript.h"
#include "download/media_download.h"
#include "audio/mp3_decoder.h"
#include "memo/memo_file.h"
#include "platform/ordered_work.h"
#include "platform/read_ahead.h"
#include "platform/regular_file.h"
#include "platform/safe_file.h"
#include "platform/text_file.h"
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

// Copies the recording into a lesson file, looking at `cancel` between pieces: a long recording
// on a slow disk takes a while.
void CopyRecording(const std::string& from, SafeFile& to, const std::atomic<bool>& cancel) {
    FileRefusal refusal = FileRefusal::None;
    std::string why;
    const int in = OpenRegularFile(from, refusal, why);
    if (in < 0) throw Failure{"cannot read " + from + ": " + why};
    std::vector<char> buf(1 << 20);
    int error = 0;
    for (;;) {
        if (cancel.load(std::memory_order_relaxed)) break;
        const ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0 || !to.write(buf.data(), static_cast<size_t>(n))) break;
    }
    close(in);
    if (error != 0) throw Failure{"cannot read " + from + ": " + std::strerror(error)};
    if (to.error() != 0) throw Failure{"cannot copy the recording to " + to.target() + ": " + std::strerror(to.error())};
}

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
        // 2k - 15 .. 2k + 15, all of which exist once 2k + 15 < m_consumed + new inputs. The
        // non-zero taps other than the middle one fall on odd inputs, so the odd inputs are
        // gathered into one row and each pair of taps runs along it.
        const int64_t first = m_consumed - (kTaps - 1);
        const int64_t available = first + static_cast<int64_t>(m_buffer.size());
        const int64_t end = available >= kTaps / 2 + 1 ? (available - kTaps / 2 - 1) / 2 + 1 : 0;
        if (end > m_produced) {
            const size_t n = static_cast<size_t>(end - m_produced);
            const size_t base = out.size();
            out.resize(base + n);
            int16_t* __restrict dst = out.data() + base;
            m_odd.resize(n + kTaps / 2);
            const float* x = m_buffer.data() + (2 * m_produced - first);  // input 2 * m_produced
            float* __restrict odd = m_odd.data();
            for (size_t j = 0; j < m_odd.size(); ++j) odd[j] = x[2 * static_cast<int64_t>(j) - 15];
            // Tap by tap along the whole block, so that each pass is one straight vector loop.
            m_acc.resize(n);
            float* __restrict acc = m_acc.data();
            const float centre = m_taps[kTaps / 2] * 32768.0f;
            for (size_t i = 0; i < n; ++i) acc[i] = centre * x[2 * i];
            for (int m = 0; m < 8; ++m) {
                const float tap = m_taps[2 * m] * 32768.0f;
                const float* a = odd + m;
                const float* b = odd + kTaps / 2 - m;
                for (size_t i = 0; i < n; ++i) acc[i] += tap * (a[i] + b[i]);
            }
            for (size_t i = 0; i < n; ++i) {
                const float v = std::max(-32768.0f, std::min(acc[i], 32767.0f));
                dst[i] = static_cast<int16_t>(v + (v >= 0 ? 0.5f : -0.5f));
            }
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
    void Append(const std::vector<int16_t>& samples) {
        m_pending.insert(m_pending.end(), samples.begin(), samples.end());
        if (m_pending.size() >= (1u << 19)) Flush();
    }
    void Flush() {
        const char* p = reinterpret_cast<const char*>(m_pending.data());
        size_t left = m_pending.size() * sizeof(int16_t);
        while (left > 0) {
            const ssize_t n = write(m_fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Failure{"cannot write in " + FolderOf(m_path) + ": " + ErrnoText()};
            p += n;
            left -= static_cast<size_t>(n);
        }
        m_pending.clear();
    }
    // Safe on several threads at once: each read is a pread of its own.
    void Read(int64_t start, int64_t count, std::vector<float>& out) const {
        std::vector<int16_t> raw(static_cast<size_t>(count));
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
        for (size_t i = 0; i < raw.size(); ++i) out[i] = raw[i] / 32768.0f;
    }

private:
    int m_fd = -1;
    std::string m_path;
    std::vector<int16_t> m_pending;
};

void CheckCancel(const std::atomic<bool>& cancel) {
    if (cancel.load(std::memory_order_relaxed)) throw Failure{"cancelled"};
}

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

LessonResult Make(const LessonOptions& options, const std::function<void(double)>& progress,
                  const std::atomic<bool>& cancel) {
    if (const std::string problem = LessonOptionsProblem(options); !problem.empty()) throw Failure{problem};
    const std::string& recording = options.recording;
    if (recording.empty()) throw Failure{"no recording given"};
    {
        FileRefusal refusal = FileRefusal::None;
        std::string why;
        const int fd = OpenRegularFile(recording, refusal, why);
        if (refusal == FileRefusal::Folder) throw Failure{recording + " is a folder, not a recording"};
        if (refusal == FileRefusal::NotRegular) throw Failure{recording + " is not a regular file"};
        if (fd < 0) throw Failure{"cannot read " + recording + ": " + why};
        close(fd);
    }
    Transcript transcript;
    const bool hasScript = !options.transcript.empty();
    if (hasScript) {
        std::string error;
        if (!LoadScriptFile(options.transcript, transcript, error)) throw Failure{error};
    }
    LessonResult result;
    result.transcriptEncoding = transcript.encoding;

    RecordingReader reader;
    {
        std::string error;
        if (!reader.Open(recording, options.stream, error)) throw Failure{error};
    }
    const std::string outDir = options.outDir.empty() ? FolderOf(recording) : options.outDir;
    FolderWeMade madeFolder;
    if (!options.outDir.empty() && !Exists(outDir)) {
        if (mkdir(outDir.c_str(), 0755) != 0) throw Failure{"cannot make the folder " + outDir + ": " + ErrnoText()};
        madeFolder.Made(outDir);
    }
    const std::string soundPath = LessonSoundPath(recording, options.outDir, reader.IsMp3());
    const std::string base = soundPath.substr(0, soundPath.size() - 4);
    const std::string stem = FileName(base);
    // An MP3 is copied unless it is the lesson's own already; anything else is made into one.
    const bool encodeSound = !reader.IsMp3();
    const bool copySound = !encodeSound && !(Exists(soundPath) && SameFile(soundPath, recording));
    const std::string memoListPath = base + ".wmo";
    const std::string scriptPath = base + "-EditedScript.txt";
    // With a transcript in Latin letters and the speech model at hand, the script is placed by
    // what is said; otherwise by the subtitles' times or the sentences' lengths.
    std::string noAligner;
    const bool align = hasScript && !options.placeByLength && RecognisableTranscript(transcript) &&
                       AlignerModelPresent(DefaultAlignerModel(), noAligner);
    if (hasScript && !align && !options.placeByLength)
        result.notes.push_back(noAligner.empty() ? "the transcript is not English text: its sentences are placed by their length"
                                                 : noAligner + ": the transcript's sentences are placed by their length");
    const std::string wordsPath = base + "-Words.txt";
    for (const std::string& p : {memoListPath, hasScript ? scriptPath : std::string(),
                                 copySound || encodeSound ? soundPath : std::string(), align ? wordsPath : std::string()})
        if (!p.empty() && Exists(p)) throw AlreadyExists(p);
    for (const std::string& p : {memoListPath, hasScript ? scriptPath : std::string(), PicturePath(base, 0)})
        if (FileName(p).size() > NAME_MAX) throw Failure{"cannot write " + p + ": " + std::strerror(ENAMETOOLONG)};

    RemoveStaleWorkFolders(outDir);
    RemoveStaleTemporaries(outDir);
    WorkFolder work(outDir, stem);
    if (!work.ok()) throw Failure{"cannot write in " + outDir + ": " + ErrnoText()};

    if (encodeSound) {
        std::string error;
        if (!reader.EncodeTo(work.file("sound"), error)) throw Failure{error};
    }
    const long rate = reader.Rate();
    // An MP3's header says how long it is; for anything else, the container does.
    const LengthEstimate estimate = reader.IsMp3() ? EstimateSamples(recording) : LengthEstimate{reader.ExpectedSamples()};
    double expected = estimate.samples;
    if (reader.IsMp3() && expected <= 0) {
        // No tag and no constant bit rate to go by: count the frames (one more pass over the file).
        const std::shared_ptr<const MpegIndex> index = BuildMpegIndex(recording, cancel);
        CheckCancel(cancel);
        if (index)
            expected = index->Joined() ? double(index->frameStarts.back())
                                       : double(index->offsets.size()) * double(index->step) * (rate >= 32000 ? 1152 : 576);
    }

    SampleSpill spill(work.file("samples"));
    // The pictures' samples: every one, or every second one through the half-band filter.
    const int pictureStep = rate >= 40000 ? 2 : 1;
    HalfRate halfRate;
    std::vector<int16_t> pictureSamples;
    LevelTrack track(rate);
    // The recogniser's copy of the recording, at its own rate: two bytes a sample at 16 kHz.
    ResampleTo16k to16k(rate);
    std::vector<int16_t> samples16k;
    // Shares of the progress bar: decoding, placing the script, drawing the pictures.
    const double decodeShare = align ? 0.3 : 0.6, alignShare = align ? 0.45 : 0.0;
    std::vector<int16_t> mono16;
    int64_t decoded = 0;
    // The decoder runs on a core of its own, a few blocks ahead of the analysis.
    ReadAhead ahead([&](unsigned char* out, size_t size) {
                        return reader.Read(reinterpret_cast<float*>(out), size / sizeof(float)) * sizeof(float);
                    },
                    65536 * sizeof(float));
    for (;;) {
        CheckCancel(cancel);
        const unsigned char* raw = nullptr;
        const size_t got = ahead.Next(raw);
        if (got == 0) break;
        const size_t positions = got / sizeof(float);
        const float* mono = reinterpret_cast<const float*>(raw);
        track.Add(mono, positions);
        if (align) to16k.Add(mono, positions, samples16k);
        if (pictureStep == 2) {
            pictureSamples.clear();
            halfRate.Process(mono, positions, pictureSamples);
            spill.Append(pictureSamples);
        } else {
            mono16.resize(positions);
            for (size_t i = 0; i < positions; ++i) mono16[i] = static_cast<int16_t>(std::lrint(mono[i] * 32767.0f));
            spill.Append(mono16);
        }
        decoded += static_cast<int64_t>(positions);
        if (progress && expected > 0) progress(std::min(decodeShare, decodeShare * decoded / expected));
    }
    if (pictureStep == 2) {
        pictureSamples.clear();
        halfRate.Finish(pictureSamples);
        spill.Append(pictureSamples);
    }
    spill.Flush();
    track.Finish();
    if (align) to16k.Finish(samples16k);
    {
        std::string error;
        if (!reader.Finish(error)) throw Failure{error};
    }
    if (decoded == 0)
        throw Failure{recording + " holds no sound " + (reader.IsMp3() ? "libmpg123" : "FFmpeg") + " can decode"};
    // The decoder reads on past damage; what it loses there (or a download cut short) shows as
    // fewer samples than the tag announces. The encoder's delay and padding take up to a few
    // frames.
    std::string shortfall;
    if (estimate.fromTag && double(decoded) + 4 * estimate.frameSamples < estimate.samples)
        shortfall = recording + " decodes to " + MinutesSeconds(double(decoded) / rate) + " of the " +
                    MinutesSeconds(estimate.samples / rate) + " its header announces: it is damaged or cut short";
    if (decoded > INT32_MAX) throw Failure{recording + " is too long for a memo list (positions are 32-bit)"};

    // Subtitles of a longer cut of the video than this recording: what comes after its end is
    // not spoken in it.
    const int unspoken = hasScript ? DropSentencesAfter(transcript, double(decoded) / rate) : 0;
    if (hasScript && transcript.sentences.empty()) throw Failure{"no sentence of the subtitles lies within " + recording};
    const SpeechMap speech = FindPauses(track);
    if (!speech.HasSpeech()) throw Failure{"no speech found in " + recording};
    CutRules rules;
    rules.minSeconds = options.minSeconds;
    rules.maxSeconds = options.maxSeconds;
    rules.targetSeconds = options.targetSeconds;
    SpokenPlacement placement;
    if (align) {
        std::string error;
        auto aligning = [&](double done) {
            if (progress) progress(decodeShare + alignShare * done);
        };
        if (!PlaceTranscript(transcript, samples16k, rate, decoded, aligning, cancel, placement, error)) {
            CheckCancel(cancel);
            throw Failure{error};
        }
        std::vector<int16_t>().swap(samples16k);
        for (int s : placement.unspoken) {
            const ScriptPiece& piece = transcript.sentences[static_cast<size_t>(s)];
            result.unspoken.push_back(ScriptTextUtf8(transcript, piece.first, piece.last));
        }
    }
    const std::vector<MemoSpan> memos = align ? CutMemos(track, speech, transcript, placement, rules)
                                              : CutMemos(track, speech, hasScript ? &transcript : nullptr, rules);
    if (memos.empty()) throw Failure{"no speech found in " + recording};
    for (size_t n = 0; n < memos.size(); ++n)
        if (Exists(PicturePath(base, static_cast<int>(n))))
            throw AlreadyExists(PicturePath(base, static_cast<int>(n)));

    // Every lesson file is written in the work folder and keeps its temporary name until all are
    // whole; none replaces anything.
    SafeFileOptions lessonFile;
    lessonFile.replace = false;
    lessonFile.syncFolder = false;
    lessonFile.temporaryFolder = work.path();
    auto failed = [](const SafeFile& file) {
        return Failure{"cannot write " + file.target() + ": " + std::strerror(file.error())};
    };
    std::vector<SafeFile> files;
    const double pictureStart = decodeShare + alignShare;
    // The pictures are painted and encoded on every core, a few memos ahead of this loop.
    OrderedWork<std::string> pictures(memos.size(), OrderedWork<std::string>::Cores(), [&](size_t n) {
        std::vector<float> samples;
        const int64_t first = memos[n].start / pictureStep;
        const int64_t end = (memos[n].start + memos[n].length + pictureStep - 1) / pictureStep;
        spill.Read(first, end - first, samples);
        const VoiceprintPicture picture = VoiceprintPainter(600, 300).Paint(samples.data(), samples.size(), rate / pictureStep);
        std::string jpeg, error;
        if (!EncodeVoiceprintJpeg(picture, jpeg, &error)) throw Failure{error};
        return jpeg;
    });
    for (size_t n = 0; n < memos.size(); ++n) {
        CheckCancel(cancel);
        const std::string jpeg = pictures.Next();
        SafeFile file(PicturePath(base, static_cast<int>(n)), lessonFile);
        if (!file.write(jpeg) || !file.finish()) throw failed(file);
        files.push_back(std::move(file));
        result.speechSeconds += double(memos[n].length) / rate;
        if (progress) progress(pictureStart + (0.98 - pictureStart) * double(n + 1) / memos.size());
    }
    if (hasScript) {
        SafeFile file(scriptPath, lessonFile);
        if (!file.write(ScriptFileBytes(transcript)) || !file.finish()) throw failed(file);
        files.push_back(std::move(file));
    }
    if (align) {
        SafeFile file(wordsPath, lessonFile);
        // LF from the maker of the text, CR LF in the file, as in every companion file.
        TextFileWriter writer(file);
        const bool written = writer.write(WordTimesText(transcript, placement)) && writer.closeAndSync();
        if (!written || !file.finish()) throw failed(file);
        files.push_back(std::move(file));
    }
    if (copySound || encodeSound) {
        CheckCancel(cancel);
        SafeFile file(soundPath, lessonFile);
        if (!file.isOpen()) throw failed(file);
        // The MP3 made from another format was written beside, as it was decoded.
        CopyRecording(encodeSound ? work.file("sound") : recording, file, cancel);
        CheckCancel(cancel);
        if (!file.finish()) throw failed(file);
        files.push_back(std::move(file));
    }
    std::string listBytes;
    MakeMemoList(memos, hasScript ? &transcript : nullptr, rate, decoded, listBytes);
    {
        // The memo list last: a reader that sees it finds everything it names. Its folder sync
        // makes every name given before it last too.
        SafeFileOptions listFile = lessonFile;
        listFile.syncFolder = true;
        SafeFile file(memoListPath, listFile);
        // The formatter ends lines with LF; the file, like every companion file, has CR LF.
        TextFileWriter writer(file);
        const bool written = writer.write(listBytes) && writer.closeAndSync();
        if (!written || !file.finish()) throw failed(file);
        files.push_back(std::move(file));
    }
    CheckCancel(cancel);
    PlaceAll(files);
    work.Remove();
    madeFolder.Keep();
    if (progress) progress(1.0);

    result.ok = true;
    result.warning = shortfall;
    result.memos = static_cast<int>(memos.size());
    const int notFound = static_cast<int>(placement.unspoken.size());
    result.placedSentences = hasScript ? static_cast<int>(transcript.sentences.size()) - notFound : 0;
    result.unspokenLines = unspoken + notFound;
    result.soundPath = soundPath;
    result.memoListPath = memoListPath;
    if (align) result.wordsPath = wordsPath;
    return result;
}

}  // namespace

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
        return Make(options, progress, cancel);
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
