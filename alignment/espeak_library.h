#pragma once
#include <espeak-ng/speak_lib.h>

// espeak-ng, opened the first time a word outside the pronouncing dictionary needs its phonemes
// rather than when the program starts: with the sound servers' libraries it depends on it costs
// every start of the lesson maker and the reader a few dozen libraries, and only placing a
// transcript by speech recognition uses it.
class EspeakLibrary {
public:
    // The process's own, opened on the first call (any thread); null when it cannot be loaded.
    static const EspeakLibrary* Shared();

    decltype(&::espeak_Initialize) espeak_Initialize = nullptr;
    decltype(&::espeak_SetVoiceByName) espeak_SetVoiceByName = nullptr;
    decltype(&::espeak_TextToPhonemes) espeak_TextToPhonemes = nullptr;
};
