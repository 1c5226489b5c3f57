// The table of OpenAL Soft's entry points and the switch tests use to stand in front of it.
#include "architecture/high_level/sound/internal/win/QeSoundAlCalls.h"

#include "architecture/high_level/sound/internal/win/QeSoundVorbis.h"

// The entry points of OpenAL Soft's extensions are linked directly, as the library exports them.
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

namespace qevo {

static const QeSoundAlCalls s_realCalls = {
    &alcIsExtensionPresent, &alcGetString, &alcOpenDevice,   &alcCloseDevice,
    &alcGetError,           &alcGetEnumValue, &alcGetIntegerv, &alcCreateContext,
    &alcMakeContextCurrent, &alcDestroyContext, &alcSetThreadContext, &alcGetInteger64vSOFT,
    &alGetError,            &alGetString,  &alIsExtensionPresent, &alGetProcAddress,
    &alGetEnumValue,        &alGenBuffers, &alGenSources,         &alSourceStop,
    &alDeleteSources,       &alDistanceModel, &alDopplerFactor,
    &alBufferData,          &alSourceQueueBuffers, &alSourceUnqueueBuffers, &alSourcei,     &alSource3i,
    &alSourcef,             &alSource3f,   &alSourcefv,           &alGetSourcei,
    &alGetSourcef,          &alSourcePlay, &alSourcePause,        &alSourceRewind,
    &alDeferUpdatesSOFT,    &alProcessUpdatesSOFT,
    &qeSoundOggLoadLibrary, &qeSoundOggUnloadLibrary,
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
