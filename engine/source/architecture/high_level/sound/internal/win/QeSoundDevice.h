// The one OpenAL output device of the process: device, context, the EFX objects (reverb effect
// slots, the shared lowpass filters, per-voice and wet-send filters, and for driver 5 dedicated
// centre and LFE effects) and the table of physical voices made at start-up. Module-level state,
// zero while closed. Everything runs on the thread of the sound system's update; no locks.
// Invariant: while open, channels [0, channelCount) each own a source and buffers 2i and 2i+1,
// and effect object entries [0, sendCount) are reverbs, [sendCount, sendCount + filterCount)
// shared filters.
#pragma once
#include "architecture/high_level/sound/internal/win/QeSoundOggMemoryFile.h"
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

struct QeSoundSettings;

constexpr uint32_t QE_SOUND_MAX_CHANNELS = 192;
constexpr int32_t QE_SOUND_MAX_EFFECT_OBJECTS = 8;
// Fewer sources than this is no usable device.
constexpr uint32_t QE_SOUND_MIN_CHANNELS = 8;

// A physical voice: one source and its two buffers, and what the device update pushes into the
// source each frame. The voice scheduler writes position, velocity, radius and routing directly.
struct QeSoundChannel {
    float position[4]; // positional: listener-relative; otherwise a pan vector (x forward, y up)
    float velocity[4]; // listener-relative, already scaled by the Doppler factor
    uint32_t buffers[2];
    uint32_t bufferBytes[2]; // what a stream last queued in each buffer
    uint32_t currentBuffer; // index into buffers
    int32_t streamState;    // QeSoundStreamState
    int32_t streamFormat;
    uint32_t chunkSize;
    void* decodeBuffer;     // owned (general pool); only a stream has one
    uint32_t decodeBufferSize;
    void* decoder;          // the Ogg decoder's file state while a stream has one open
    QeSoundOggMemoryFile memoryFile; // over the sample asset of a stream
    uint32_t streamChannels;
    uint32_t source;
    uint32_t baseRate;      // Hz, the sample's own
    uint32_t playbackRate;  // Hz; 0 pauses
    float volume;           // dB
    float appliedVolume;    // dB at the last LFE update
    uint32_t routing;       // QeSoundRouting bits
    const char* name;       // not owned; for messages
    bool parametersChanged, inUse, looping, isNew, nonPositional, filterChanged, stopRequested, centreRouted;
    float treble;           // dB
    float lfe;              // dB
    float appliedLfe;       // dB
    int32_t substream;
    float radius;
    float send;             // dB, wet level of the effect sends
    uint32_t channelCount;  // 1-8
    uint32_t baseOffset;    // us added to the source's own play position
    uint32_t appliedDirectFilter; // the direct filter the source last copied, and its HF gain
    float appliedHighGain;
    float appliedGain, appliedPosition[3], appliedRadius, appliedPitch; // what the source holds
};

// One effect bus as the effect manager applies it.
struct QeSoundReverbParameters {
    float direction[3];
    float treble;   // dB
    float bass;     // dB
    float predelay; // s
    float early;    // dB
    float late;     // dB
    float decay;    // s
    float damping;  // decay HF ratio
    float unread[3];
};

struct QeSoundDevice {
    void* device;  // ALCdevice*, kept opaque so this header needs no OpenAL header
    void* context; // ALCcontext*
    uint32_t channelCount; // N
    QeSoundChannel channels[QE_SOUND_MAX_CHANNELS];
    uint32_t bufferNames[2 * QE_SOUND_MAX_CHANNELS];
    uint32_t options;      // QE_SOUND_OPTION_MINIMAL
    int32_t driver;        // the driver in use after any fallback
    int32_t sendCount;     // S: reverb slots in use, also the sends a voice uses
    uint32_t effectSlots[QE_SOUND_MAX_EFFECT_OBJECTS];
    uint32_t effectObjects[QE_SOUND_MAX_EFFECT_OBJECTS]; // reverbs, then shared filters
    int32_t filterCount;   // F
    uint32_t filterMask;   // ((1 << F) - 1) << S
    float objectLevels[QE_SOUND_MAX_EFFECT_OBJECTS]; // dB last given to each shared filter
    uint32_t changedMask;
    uint32_t voiceFilter, wetSendFilter, centreFilter, lfeFilter;
    uint32_t centreSlot, centreEffect, lfeSlot, lfeEffect;
    int32_t centreSendIndex, lfeSendIndex;
    int32_t sourceRadiusParameter, stereoAnglesParameter;
    void* xRamSetBufferMode;
    int32_t xRamStorageAccessible;
    bool vorbisLoaded;
    bool threadContext;    // the context is also the initialising thread's own
    int32_t speakerMode;
    float gainFloor;     // dB
    float speedOfSound;  // m/s
    float lfeLevelScale;
};

enum : uint32_t { QE_SOUND_OPTION_MINIMAL = 0x1 };

// Opens the device and builds everything above; channels may be lowered and driver set to the
// fallback in `settings`. 12 channels zero, 2 no device, 5 any OpenAL failure, 78 no Ogg
// Vorbis decoder; each failure is stored in the status word too. Nothing stays open on failure.
QEerrno qeSound_Initialise(QeSoundSettings& settings);
// Releases everything; safe when closed or after a partial initialise.
void qeSound_ShutDown();
// Applies one effect bus (a reverb slot or a shared filter); failures go to the status word
// (34 a parameter, 22 the slot update).
void qeSound_SetEffect(int32_t objectIndex, const QeSoundReverbParameters& parameters);
// Read-only view of the device state (tests and the voice layer).
const QeSoundDevice& qeSoundGetDevice();
// Writable device state for the voice layer (QeSoundChannels.cpp); everything else reads
// qeSoundGetDevice.
QeSoundDevice& qeSoundDeviceState();
// Lowpass settings of an EFX filter made by the device; false when EFX is not bound.
bool qeSoundSetLowpass(uint32_t filter, float gain, float gainHf);
bool qeSoundSetLowpassGainHf(uint32_t filter, float gainHf);

} // namespace qevo
