// The table of OpenAL Soft's entry points and the switch tests use to stand in front of it.
#include "architecture/high_level/sound/internal/win/QeSoundAlCalls.h"

// The entry points of OpenAL Soft's extensions are linked directly, as the library exports them.
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <dlfcn.h>

namespace qevo {

// The decoder is opened by its library name, as the game finds it on the player's machine; only
// whether it is there matters to the device.
static const char* const kVorbisLibraryName = "libvorbisfile.so.3";
static void* s_vorbisLibrary = nullptr;

static bool loadVorbisLibrary()
{
    if (s_vorbisLibrary == nullptr)
        s_vorbisLibrary = dlopen(kVorbisLibraryName, RTLD_NOW | RTLD_LOCAL);
    return s_vorbisLibrary != nullptr;
}

static void unloadVorbisLibrary()
{
    if (s_vorbisLibrary != nullptr)
        dlclose(s_vorbisLibrary);
    s_vorbisLibrary = nullptr;
}

static const QeSoundAlCalls s_realCalls = {
    &alcIsExtensionPresent, &alcGetString, &alcOpenDevice,   &alcCloseDevice,
    &alcGetError,           &alcGetEnumValue, &alcGetIntegerv, &alcCreateContext,
    &alcMakeContextCurrent, &alcDestroyContext, &alcSetThreadContext,
    &alGetError,            &alGetString,  &alIsExtensionPresent, &alGetProcAddress,
    &alGetEnumValue,        &alGenBuffers, &alGenSources,         &alSourceStop,
    &alDeleteSources,       &alDistanceModel, &alDopplerFactor,
    &alBufferData,          &alSourceQueueBuffers, &alSourcei,     &alSource3i,
    &alSourcef,             &alSource3f,   &alSourcefv,           &alGetSourcei,
    &alGetSourcef,          &alSourcePlay, &alSourcePause,        &alSourceRewind,
    &alDeferUpdatesSOFT,    &alProcessUpdatesSOFT,
    &loadVorbisLibrary,     &unloadVorbisLibrary,
};

static const QeSoundAlCalls* s_calls = &s_realCalls;

const QeSoundAlCalls& qeSoundAl()
{
    return *s_calls;
}

const QeSoundAlCalls& qeSoundRealAlCalls()
{
    return s_realCalls;
}

void qeSoundSetAlCalls(const QeSoundAlCalls* calls)
{
    s_calls = calls != nullptr ? calls : &s_realCalls;
}

} // namespace qevo
