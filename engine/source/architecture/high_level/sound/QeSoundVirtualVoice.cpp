// Virtual voice records, their handles, and the shared null voice and handle.
#include "architecture/high_level/sound/QeSoundVirtualVoice.h"

#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "base/core/QeTime.h"
#include "base/core/text/QeStringUtil.h"

#include <cstring>

namespace qevo {

// Keeps the link between a voice record and the handle holding it consistent from both ends.
// Releasing a voice clears its handle's pointer, and destroying a handle releases its voice. The
// shared null voice is exempt from release, so clips without a voice can keep writing to it.
static const float kSilence = -96.3f;
// The null voice's mark in the velocity's unused fourth component.
static const float kNullVelocityMark = 999999.0f;
static const uint32_t kNameBufferCount = 10;
static const uint32_t kNameBufferBytes = 256;

static QeSoundVirtualVoice s_nullVoice;
static QeSoundVirtualVoiceHandle s_nullHandle;

double qeSoundVoiceClock()
{
    return double(qeReadPerformanceCounter()) / double(qeReadPerformanceFrequency());
}

void QeSoundVirtualVoice::reset()
{
    // Clearing raw bytes works only while the class has no virtual functions or owning members. A
    // handle still holding this voice isn't told, so detach comes first.
    memset(static_cast<void*>(this), 0, sizeof(*this));
    slot = QE_SOUND_NO_SLOT;
    state = QE_SOUND_VOICE_NEW;
    channel = QE_SOUND_NO_CHANNEL;
    priority = QE_SOUND_PRIORITY_VITAL;
    pitch = 1.0f;
    lfe = kSilence;
}

void QeSoundVirtualVoice::detach()
{
    // A handle that has since taken another voice is left alone.
    if (handle != nullptr && handle->voice == this)
        handle->voice = nullptr;
    handle = nullptr;
}

void QeSoundVirtualVoice::release()
{
    if (this == &s_nullVoice)
        return;
    clip = nullptr;
    detach();
    state = QE_SOUND_VOICE_STOPPING;
    // The channel number stays in the record after the stop, as does the slot.
    if (channel != QE_SOUND_NO_CHANNEL)
        qeSound_StopChannel(channel);
}

void QeSoundVirtualVoice::fadeTo(float target, float seconds, bool stopAfter)
{
    // Only records the fade, starting from the volume at the moment of the call; nothing here
    // changes the volume itself.
    fadeFrom = volume;
    fadeTarget = target;
    fadeDuration = seconds;
    fadeStart = float(qeSoundVoiceClock());
    fading = true;
    stopAfterFade = stopAfter;
}

const char* QeSoundVirtualVoice::debugName() const
{
    static char buffers[kNameBufferCount][kNameBufferBytes];
    static uint32_t next = 0;
    char* text = buffers[next];
    next = (next + 1) % kNameBufferCount;
    if (clip != nullptr)
        qeStringFormat(text, kNameBufferBytes, "[VirtualVoice used by %s]", clip->getName());
    else
        qeStringFormat(text, kNameBufferBytes, "[VirtualVoice used by unknown sound object]");
    return text;
}

QeSoundVirtualVoiceHandle::~QeSoundVirtualVoiceHandle()
{
    // release() needs no help with the back pointer, as its detach clears it.
    if (voice != nullptr && voice != &s_nullVoice)
        voice->release();
    voice = nullptr;
}

const char* QeSoundVirtualVoiceHandle::name() const
{
    return voice != nullptr ? voice->debugName() : "<invalid virtual voice handle>";
}

QeSoundVirtualVoice& qeSoundNullVoice()
{
    return s_nullVoice;
}

QeSoundVirtualVoiceHandle& qeSoundNullVoiceHandle()
{
    s_nullHandle.voice = &s_nullVoice;
    return s_nullHandle;
}

void qeSoundResetNullVoice()
{
    s_nullVoice.reset();
    // Must follow reset, which zeroes all four velocity components.
    s_nullVoice.velocity[3] = kNullVelocityMark;
    s_nullHandle.voice = &s_nullVoice;
}

} // namespace qevo
