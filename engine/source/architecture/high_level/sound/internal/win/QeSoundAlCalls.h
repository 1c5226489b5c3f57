// The OpenAL and codec-library calls the sound device makes, as one table of entry points. The
// device calls only through qeSoundAl(), so a test can put a table of its own in front of
// OpenAL Soft (to fail a chosen call, or to stand for a device with other limits) and forward
// the rest to qeSoundRealAlCalls(). Sound update thread only; swap tables only while the device
// is closed.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>

namespace qevo {

struct QeSoundAlCalls {
    ALCboolean (*alcIsExtensionPresent)(ALCdevice* device, const ALCchar* name);
    const ALCchar* (*alcGetString)(ALCdevice* device, ALCenum param);
    ALCdevice* (*alcOpenDevice)(const ALCchar* name);
    ALCboolean (*alcCloseDevice)(ALCdevice* device);
    ALCenum (*alcGetError)(ALCdevice* device);
    ALCenum (*alcGetEnumValue)(ALCdevice* device, const ALCchar* name);
    void (*alcGetIntegerv)(ALCdevice* device, ALCenum param, ALCsizei size, ALCint* values);
    ALCcontext* (*alcCreateContext)(ALCdevice* device, const ALCint* attributes);
    ALCboolean (*alcMakeContextCurrent)(ALCcontext* context);
    void (*alcDestroyContext)(ALCcontext* context);
    ALCboolean (*alcSetThreadContext)(ALCcontext* context);
    void (*alcGetInteger64vSOFT)(ALCdevice* device, ALCenum param, ALCsizei size, int64_t* values); // ALC_SOFT_device_clock

    ALenum (*alGetError)();
    const ALchar* (*alGetString)(ALenum param);
    ALboolean (*alIsExtensionPresent)(const ALchar* name);
    void* (*alGetProcAddress)(const ALchar* name);
    ALenum (*alGetEnumValue)(const ALchar* name);
    void (*alGenBuffers)(ALsizei count, ALuint* buffers);
    void (*alGenSources)(ALsizei count, ALuint* sources);
    void (*alSourceStop)(ALuint source);
    void (*alDeleteSources)(ALsizei count, const ALuint* sources);
    void (*alDistanceModel)(ALenum model);
    void (*alDopplerFactor)(ALfloat factor);
    void (*alBufferData)(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency);
    void (*alSourceQueueBuffers)(ALuint source, ALsizei count, const ALuint* buffers);
    void (*alSourceUnqueueBuffers)(ALuint source, ALsizei count, ALuint* buffers);
    void (*alSourcei)(ALuint source, ALenum param, ALint value);
    void (*alSource3i)(ALuint source, ALenum param, ALint v1, ALint v2, ALint v3);
    void (*alSourcef)(ALuint source, ALenum param, ALfloat value);
    void (*alSource3f)(ALuint source, ALenum param, ALfloat v1, ALfloat v2, ALfloat v3);
    void (*alSourcefv)(ALuint source, ALenum param, const ALfloat* values);
    void (*alGetSourcei)(ALuint source, ALenum param, ALint* value);
    void (*alGetSourcef)(ALuint source, ALenum param, ALfloat* value);
    void (*alSourcePlay)(ALuint source);
    void (*alSourcePause)(ALuint source);
    void (*alSourceRewind)(ALuint source);
    void (*alDeferUpdatesSOFT)();
    void (*alProcessUpdatesSOFT)();

    // The Ogg Vorbis decoder library, loaded by name at run time: true when loaded. Unloading
    // is safe whether or not it is held.
    bool (*loadVorbis)();
    void (*unloadVorbis)();
};

// The table in use.
const QeSoundAlCalls& qeSoundAl();
// OpenAL Soft's own entry points and the real library loader.
const QeSoundAlCalls& qeSoundRealAlCalls();
// Puts `calls` in use (not copied; it must outlive its use); null restores the real table.
void qeSoundSetAlCalls(const QeSoundAlCalls* calls);

} // namespace qevo
