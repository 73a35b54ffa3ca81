/*
 * Tracks per thread whether a sink's Pull is running, and counts the decode work noted there.
 */
#include "audio/audio_sink.h"

#include <atomic>

namespace {
// A depth, not a flag, so that scopes may nest.
thread_local int t_callbackDepth = 0;
std::atomic<int64_t> g_decodeWorkInCallback {0};
}  // namespace

bool InAudioCallback() { return t_callbackDepth > 0; }
AudioCallbackScope::AudioCallbackScope() { ++t_callbackDepth; }
AudioCallbackScope::~AudioCallbackScope() { --t_callbackDepth; }

void NoteDecodeWork() {
    if (InAudioCallback()) g_decodeWorkInCallback.fetch_add(1);
}
int64_t DecodeWorkInAudioCallback() { return g_decodeWorkInCallback.load(); }
