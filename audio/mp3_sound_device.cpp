#include "audio/mp3_sound_device.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <vector>

#include "audio/playback_speed.h"

namespace {
constexpr size_t kHeadPositions = 1024;   // decoded before Play() answers: a sink's buffer
constexpr size_t kChunkPositions = 2048;  // the decode thread's step
// A sink that pulls faster than the decode thread fills (SDL's disk driver pulls as fast as it
// can, on a loaded machine too) waits up to this long for the rest of a buffer before it plays
// silence. A real device has run dry long before; waiting keeps every sample of a range in a
// capture. A play, a stop or a close ends the wait at once.
constexpr auto kUnderrunWait = std::chrono::seconds(2);
}  // namespace

// What the GUI thread, the decode thread and the sink's thread share, all under `mutex`. The
// decoder, the stretcher and the head belong to the decode thread once it runs.
struct Mp3SoundDevice::Output {
    struct Request {
        int64_t from = 0, to = 0;
        int speedPercent = 100;
    };

    Mp3Decoder decoder;
    long rate = 0;
    int channels = 0;
    size_t perPosition = 4;
    std::unique_ptr<TimeStretcher> stretcher;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<unsigned char> ring;  // kRingPositions positions
    size_t readAt = 0;                // byte offset of the oldest sample in the ring
    size_t filled = 0;                // bytes waiting in the ring
    uint64_t generation = 0;          // counts plays and stops: work for an older one is dropped
    bool requested = false;           // `request` waits for the decode thread
    Request request;
    uint64_t answered = 0;            // the generation whose first samples were looked for
    bool answerPlayable = false;
    bool decoding = false;            // the decode thread fills the ring for `generation`
    bool decodeDone = false;          // the whole range is in the ring
    bool playing = false;             // the sink takes from the ring
    bool quit = false;
    std::thread thread;

    std::atomic<bool> firstSampleSeen {false};
    std::atomic<Clock::rep> firstSampleTicks {0};
    // Positions of the latest range handed to the sink, and where and how fast that range plays.
    std::atomic<int64_t> sounded {0};
    int64_t soundedFrom = 0;
    int soundedSpeed = 100;

    void Run();
    void Pull(unsigned char* dest, size_t bytes);
    void StopDecodeThread() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
            playing = false;
        }
        changed.notify_all();
        if (thread.joinable()) thread.join();
    }

private:
    // The decode thread's own state for the range it works on.
    std::vector<unsigned char> m_head;  // the range's first samples, decoded to learn it has any
    size_t m_headUsed = 0;
    int64_t m_position = 0;  // next sample to decode
    int64_t m_end = 0;       // first sample not to play
    bool m_stretch = false;

    bool Start(const Request& r);
    size_t ReadRange(unsigned char* dest, size_t bytes);
    size_t Produce(unsigned char* dest, size_t bytes);
    void UseStretcher(int speedPercent);
    void RingWrite(const unsigned char* src, size_t bytes);
    size_t RingRead(unsigned char* dest, size_t bytes);
};

// Seeks and decodes the head. A range that starts at or past the end of the file decodes to
// nothing: refused, rather than a play of silence. The samples read to find out are the first
// ones played.
bool Mp3SoundDevice::Output::Start(const Request& r) {
    if (r.to <= r.from || !decoder.SeekSample(r.from)) return false;
    const int64_t positions = std::min<int64_t>(r.to - r.from, static_cast<int64_t>(kHeadPositions));
    m_head.resize(static_cast<size_t>(positions) * perPosition);
    size_t got = decoder.Read(m_head.data(), m_head.size());
    got -= got % perPosition;
    m_head.resize(got);
    m_headUsed = 0;
    if (got == 0) return false;
    m_position = r.from;
    m_end = r.to;
    UseStretcher(r.speedPercent);
    return true;
}

// Up to `bytes` bytes of the range, never past its end: what is left of the head first, then
// straight from the decoder. A short count is the end of the range, of the file, or a damaged
// frame: the range is over either way.
size_t Mp3SoundDevice::Output::ReadRange(unsigned char* dest, size_t bytes) {
    const int64_t left = std::max<int64_t>(m_end - m_position, 0);
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(left * static_cast<int64_t>(perPosition), static_cast<int64_t>(bytes)));
    const size_t fromHead = std::min(want, m_head.size() - m_headUsed);
    if (fromHead > 0) std::memcpy(dest, m_head.data() + m_headUsed, fromHead);
    m_headUsed += fromHead;
    size_t got = fromHead + (fromHead < want ? decoder.Read(dest + fromHead, want - fromHead) : 0);
    got -= got % perPosition;
    m_position += static_cast<int64_t>(got / perPosition);
    return got;
}

// Up to `bytes` bytes of what sounds next; fewer only at the end of the range.
size_t Mp3SoundDevice::Output::Produce(unsigned char* dest, size_t bytes) {
    if (!m_stretch) return ReadRange(dest, bytes);
    const TimeStretcher::Source source = [this](int16_t* out, size_t positions) {
        return ReadRange(reinterpret_cast<unsigned char*>(out), positions * perPosition) / perPosition;
    };
    return stretcher->Read(reinterpret_cast<int16_t*>(dest), bytes / perPosition, source) * perPosition;
}

void Mp3SoundDevice::Output::UseStretcher(int speedPercent) {
    // At normal speed the stretcher is not in the path at all: what sounds is the decoder's
    // output, bit for bit.
    m_stretch = speedPercent != 100;
    if (!m_stretch) return;
    const TimeStretcher* s = stretcher.get();
    if (s && s->Rate() == rate && s->Channels() == channels && s->SpeedPercent() == speedPercent)
        stretcher->Reset();
    else
        stretcher = std::make_unique<TimeStretcher>(rate, channels, speedPercent);
}

void Mp3SoundDevice::Output::RingWrite(const unsigned char* src, size_t bytes) {
    size_t at = (readAt + filled) % ring.size();
    while (bytes > 0) {
        const size_t n = std::min(bytes, ring.size() - at);
        std::memcpy(ring.data() + at, src, n);
        src += n;
        bytes -= n;
        filled += n;
        at = (at + n) % ring.size();
    }
}

size_t Mp3SoundDevice::Output::RingRead(unsigned char* dest, size_t bytes) {
    const size_t total = std::min(bytes, filled);
    size_t done = 0;
    while (done < total) {
        const size_t n = std::min(total - done, ring.size() - readAt);
        std::memcpy(dest + done, ring.data() + readAt, n);
        done += n;
        filled -= n;
        readAt = (readAt + n) % ring.size();
    }
    return total;
}

// The decode thread: starts each range Play() asks for, then keeps the ring topped up until the
// range has been decoded. The lock is let go while it decodes.
void Mp3SoundDevice::Output::Run() {
    std::vector<unsigned char> scratch(kChunkPositions * perPosition);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [&] {
            return quit || requested || (decoding && ring.size() - filled >= scratch.size());
        });
        if (quit) return;
        const uint64_t generation0 = generation;
        if (requested) {
            requested = false;
            const Request r = request;
            readAt = filled = 0;
            decodeDone = false;
            lock.unlock();
            const bool playable = Start(r);
            lock.lock();
            if (generation != generation0) continue;  // a newer play or a stop came meanwhile
            answered = generation0;
            answerPlayable = playable;
            decoding = playable;
            changed.notify_all();
            continue;
        }
        lock.unlock();
        const size_t got = Produce(scratch.data(), scratch.size());
        lock.lock();
        if (generation != generation0) continue;
        RingWrite(scratch.data(), got);
        if (got < scratch.size()) {
            decoding = false;
            decodeDone = true;
        }
        changed.notify_all();
    }
}

// The sink's thread: copies from the ring, nothing else. The range is over when the ring is empty
// and the decode thread has reached its end.
void Mp3SoundDevice::Output::Pull(unsigned char* dest, size_t bytes) {
    size_t done = 0;
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto deadline = std::chrono::steady_clock::now() + kUnderrunWait;
        while (playing) {
            done += RingRead(dest + done, bytes - done);
            if (done == bytes) break;
            if (decodeDone) {
                playing = false;
                break;
            }
            changed.notify_all();  // room for the decode thread
            if (!changed.wait_until(lock, deadline, [&] { return filled > 0 || decodeDone || !playing; })) break;
        }
        sounded.fetch_add(static_cast<int64_t>(done / perPosition));
        if (done > 0 && !firstSampleSeen.load()) {
            firstSampleTicks.store(Clock::now().time_since_epoch().count());
            firstSampleSeen.store(true);
        }
    }
    changed.notify_all();
    std::memset(dest + done, 0, bytes - done);
}

Mp3SoundDevice::Mp3SoundDevice() : Mp3SoundDevice(CreateSdlAudioSink()) {}

Mp3SoundDevice::Mp3SoundDevice(std::unique_ptr<AudioSink> sink) : m_sink(std::move(sink)) {}

Mp3SoundDevice::~Mp3SoundDevice() {
    CancelPrepare();
    Close();
}

bool Mp3SoundDevice::Open(const std::string& path) {
    Close();
    const std::shared_ptr<const MpegIndex> index = ReadyIndex(path);
    auto out = std::make_unique<Output>();
    // Plays are answered while the window's thread waits: a joined file's seeks wait for the index
    // Prepare builds rather than decoding the whole file first.
    out->decoder.IndexJoinedFilesOnSeek(false);
    if (!out->decoder.Open(path, index)) return false;
    // Nobody prepared this MP3: index it now, so that later plays seek without reading it, and let
    // this one's seeks wait for that walk rather than walk as well.
    if (!index) {
        Prepare(path);
        if (m_indexPath == path) out->decoder.FollowIndexWalk(m_indexWalk);
    }
    out->rate = out->decoder.Rate();
    out->channels = out->decoder.Channels();
    out->perPosition = out->decoder.BytesPerPosition();
    out->ring.resize(kRingPositions * out->perPosition);
    Output* o = out.get();
    if (!m_sink->Open(out->rate, out->channels, [o](unsigned char* dest, size_t bytes) { o->Pull(dest, bytes); }))
        return false;
    out->stretcher = std::move(m_spareStretcher);
    out->thread = std::thread([o] { o->Run(); });
    m_out = std::move(out);
    return true;
}

bool Mp3SoundDevice::SetTimeFormatMilliseconds() {
    // Positions are always milliseconds here; the call only tells whether a file is open.
    return m_out != nullptr;
}

bool Mp3SoundDevice::Play(long fromMs, long toMs) {
    if (!m_out || fromMs < 0 || toMs <= fromMs) return false;
    Output& out = *m_out;
    Output::Request request;
    request.from = static_cast<int64_t>(fromMs) * out.rate / 1000;
    request.to = static_cast<int64_t>(toMs) * out.rate / 1000;
    request.speedPercent = m_speedPercent;

    std::unique_lock<std::mutex> lock(out.mutex);
    const uint64_t generation = ++out.generation;
    out.playing = false;
    out.decoding = false;
    out.request = request;
    out.requested = true;
    out.firstSampleSeen.store(false);
    out.firstSampleTicks.store(0);
    out.sounded.store(0);
    out.soundedFrom = request.from;
    out.soundedSpeed = request.speedPercent;
    out.changed.notify_all();
    out.changed.wait(lock, [&] { return out.answered == generation; });
    const bool playable = out.answerPlayable;
    out.playing = playable;
    lock.unlock();
    out.changed.notify_all();
    if (playable) m_sink->Pause(false);
    return playable;
}

bool Mp3SoundDevice::Stop() {
    if (!m_out) return false;
    {
        std::lock_guard<std::mutex> lock(m_out->mutex);
        ++m_out->generation;
        m_out->playing = false;
        m_out->decoding = false;
        m_out->requested = false;
    }
    m_out->changed.notify_all();
    m_sink->Pause(true);
    return true;
}

bool Mp3SoundDevice::Close() {
    if (!m_out) return false;
    {
        std::lock_guard<std::mutex> lock(m_out->mutex);
        m_out->playing = false;
    }
    m_out->changed.notify_all();
    m_sink->Close();
    m_out->StopDecodeThread();
    m_spareStretcher = std::move(m_out->stretcher);
    m_out.reset();
    return true;
}

void Mp3SoundDevice::SetSpeed(int percent) { m_speedPercent = NearestSpeed(percent); }

std::shared_ptr<const MpegIndex> Mp3SoundDevice::ReadyIndex(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_indexMutex);
    if (m_index && m_index->Matches(path)) return m_index;
    return nullptr;
}

void Mp3SoundDevice::Prepare(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(m_indexMutex);
        if (m_index && m_index->Matches(path)) return;
    }
    if (m_indexBusy.load() && m_indexPath == path) return;  // already on its way
    CancelPrepare();
    {
        std::lock_guard<std::mutex> lock(m_indexMutex);
        m_index.reset();
    }
    m_indexPath = path;
    m_indexWalk = std::make_shared<MpegWalkProgress>();
    m_indexCancel.store(false);
    m_indexBusy.store(true);
    m_indexThread = std::thread([this, path, walk = m_indexWalk] {
        auto index = BuildMpegIndex(path, m_indexCancel, walk.get());
        if (index) {
            std::lock_guard<std::mutex> lock(m_indexMutex);
            m_index = std::move(index);
        }
        m_indexBusy.store(false);
    });
}

void Mp3SoundDevice::CancelPrepare() {
    if (!m_indexThread.joinable()) return;
    m_indexCancel.store(true);
    m_indexThread.join();
}

bool Mp3SoundDevice::WaitPrepared() {
    if (m_indexThread.joinable()) m_indexThread.join();
    std::lock_guard<std::mutex> lock(m_indexMutex);
    return m_index != nullptr;
}

bool Mp3SoundDevice::SoundingMs(long& ms) const {
    if (!m_out || m_out->rate <= 0) return false;
    // Below normal speed the sink takes more positions than the range holds: scaled back.
    const int64_t taken = m_out->sounded.load() * m_out->soundedSpeed / 100;
    ms = static_cast<long>((m_out->soundedFrom + taken) * 1000 / m_out->rate);
    return true;
}

bool Mp3SoundDevice::IsPlaying() const {
    if (!m_out) return false;
    std::lock_guard<std::mutex> lock(m_out->mutex);
    return m_out->playing;
}

Mp3SoundDevice::Clock::time_point Mp3SoundDevice::FirstSampleTime() const {
    if (!m_out || !m_out->firstSampleSeen.load()) return Clock::time_point();
    return Clock::time_point(Clock::duration(m_out->firstSampleTicks.load()));
}

long Mp3SoundDevice::SampleRate() const { return m_out ? m_out->rate : 0; }

int Mp3SoundDevice::Channels() const { return m_out ? m_out->channels : 0; }
