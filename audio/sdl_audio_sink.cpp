#include "audio/audio_sink.h"

#include <SDL.h>

// Apart from the rest of the sink code, which the MP3 decoder needs: a program that decodes but
// never plays (the lesson maker) then does not load SDL and the sound servers' libraries under it.
namespace {
class SdlAudioSink : public AudioSink {
public:
    ~SdlAudioSink() override {
        Close();
        if (m_sdlReady) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open(long rate, int channels, Pull pull) override {
        Close();
        if (!m_sdlReady) {
            // SDL would otherwise take over SIGINT and SIGTERM, and the reader could no longer be
            // stopped from a terminal or by its session.
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
            m_sdlReady = true;
        }
        m_pull = std::move(pull);
        SDL_AudioSpec want {};
        want.freq = static_cast<int>(rate);
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(channels);
        want.samples = 1024;
        want.callback = &SdlAudioSink::Feed;
        want.userdata = this;
        SDL_AudioSpec have {};
        // No allowed changes: SDL converts for the hardware if it must, and the callback always
        // receives the file's own format.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        return m_device != 0;
    }

    void Pause(bool paused) override {
        if (m_device) SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
    }

    void Close() override {
        // Joins SDL's audio thread, so the callback is done.
        if (m_device) SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }

private:
    static void Feed(void* userdata, unsigned char* stream, int len) {
        AudioCallbackScope scope;
        static_cast<SdlAudioSink*>(userdata)->m_pull(stream, static_cast<size_t>(len));
    }

    SDL_AudioDeviceID m_device = 0;
    Pull m_pull;
    bool m_sdlReady = false;
};
}  // namespace

std::unique_ptr<AudioSink> CreateSdlAudioSink() { return std::make_unique<SdlAudioSink>(); }
