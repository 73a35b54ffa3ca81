/*
 * Looks up three espeak-ng functions at run time and shares one table of them across the process.
 */
#include "alignment/espeak_library.h"

#include "platform/shared_library.h"

namespace {

const EspeakLibrary* Load() {
    static SharedLibrary library(VARNEL_ESPEAK_SONAME);
    // Static because callers keep the returned pointer after this function ends.
    static EspeakLibrary espeak;
    const bool found = library.Find("espeak_Initialize", espeak.espeak_Initialize) &&
                       library.Find("espeak_SetVoiceByName", espeak.espeak_SetVoiceByName) &&
                       library.Find("espeak_TextToPhonemes", espeak.espeak_TextToPhonemes);
    // One missing symbol gives null, so a partly filled table never gets out.
    return found ? &espeak : nullptr;
}

}  // namespace

const EspeakLibrary* EspeakLibrary::Shared() {
    // Initialised once even when threads race here; a null result is kept, not retried.
    static const EspeakLibrary* const shared = Load();
    return shared;
}
