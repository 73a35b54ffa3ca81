#include "audio/mp3_sound_device.h"

#include <SDL.h>

#include "audio/playback_speed.h"

#include <algorithm>
#include <cstring>
#include <vector>

// State shared with SDL's audio thread. The callback touches the decoder and the range only while
// SDL holds the device lock; the GUI thread changes them only with the device paused or locked.
namespace {
constexpr int64_t kHeadPositions = 1024;  // one callback's worth
}

struct Mp3SoundDevice::Output {
    Mp3Decoder decoder;
    SDL_AudioDeviceID device = 0;
    int64_t position = 0;  // next sample to hand over
    int64_t end = 0;       // first sample not to play
    // The range's first samples, decoded by Play() to learn that the range has any.
    std::vector<unsigned char> head;
    size_t headUsed = 0;
    std::atomic<bool> active {false};
    std::atomic<bool> firstSampleSeen {false};
    std::atomic<Clock::rep> firstSampleTicks {0};
    std::unique_ptr<TimeStretcher> stretcher;  // null at normal speed

    ~Output() { CloseDevice(); }
    // Joins SDL's audio thread, so the callback is done with the decoder and the stretcher.
    void CloseDevice() {
        if (device) SDL_CloseAudioDevice(device);
        device = 0;
    }
};

Mp3SoundDevice::Mp3SoundDevice() = default;

Mp3SoundDevice::~Mp3SoundDevice() {
    CancelPrepare();
    m_out.reset();
    if (m_sdlReady) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

namespace {

// What is left of the head first, then straight from the decoder.
size_t Pull(std::vector<unsigned char>& head, size_t& headUsed, Mp3Decoder& decoder, unsigned char* out,
            size_t bytes) {
    const size_t fromHead = std::min(bytes, head.size() - headUsed);
    if (fromHead > 0) std::memcpy(out, head.data() + headUsed, fromHead);
    headUsed += fromHead;
    return fromHead + (fromHead < bytes ? decoder.Read(out + fromHead, bytes - fromHead) : 0);
}

}  // namespace

// Up to `bytes` bytes of the range, never past its end; a short count is the end of the range,
// of the file, or a damaged frame: the range is over either way.
static size_t ReadRange(Mp3SoundDevice::Output& out, unsigned char* dest, size_t bytes) {
    const size_t perPosition = out.decoder.BytesPerPosition();
    const int64_t left = std::max<int64_t>(out.end - out.position, 0);
    const size_t want = static_cast<size_t>(std::min<int64_t>(left * static_cast<int64_t>(perPosition),
                                                              static_cast<int64_t>(bytes)));
    size_t got = Pull(out.head, out.headUsed, out.decoder, dest, want);
    got -= got % perPosition;
    out.position += static_cast<int64_t>(got / perPosition);
    return got;
}

void Mp3SoundDevice::Feed(void* userdata, unsigned char* stream, int len) {
    auto* out = static_cast<Output*>(userdata);
    size_t filled = 0;
    if (out->active.load()) {
        const size_t wanted = static_cast<size_t>(len);
        if (out->stretcher) {
            const size_t perPosition = out->decoder.BytesPerPosition();
            const TimeStretcher::Source source = [out, perPosition](int16_t* dest, size_t positions) {
                return ReadRange(*out, reinterpret_cast<unsigned char*>(dest), positions * perPosition) / perPosition;
            };
            filled = out->stretcher->Read(reinterpret_cast<int16_t*>(stream), wanted / perPosition, source) * perPosition;
        } else {
            filled = ReadRange(*out, stream, wanted);
        }
        if (filled > 0 && !out->firstSampleSeen.load()) {
            out->firstSampleTicks.store(Clock::now().time_since_epoch().count());
            out->firstSampleSeen.store(true);
        }
        if (filled < wanted) out->active.store(false);
    }
    std::memset(stream + filled, 0, static_cast<size_t>(len) - filled);
}

bool Mp3SoundDevice::Open(const std::string& path) {
    Close();
    if (!m_sdlReady) {
        // SDL would otherwise take over SIGINT and SIGTERM, and the reader could no longer be
        // stopped from a terminal or by its session.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        m_sdlReady = true;
    }
    std::shared_ptr<const MpegIndex> index;
    {
        std::lock_guard<std::mutex> lock(m_indexMutex);
        index = m_index;
    }
    auto out = std::make_unique<Output>();
    // Play runs on the window's thread: a joined file's seeks wait for the index Prepare builds
    // rather than decoding the whole file there.
    out->decoder.IndexJoinedFilesOnSeek(false);
    if (!out->decoder.Open(path, index)) return false;

    SDL_AudioSpec want {};
    want.freq = static_cast<int>(out->decoder.Rate());
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(out->decoder.Channels());
    want.samples = 1024;
    want.callback = &Mp3SoundDevice::Feed;
    want.userdata = out.get();
    SDL_AudioSpec have {};
    // No allowed changes: SDL converts for the hardware if it must, and the callback always
    // receives the file's own format.
    out->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (out->device == 0) return false;
    m_out = std::move(out);
    // Nobody prepared this file: index it now, so that later plays seek without reading it.
    if (!m_out->decoder.UsesIndex()) Prepare(path);
    return true;
}

bool Mp3SoundDevice::SetTimeFormatMilliseconds() {
    // Positions are always milliseconds here; the call only tells whether a file is open.
    return m_out != nullptr;
}

bool Mp3SoundDevice::Play(long fromMs, long toMs) {
    if (!m_out || fromMs < 0 || toMs <= fromMs) return false;
    Output& out = *m_out;
    const int64_t rate = out.decoder.Rate();
    const int64_t from = static_cast<int64_t>(fromMs) * rate / 1000;
    const int64_t to = static_cast<int64_t>(toMs) * rate / 1000;
    const size_t perPosition = out.decoder.BytesPerPosition();

    SDL_LockAudioDevice(out.device);
    out.active.store(false);
    out.firstSampleSeen.store(false);
    out.firstSampleTicks.store(0);
    // A range that starts at or past the end of the file decodes to nothing: refused, rather
    // than a play of silence. The samples read to find out are the first ones played.
    bool playable = to > from && out.decoder.SeekSample(from);
    if (playable) {
        out.head.resize(static_cast<size_t>(std::min<int64_t>(to - from, kHeadPositions)) * perPosition);
        size_t got = out.decoder.Read(out.head.data(), out.head.size());
        got -= got % perPosition;
        out.head.resize(got);
        out.headUsed = 0;
        playable = got > 0;
    }
    if (playable) {
        out.position = from;
        out.end = to;
        UseStretcher(out);
        out.active.store(true);
    }
    SDL_UnlockAudioDevice(out.device);
    if (!playable) return false;
    SDL_PauseAudioDevice(out.device, 0);
    return true;
}

bool Mp3SoundDevice::Stop() {
    if (!m_out) return false;
    SDL_PauseAudioDevice(m_out->device, 1);
    m_out->active.store(false);
    return true;
}

bool Mp3SoundDevice::Close() {
    if (!m_out) return false;
    m_out->CloseDevice();
    if (m_out->stretcher) m_spareStretcher = std::move(m_out->stretcher);
    m_out.reset();
    return true;
}

void Mp3SoundDevice::SetSpeed(int percent) { m_speedPercent = NearestSpeed(percent); }

void Mp3SoundDevice::UseStretcher(Output& out) {
    if (m_speedPercent == 100) {
        // Not in the path at all: what sounds is the decoder's output, bit for bit.
        if (out.stretcher) m_spareStretcher = std::move(out.stretcher);
        return;
    }
    if (!out.stretcher) out.stretcher = std::move(m_spareStretcher);
    const TimeStretcher* s = out.stretcher.get();
    if (s && s->Rate() == out.decoder.Rate() && s->Channels() == out.decoder.Channels() &&
        s->SpeedPercent() == m_speedPercent)
        out.stretcher->Reset();
    else
        out.stretcher = std::make_unique<TimeStretcher>(out.decoder.Rate(), out.decoder.Channels(), m_speedPercent);
}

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
    m_indexCancel.store(false);
    m_indexBusy.store(true);
    m_indexThread = std::thread([this, path] {
        auto index = BuildMpegIndex(path, m_indexCancel);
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

bool Mp3SoundDevice::IsPlaying() const { return m_out && m_out->active.load(); }

Mp3SoundDevice::Clock::time_point Mp3SoundDevice::FirstSampleTime() const {
    if (!m_out || !m_out->firstSampleSeen.load()) return Clock::time_point();
    return Clock::time_point(Clock::duration(m_out->firstSampleTicks.load()));
}

long Mp3SoundDevice::SampleRate() const { return m_out ? m_out->decoder.Rate() : 0; }

int Mp3SoundDevice::Channels() const { return m_out ? m_out->decoder.Channels() : 0; }
