/*
 * Makes Mp3SoundDevice the device behind the general SoundDevice interface.
 */
#include "audio/mp3_sound_device.h"

std::unique_ptr<SoundDevice> CreateDefaultSoundDevice() { return std::make_unique<Mp3SoundDevice>(); }
