// OpenAL Soft's wave-file output for the sound tools: what the program plays lands in a WAV file
// instead of on a sound card.
#pragma once
#include <cstdint>

namespace qetool {
// Writes "<out>.alsoftrc" (the mix rate, the speaker layout OpenAL Soft names, 16-bit samples
// and the wave file `out`) and points ALSOFT_CONF and ALSOFT_DRIVERS at it, before the device
// opens. False when the settings file cannot be written.
bool selectWaveOutput(const char* out, uint32_t rate, const char* speakers);
} // namespace qetool
