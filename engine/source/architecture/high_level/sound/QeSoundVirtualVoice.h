// Virtual voices: what a playing clip holds instead of an OpenAL source. A voice carries the
// sample, its five properties, priority and virtual mode; the scheduler gives it a physical
// channel when one is free or can be stolen. A voice and its handle point at each other until
// either lets go, so neither is followed after the other has gone. Sound update thread only.
#pragma once
#include <cstdint>

namespace qevo {

class QeSoundVirtualVoiceHandle;

enum QeSoundVoicePriority : int32_t {
    QE_SOUND_PRIORITY_OPTIONAL = 0,
    QE_SOUND_PRIORITY_IMPORTANT = 1,
    QE_SOUND_PRIORITY_VITAL = 2,
};

// What a voice does while it cannot sound.
enum QeSoundVirtualMode : int32_t {
    QE_SOUND_VIRTUAL_KILL = 0,
    QE_SOUND_VIRTUAL_RESTART = 1,  // waits, then starts again from its stored elapsed time
    QE_SOUND_VIRTUAL_RESUME = 2,   // waits, then goes on from where it was stolen
    QE_SOUND_VIRTUAL_SIMULATE = 3, // its position runs on while it waits
};

enum QeSoundVoiceState : int32_t {
    QE_SOUND_VOICE_NEW = 0,
    QE_SOUND_VOICE_ACTIVE = 1, // on a channel, or virtual
    QE_SOUND_VOICE_STOPPING = 2,
    QE_SOUND_VOICE_DEAD = 3,
};

// Where a clip's sound comes from, relative to its listener, as its clip reports it each frame.
struct QeSoundVoiceSpatial {
    bool positional;        // 3D; otherwise panned by panAngle
    float directionality;   // k: 0 none, 1 silent behind and fully sideways
    float panAngle;         // rad, 2D only
    float listenerAxes[3][3]; // X, Y, Z axes of the listener in world space
    float listenerPosition[3];
    float sourcePosition[3];  // the game object's, world space
    float rolloff;            // exponent of the attenuation curve
    float minDistance, maxDistance; // world units, already times the distance scale
    float radiusRatio;        // source radius = distance scale x radius ratio
    float dopplerFactor;
    float distanceScale;
};

// What a voice reads of the run-time clip that owns it.
class QeSoundVoiceClip {
public:
    virtual ~QeSoundVoiceClip() = default;
    virtual const char* getName() const = 0;
    // The sample's name for messages (the bank string table's text).
    virtual const char* getSampleName() const = 0;
    virtual int32_t getVirtualMode() const = 0;
    // Fills `out`; a clip without a listener description reports 2D, pan 0, directionality 0.
    virtual void getSpatial(QeSoundVoiceSpatial& out) const = 0;
};

class QeSoundVirtualVoice {
public:
    // The five properties the owning clip writes every frame.
    float volume;  // dB
    float treble;  // dB
    float pitch;   // ratio
    float lfe;     // dB
    float send;    // dB
    float velocity[4]; // listener-relative, units/s
    int32_t slot;      // in the scheduler's pool; QE_SOUND_NO_SLOT outside it
    int32_t priority;  // QeSoundVoicePriority
    QeSoundVirtualVoiceHandle* handle; // the handle holding this voice, or null
    int32_t state;     // QeSoundVoiceState
    QeSoundVoiceClip* clip; // not owned; null once released or killed
    const void* data;  // not owned: the sample asset's bytes
    uint32_t byteCount;
    int32_t format;
    uint32_t flags;    // rate, looping, channels - 1 (the sample flag word)
    int32_t channel;   // QE_SOUND_NO_CHANNEL when none
    int32_t loudness;  // final volume x 1000, the sort key after priority
    float fadeFrom, fadeTarget; // dB
    float fadeDuration;     // s
    float fadeStart;        // s
    bool fading, stopAfterFade, isVirtual;
    float finalVolume, finalLfe, finalSend; // dB
    float position[4]; // 3D: listener-relative; 2D: pan vector
    int32_t virtualMode; // QeSoundVirtualMode
    double lastUpdate;   // s
    uint32_t duration;   // us, Simulate only
    uint32_t elapsed;    // us: where the next start or restart begins
    uint32_t routing;    // effect buses, bits 0-7

    // The state of a new record.
    void reset();
    // Lets go of the handle holding this voice.
    void detach();
    // Ends the voice: no clip, no handle, stopping, its channel stopped.
    void release();
    // Fades the volume from where it is to `target` dB over `seconds`; a fade of 0 s lands at
    // once. With stopAfter the voice is released at the end.
    void fadeTo(float target, float seconds, bool stopAfter);
    // "[VirtualVoice used by ...]" in one of ten rotating buffers: valid until ten more calls.
    const char* debugName() const;
};

constexpr int32_t QE_SOUND_NO_SLOT = 0xA000001;

// What a clip holds its voice in: empty, or one voice. Letting go of a handle releases its voice.
class QeSoundVirtualVoiceHandle {
public:
    QeSoundVirtualVoiceHandle() = default;
    virtual ~QeSoundVirtualVoiceHandle();
    QeSoundVirtualVoiceHandle(const QeSoundVirtualVoiceHandle&) = delete;
    QeSoundVirtualVoiceHandle& operator=(const QeSoundVirtualVoiceHandle&) = delete;

    // The voice's debugName, or "<invalid virtual voice handle>".
    virtual const char* name() const;
    QeSoundVirtualVoice* voice = nullptr;
};

// The shared null voice (clips without a voice write their properties into it) and the null
// handle holding it.
QeSoundVirtualVoice& qeSoundNullVoice();
QeSoundVirtualVoiceHandle& qeSoundNullVoiceHandle();
// Back to its defaults: silent LFE, pitch 1, Vital.
void qeSoundResetNullVoice();
// Seconds on the sound system's clock (the performance counter).
double qeSoundVoiceClock();

} // namespace qevo
