// Clips: the only run-time objects that own voices. A clip takes a use of its sample for as long
// as it holds a voice; the scheduler letting the voice go is how a clip learns its sample ended.
#include "architecture/high_level/sound/runtime/QeSoundObject.h"

#include "architecture/high_level/sound/QeSoundDebugDraw.h"
#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/config/QeSoundListeners.h"
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundSampleAsset.h"
#include "architecture/high_level/sound/descriptions/QeSoundSampleDescription.h"
#include "architecture/high_level/sound/documents/QeSoundDocEnums.h"
#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "architecture/high_level/sound/runtime/QeSoundObjectManager.h"
#include "base/core/QeObjectTypeInfo.h"

#include <cstring>

namespace qevo {

// Ties one voice from the scheduler to one use of a sample asset and carries the clip's summed
// properties to that voice. start gets the voice first and the use second, and undoes the voice if
// the use is refused. While the voice lasts, update pushes properties into it each frame; once the
// handle is empty, update drops the use and then repeats or finishes the clip. stop therefore only
// lets the voice go, and the change of play state follows in a later update.
static const uint32_t kMusicFlag = 1u << 31;

const QeObjectTypeInfo QeSoundClip::typeInfo("SndClip", "QeSoundClip", &QeSoundObject::typeInfo);

const QeObjectTypeInfo* QeSoundClip::getTypeInfo() const
{
    return &typeInfo;
}

// Multichannel PCM plays in the device's multichannel formats; mu-law has only a four-channel
// one, so six and eight mu-law channels are refused rather than played as mono noise.
int32_t qeSoundDeviceFormat(uint32_t codec, uint32_t channels)
{
    switch (codec) {
    case QE_SOUND_CODEC_PCM:
        switch (channels) {
        case 1: return QE_SOUND_FORMAT_PCM16_MONO;
        case 2: return QE_SOUND_FORMAT_PCM16_STEREO;
        case 4: return QE_SOUND_FORMAT_PCM16_QUAD;
        case 6: return QE_SOUND_FORMAT_PCM16_51;
        case 8: return QE_SOUND_FORMAT_PCM16_71;
        default: return 0;
        }
    case QE_SOUND_CODEC_ATRAC3_LOW: return 0x3014;
    case QE_SOUND_CODEC_ATRAC3_MEDIUM: return 0x3015;
    case QE_SOUND_CODEC_ATRAC3_HIGH: return 0x3016;
    case QE_SOUND_CODEC_XMA: return 0x1303;
    // The channel count is not checked here; for Ogg Vorbis qeSoundOggBufferLayout picks the PCM
    // format and refuses counts it cannot lay out.
    case QE_SOUND_CODEC_OGG_VORBIS: return QE_SOUND_FORMAT_OGG_VORBIS;
    case QE_SOUND_CODEC_ULAW:
        switch (channels) {
        case 1: return QE_SOUND_FORMAT_MULAW_MONO;
        case 2: return QE_SOUND_FORMAT_MULAW_STEREO;
        case 4: return QE_SOUND_FORMAT_MULAW_QUAD;
        default: return 0;
        }
    case QE_SOUND_CODEC_ADPCM:
        return channels == 1 ? QE_SOUND_FORMAT_IMA4_MONO : (channels == 2 ? QE_SOUND_FORMAT_IMA4_STEREO : 0);
    case QE_SOUND_CODEC_VAG: return QE_SOUND_FORMAT_FOREIGN_ADPCM;
    // An unknown codec is treated as mono PCM whatever its channel count, so it does not give the
    // 0 that makes start refuse.
    default: return QE_SOUND_FORMAT_PCM16_MONO;
    }
}

QeSoundClip::QeSoundClip(QeSoundObjectManagerLocal& owner) : QeSoundObject(owner, QeSoundObjectKind::Clip), sample(nullptr) {}

// The voice was started on the asset's data, so it is let go before the use that covers that data
// is dropped.
QeSoundClip::~QeSoundClip()
{
    if (voiceHandle.voice != nullptr)
        voiceHandle.voice->release();
    releaseSampleUse();
}

// Clearing sample makes a repeated call harmless; update calls this on every frame without a
// voice, and the use must be given back once only.
void QeSoundClip::releaseSampleUse()
{
    if (sample != nullptr && sample->asset != nullptr)
        sample->asset->releaseUse();
    sample = nullptr;
}

// Every value other than optional and vital, including one outside the known range, plays as
// important.
static int32_t voicePriority(uint32_t priority)
{
    return priority == QE_SOUND_PRIORITY_OPTIONAL || priority == QE_SOUND_PRIORITY_VITAL ? int32_t(priority)
                                                                                          : QE_SOUND_PRIORITY_IMPORTANT;
}

// Returns false, with nothing held, when the clip already has a voice, its bank or sample is
// unloading, the caps refuse it, the format cannot play, or no voice or sample use is to be had. A
// clip restarted while its state is still playing gets a new voice but skips beginPlay and
// becomePlaying.
bool QeSoundClip::start(const float* initial)
{
    if (voiceHandle.voice != nullptr || description == nullptr)
        return false;
    QeSoundClipDescription& clip = static_cast<QeSoundClipDescription&>(*description);
    if (manager->isBankUnloading(clip.bankAssetId))
        return false;
    QeSoundSampleDescription* sampleDescription = manager->managers.sampleDescriptions->resolve(clip.sample);
    if (sampleDescription == nullptr || sampleDescription->asset == nullptr || sampleDescription->asset->unloading)
        return false;
    if (!capsAllow())
        return false;
    const uint32_t channels = sampleDescription->channelCount();
    const int32_t format = qeSoundDeviceFormat(sampleDescription->codec(), channels);
    if (format == 0) {
        qeSoundLog(QE_SOUND_LOG_ERROR, "%s: %u channels of codec %u cannot play here", debugName(), channels,
                   sampleDescription->codec());
        qeSetErrno(QE_ERANGE);
        return false;
    }
    const uint32_t flags = qeSoundSampleFlags(sampleDescription->sampleRate(), channels, clip.isSampleLooping != 0) |
                           (clip.isMusic != 0 ? kMusicFlag : 0u);
    QeSoundSampleAsset& asset = *sampleDescription->asset;
    manager->managers.voiceScheduler->startVoice(voiceHandle, asset.data, asset.byteCount, format, flags,
                                                 voicePriority(clip.priority), this, clip.busMask & enabledBuses);
    // The scheduler reports through the handle: still empty means that no voice was given.
    if (voiceHandle.voice == nullptr)
        return false;
    if (!asset.takeUse()) {
        voiceHandle.voice->release();
        return false;
    }
    // Set only after takeUse succeeded, so releaseSampleUse cannot give back a use that was never
    // taken.
    sample = sampleDescription;
    const bool wasStopped = playState == QE_SOUND_STOPPED;
    if (wasStopped)
        beginPlay(initial);
    // Comes after beginPlay, which receives the initial values, and before becomePlaying, so the
    // voice has its levels by the time the clip counts as playing.
    pushProperties();
    if (wasStopped)
        becomePlaying();
    return true;
}

void QeSoundClip::pushProperties()
{
    float sums[QE_SOUND_PROPERTY_COUNT];
    sumProperties(sums);
    QeSoundVirtualVoice* voice = voiceHandle.voice;
    // Without a voice the error is recorded and the values go to the shared null voice, so the
    // writes below need no test of their own.
    if (voice == nullptr) {
        qeSetErrno(QE_EINVAL);
        voice = &qeSoundNullVoice();
    }
    voice->volume = sums[QE_SOUND_VOLUME];
    voice->treble = sums[QE_SOUND_TREBLE];
    // Pitch offsets are summed first and turned into a playback ratio once, here.
    voice->pitch = qeSoundPitchRatio(sums[QE_SOUND_PITCH]);
    voice->lfe = sums[QE_SOUND_LFE];
    voice->send = sums[QE_SOUND_SEND];
    // A running fade takes its starting level from the new sum, so changes to the clip's volume
    // still reach a voice that is fading.
    if (voice->fading)
        voice->fadeFrom = sums[QE_SOUND_VOLUME];
}

bool QeSoundClip::update()
{
    QeSoundVirtualVoice* voice = voiceHandle.voice;
    if (voice != nullptr) {
        applyLiveTuning();
        applyMappings();
        // Recomputed each frame, so a change to the enabled buses reaches a voice that is already
        // playing.
        voice->routing = description->busMask & enabledBuses;
        pushProperties();
        // A bank or sample on its way out stops the clip here; the sample use itself is dropped by
        // a later update that finds the handle empty.
        const bool sampleGoing = sample != nullptr && sample->asset != nullptr && sample->asset->unloading;
        if (manager->isBankUnloading(description->bankAssetId) || sampleGoing)
            stop();
        clearModifiers();
        return true;
    }
    // Must come before repeat(): if that starts the clip again, start takes a new use and sets
    // sample, and releasing afterwards would drop the new use.
    releaseSampleUse();
    // The state test keeps a clip that is not playing from being repeated or finished by further
    // updates.
    if (playState == QE_SOUND_PLAYING && !repeat())
        finish();
    clearModifiers();
    return true;
}

// The first non-zero flags of the description or, going up, of its parents.
static uint32_t describedDebugFlags(const QeSoundObjectDescription* description)
{
    for (; description != nullptr; description = description->parent) {
        if (description->debugRenderingFlags != 0)
            return description->debugRenderingFlags;
    }
    return 0;
}

void QeSoundClip::debugRender(uint32_t flags)
{
    QeSoundDebugDrawer* drawer = qeSoundGetDebugDrawer();
    const QeSoundVirtualVoice* voice = getVoice();
    if (drawer == nullptr || voice == nullptr)
        return;
    // Described flags are added to the caller's, so a description can switch drawing on but not
    // off.
    flags |= describedDebugFlags(description);
    if ((flags & QE_SOUND_DEBUG_POSITION) != 0)
        drawer->drawBox(kSoundGameObjectsGroup, position, 0.25f, qeSoundVoiceDebugColour(voice->state, voice->isVirtual));
    float spatial[6];
    spatialValues(spatial);
    if ((flags & QE_SOUND_DEBUG_MIN_DISTANCE) != 0)
        drawer->drawSphere(kSoundGameObjectsGroup, position, spatial[1], 0xFF00FF00u);
    if ((flags & QE_SOUND_DEBUG_MAX_DISTANCE) != 0)
        drawer->drawSphere(kSoundGameObjectsGroup, position, spatial[2], 0xFF0000FFu);
    if ((flags & QE_SOUND_DEBUG_RADIUS) != 0)
        drawer->drawSphere(kSoundGameObjectsGroup, position, spatial[3], 0xFFFF0000u);
}

// Blocks further repeats and lets the voice go. The play state and the sample use stay as they are
// until update runs without a voice.
bool QeSoundClip::stop()
{
    loopCounter = kSoundNoRepeat;
    if (voiceHandle.voice != nullptr)
        voiceHandle.voice->release();
    return true;
}

bool QeSoundClip::fadeAndStop(float seconds, float target)
{
    loopCounter = kSoundNoRepeat;
    // A negative time counts as 0. With no voice there is nothing to fade, and only the repeat is
    // cancelled.
    if (voiceHandle.voice != nullptr)
        voiceHandle.voice->fadeTo(target, seconds > 0.0f ? seconds : 0.0f, true);
    return true;
}

const char* QeSoundClip::getSampleName() const
{
    // sample is set only while a use is held, so a clip between plays gives the placeholder.
    return sample != nullptr ? sample->debugName(nullptr) : "<unknown/description>";
}

int32_t QeSoundClip::getVirtualMode() const
{
    return description != nullptr ? int32_t(description->virtualMode) : QE_SOUND_VIRTUAL_KILL;
}

// Fills the values a voice needs to be placed in space. Everything is zeroed first, so a clip
// without a listener returns with its distances and position set but positional and the listener
// fields at zero.
void QeSoundClip::getSpatial(QeSoundVoiceSpatial& out) const
{
    memset(&out, 0, sizeof(out));
    // The description's listener is kept once found, so later calls use the same one.
    if (listener == nullptr && description != nullptr)
        listener = description->listener;
    float spatial[6];
    spatialValues(spatial);
    out.rolloff = spatial[0];
    out.minDistance = spatial[1];
    out.maxDistance = spatial[2];
    // The radius is divided by the distance scale: a radius of 6 at scale 2 gives 3. A scale of 0
    // gives 0 and avoids the division.
    out.radiusRatio = distanceScale != 0.0f ? spatial[3] / distanceScale : 0.0f;
    out.dopplerFactor = spatial[5];
    out.distanceScale = distanceScale;
    for (uint32_t axis = 0; axis < 3; ++axis)
        out.sourcePosition[axis] = position[axis];
    if (listener == nullptr)
        return;
    out.positional = listener->getIs3D();
    out.directionality = listener->getDirectionality();
    out.panAngle = listener->getDirection();
    const float* transform = listener->getTransform();
    // The transform is sixteen floats in rows of four: the first three of rows 0 to 2 are the
    // axes, and elements 12 to 14 the position. Row 1, column 2 reads element 6.
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t column = 0; column < 3; ++column)
            out.listenerAxes[row][column] = transform[row * 4 + column];
    for (uint32_t axis = 0; axis < 3; ++axis)
        out.listenerPosition[axis] = transform[12 + axis];
}

} // namespace qevo
