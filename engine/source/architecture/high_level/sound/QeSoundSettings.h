// The sound settings record: filled by the sound module from the engine settings, overridden by
// the configuration document's runtime block, then read (and partly written back) by the sound
// system and its output device. Not owned by the system.
#pragma once
#include <cstdint>

namespace qevo {

// Output drivers; 1-6 name devices of other platforms, which fall back to the default device.
enum QeSoundDriver : int32_t {
    QE_SOUND_DRIVER_DEFAULT = 0,
    QE_SOUND_DRIVER_SOFTWARE = 1,
    QE_SOUND_DRIVER_DS3D = 2,
    QE_SOUND_DRIVER_NFORCE = 3,
    QE_SOUND_DRIVER_MINIMAL = 4,
    QE_SOUND_DRIVER_OTHER = 5,
    QE_SOUND_DRIVER_DIRECTSOUND_SOFTWARE = 6,
    QE_SOUND_DRIVER_COUNT = 7,
};

struct QeSoundSettings {
    int32_t verbosity = 1;      // lowest log level produced: 0 detail, 1 warnings, 2 errors only
    int32_t voices = 64;        // virtual voices of the scheduler
    uint32_t channels = 32;     // physical voices wanted; the device writes back what it got
    float noiseFloor = -60.0f;  // dB; clamped to [-70, -30] at initialise
    uint32_t effects = 0;       // reverb effect slots wanted
    int32_t stereoVoices = 4;   // stereo sources asked of the context
    int32_t driver = QE_SOUND_DRIVER_DEFAULT; // written back as 0 when the device falls back
    uint32_t seed = 0; // the sound random generator's; 0 takes the calendar seconds
};

} // namespace qevo
