// The voice scheduler's pass. Invariant: a used slot's voice is new, active (on a channel or
// virtual) or stopping; a dead voice is destroyed and its slot freed in the pass that kills it,
// and a voice holds a channel only while the device has that channel in use for it.
#include "architecture/high_level/sound/QeSoundVoiceScheduler.h"

#include "architecture/high_level/sound/QeSoundLog.h"
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/QeSoundVirtualVoice.h"
#include "architecture/high_level/sound/internal/win/QeSoundChannels.h"
#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"

#include <cmath>
#include <cstring>
#include <new>

namespace qevo {

// Shares a limited set of device channels among a larger pool of voices. startVoice() fills a free
// slot, and update() then runs a fixed chain on one clock reading: refresh each used voice, sort
// those wanting a channel, give out free channels, steal from weaker voices, and settle the rest
// as virtual or dead. The stages share the candidates array and pass on an index, each starting
// where the one before stopped. Loudness computed in the refresh drives both the sort and the
// choice of victim, so the order of the stages matters.
static const float kSilence = -96.3f;     // dB
static const float kLargestRadius = 1.0e6f;
static const uint32_t kMicroseconds = 1000000;
// Without a spatial preset a 3D voice gets these.
static const float kDefaultRadiusRatio = 0.1f;
static const float kDefaultDopplerFactor = 1.0f;
// Indexed by a voice's priority, 0 to 2; dumpVoices() checks the range before it looks here.
static const char* const kPriorityNames[] = {"Optional", "Important", "Vital"};
static const char* const kUnknownSample = "<unknown/description>";

// Same order as the counts array in getStats(), and so as the scheduler's peaks; a change to one
// order has to be made in the other.
enum QeVoicePeak : uint32_t { PeakOptional, PeakImportant, PeakVital, PeakCandidates, PeakActive, PeakLooping };

// The shared null objects: the base interface is the null scheduler.
QeSoundVirtualVoiceHandle& QeSoundVoiceScheduler::getNullHandle()
{
    return qeSoundNullVoiceHandle();
}

void QeSoundVoiceScheduler::dumpVoices()
{
    qeSoundLog(QE_SOUND_LOG_ERROR, "QeSound is disabled.");
}

// `voices` is assigned only once all four blocks exist, so a non-null `voices` vouches for the
// other arrays too. That is what isValid() and the early returns in startVoice() and update() rely
// on. A count of zero also leaves it null.
QeSoundVoiceSchedulerLocal::QeSoundVoiceSchedulerLocal(QeIAllocPool& pool, uint32_t voiceCount)
    : allocator(&pool), poolSize(voiceCount), usedCount(0), used(nullptr), voices(nullptr), candidates(nullptr),
      candidateKeys(nullptr), candidateCount(0), peaks()
{
    qeSoundResetNullVoice();
    if (voiceCount == 0)
        return;
    used = static_cast<uint8_t*>(pool.allocate(voiceCount, 1));
    void* records = pool.allocate(uint32_t(sizeof(QeSoundVirtualVoice)) * voiceCount, alignof(QeSoundVirtualVoice) < 8 ? 8 : alignof(QeSoundVirtualVoice));
    candidates = static_cast<QeSoundVirtualVoice**>(pool.allocate(uint32_t(sizeof(void*)) * voiceCount, alignof(void*)));
    candidateKeys = static_cast<uint64_t*>(pool.allocate(uint32_t(sizeof(uint64_t)) * voiceCount, alignof(uint64_t)));
    if (used == nullptr || records == nullptr || candidates == nullptr || candidateKeys == nullptr) {
        pool.deallocate(used);
        pool.deallocate(records);
        pool.deallocate(candidates);
        pool.deallocate(candidateKeys);
        used = nullptr;
        candidates = nullptr;
        candidateKeys = nullptr;
        return;
    }
    memset(used, 0, voiceCount);
    memset(static_cast<void*>(candidates), 0, sizeof(void*) * voiceCount);
    voices = static_cast<QeSoundVirtualVoice*>(records);
    // The block is raw pool memory on which no constructor has run; reset() gives each record its
    // first values.
    for (uint32_t i = 0; i < voiceCount; ++i)
        voices[i].reset();
}

QeSoundVoiceSchedulerLocal::~QeSoundVoiceSchedulerLocal()
{
    // Nothing to give back: either no voices were asked for or the constructor already returned
    // its blocks.
    if (voices == nullptr)
        return;
    allocator->deallocate(candidates);
    allocator->deallocate(candidateKeys);
    for (uint32_t i = 0; i < poolSize; ++i) {
        // detach() works on the record itself, so it has to run on every slot before the block
        // goes back to the pool.
        voices[i].detach();
        used[i] = 0;
    }
    allocator->deallocate(voices);
    allocator->deallocate(used);
}

QeSoundVirtualVoiceHandle& QeSoundVoiceSchedulerLocal::getNullHandle()
{
    return qeSoundNullVoiceHandle();
}

// Claims the lowest free slot and ties handle and voice to each other. A request with no data,
// format, flags or clip, a handle that already has a voice, or a full pool is dropped silently:
// handle.voice is left as it was, which is how a caller can tell.
void QeSoundVoiceSchedulerLocal::startVoice(QeSoundVirtualVoiceHandle& handle, const void* data, uint32_t byteCount,
                                            int32_t format, uint32_t flags, int32_t priority, QeSoundVoiceClip* clip,
                                            uint32_t routing)
{
    if (voices == nullptr || handle.voice != nullptr || data == nullptr || byteCount == 0 || format == 0 || flags == 0 ||
        clip == nullptr || usedCount >= poolSize)
        return;
    uint32_t slot = 0;
    // Needs no bound of its own: usedCount < poolSize was checked above, so a free slot exists as
    // long as usedCount matches the marks in `used`.
    while (used[slot] != 0)
        ++slot;
    const QeSoundVirtualVoice& null = qeSoundNullVoice();
    QeSoundVirtualVoice& voice = voices[slot];
    voice.reset();
    voice.slot = int32_t(slot);
    voice.data = data;
    voice.byteCount = byteCount;
    voice.format = format;
    voice.flags = flags;
    voice.priority = priority;
    voice.clip = clip;
    voice.routing = routing;
    voice.virtualMode = clip->getVirtualMode();
    // The starting levels and velocity are copied from the shared null voice, which the
    // scheduler's constructor resets, and not left at what reset() gave.
    voice.volume = null.volume;
    voice.treble = null.treble;
    voice.pitch = null.pitch;
    voice.lfe = null.lfe;
    voice.send = null.send;
    memcpy(voice.velocity, null.velocity, sizeof(voice.velocity));
    used[slot] = 1;
    ++usedCount;
    voice.handle = &handle;
    handle.voice = &voice;
}

static float dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Attenuation in dB of a source `distance` away, with the directional loss of a listener of
// directionality k for the cosine between its forward axis and the source.
static float attenuate(const QeSoundVoiceSpatial& spatial, float distance, float forwardCosine)
{
    // This early return also protects the division below. Past it distance < maxDistance, so when
    // distance > minDistance the span between the two is above zero.
    if (distance >= spatial.maxDistance)
        return kSilence;
    float decibels = 0.0f;
    if (distance > spatial.minDistance) {
        // With minDistance 10 and maxDistance 110, a source at 60 gives range 0.5: half the noise
        // floor in dB at rolloff 1, a quarter of it at rolloff 2.
        const float range = (distance - spatial.minDistance) / (spatial.maxDistance - spatial.minDistance);
        decibels = qeSoundGetNoiseFloor() * (spatial.rolloff == 1.0f ? range : std::pow(range, spatial.rolloff));
    }
    // k blends from no directional loss at 0 to a pure cosine at 1. With k = 0.5 a source in front
    // has factor 1 and loses nothing, one at the side has 0.5 and loses about 6 dB, and one behind
    // has 0 and takes the silence value.
    const float k = spatial.directionality;
    if (k > 0.0f) {
        // Clamped before the log: a fully directional listener with the source exactly
        // sideways has a factor of 0, whose log is -inf and has no integer loudness key.
        const float factor = std::fabs(k * forwardCosine + 1.0f - k);
        const float loss = factor > 0.0f ? 20.0f * std::log10(factor) : kSilence;
        decibels += loss < kSilence ? kSilence : loss;
    }
    return decibels;
}

// Brings the source into the listener's frame, derives its velocity from the movement since the
// last update, and returns the distance and direction loss through `attenuation`. A non-positional
// voice is placed on the unit circle by its pan angle instead, with no loss and its velocity
// untouched.
void QeSoundVoiceSchedulerLocal::spatialise(QeSoundVirtualVoice& voice, const QeSoundVoiceSpatial& spatial, double dt,
                                            float* attenuation)
{
    if (!spatial.positional) {
        voice.position[0] = std::cos(-spatial.panAngle);
        voice.position[1] = 0.0f;
        voice.position[2] = std::sin(-spatial.panAngle);
        voice.position[3] = 0.0f;
        *attenuation = 0.0f;
        return;
    }
    const float offset[3] = {spatial.sourcePosition[0] - spatial.listenerPosition[0],
                             spatial.sourcePosition[1] - spatial.listenerPosition[1],
                             spatial.sourcePosition[2] - spatial.listenerPosition[2]};
    float relative[3];
    for (int axis = 0; axis < 3; ++axis)
        relative[axis] = dot3(offset, spatial.listenerAxes[axis]);
    for (int axis = 0; axis < 3; ++axis) {
        // voice.position still holds the previous update's value here, so the velocity must be
        // taken before the next line overwrites it. A dt of zero gives zero velocity instead of a
        // division by zero.
        voice.velocity[axis] = dt > 0.0 ? float((relative[axis] - voice.position[axis]) / dt) : 0.0f;
        voice.position[axis] = relative[axis];
    }
    voice.position[3] = 0.0f;
    const float distance = std::sqrt(dot3(relative, relative));
    // A source at the listener's own position is taken as in front of it.
    const float forwardCosine = distance > 0.0f ? -relative[2] / distance : 1.0f;
    *attenuation = attenuate(spatial, distance, forwardCosine);
}

// Moves the volume along a line in gain, not in decibels: halfway from gain 1 to gain 0 the gain
// is 0.5, about -6 dB. The end sets the target exactly, so no rounding is left over, and only then
// releases a voice that was fading out to stop.
static void runFade(QeSoundVirtualVoice& voice, double now)
{
    // A fade of no duration lands at once instead of dividing by zero.
    const double t = voice.fadeDuration > 0.0f ? (now - double(voice.fadeStart)) / double(voice.fadeDuration) : 1.0;
    if (t >= 1.0) {
        voice.fadeDuration = 0.0f;
        voice.volume = voice.fadeTarget;
        voice.fading = false;
        if (voice.stopAfterFade) {
            voice.stopAfterFade = false;
            voice.release();
        }
        return;
    }
    const float from = qeSoundDecibelsToGain(voice.fadeFrom);
    const float to = qeSoundDecibelsToGain(voice.fadeTarget);
    const float gain = from + (to - from) * float(t);
    // A gain of zero has no logarithm, so it becomes the noise floor.
    voice.volume = gain > 0.0f ? 20.0f * std::log10(gain) : qeSoundGetNoiseFloor();
}

// Keeps a silent voice's play position moving as if it were heard. With dt 0.02 s and pitch 1.5 it
// advances 30000 microseconds. Once past the duration, a one-shot is released and a loop wraps:
// elapsed 1030000 in a sample of 1000000 continues at 30000.
static void runSimulate(QeSoundVirtualVoice& voice, double dt)
{
    if (voice.virtualMode != QE_SOUND_VIRTUAL_SIMULATE)
        return;
    const uint32_t step = uint32_t(dt * kMicroseconds);
    voice.elapsed += uint32_t(voice.pitch * float(step));
    if (voice.elapsed <= voice.duration)
        return;
    if ((voice.flags & QE_SOUND_SAMPLE_LOOPING) == 0)
        voice.release();
    else
        voice.elapsed = voice.duration > 0 ? voice.elapsed % voice.duration : 0; // no length: back to the start
}

// Needs voice.channel to be a real channel, since it indexes the device's array directly; the
// callers check or assign it first. A radius beyond the limit in either direction is written as 0.
void QeSoundVoiceSchedulerLocal::writeSpatialExtras(QeSoundVirtualVoice& voice, const QeSoundVoiceSpatial& spatial)
{
    QeSoundChannel& channel = qeSoundDeviceState().channels[voice.channel];
    for (int axis = 0; axis < 3; ++axis)
        channel.velocity[axis] = voice.velocity[axis] * spatial.dopplerFactor;
    channel.velocity[3] = 0.0f;
    const float radius = spatial.distanceScale * spatial.radiusRatio;
    channel.radius = std::fabs(radius) > kLargestRadius ? 0.0f : radius;
    channel.parametersChanged = true;
}

// Only the effects bits of the voice's own routing get through; the non-positional bit is worked
// out from the spatial data. play(), steal() and applyToChannel() all use this, so a routing
// difference means a real change.
static uint32_t routingFor(const QeSoundVirtualVoice& voice, bool positional)
{
    return (voice.routing & QE_SOUND_ROUTING_EFFECTS) | (positional ? 0u : QE_SOUND_ROUTING_NON_POSITIONAL);
}

// Like writeSpatialExtras(), this needs a valid voice.channel. The filter is marked changed only
// when the routing differs, while the parameters are marked on every call.
void QeSoundVoiceSchedulerLocal::applyToChannel(QeSoundVirtualVoice& voice, bool positional)
{
    QeSoundChannel& channel = qeSoundDeviceState().channels[voice.channel];
    channel.position[0] = voice.position[0];
    channel.position[1] = voice.position[1];
    channel.position[2] = voice.position[2];
    channel.position[3] = 0.0f;
    channel.parametersChanged = true;
    qeSound_SetChannelParams(voice.channel, voice.finalVolume, voice.pitch, voice.treble, voice.finalLfe, voice.finalSend);
    // The same routing the channel started with, "not positional" bit included.
    const uint32_t routing = routingFor(voice, positional);
    if (routing != channel.routing) {
        channel.routing = routing;
        channel.filterChanged = true;
    }
}

// Zeroing the record leaves `positional` false, so a voice without a clip takes the non-positional
// path in play() and steal().
static void defaultSpatial(QeSoundVoiceSpatial& spatial)
{
    memset(&spatial, 0, sizeof(spatial));
    spatial.radiusRatio = kDefaultRadiusRatio;
    spatial.dopplerFactor = kDefaultDopplerFactor;
}

// Computes the voice's levels first, then either pushes them to its channel or advances its
// simulated position. The levels are computed for virtual voices too, because their loudness
// decides whether they win a channel back later in the pass.
void QeSoundVoiceSchedulerLocal::updateVoice(QeSoundVirtualVoice& voice, double now)
{
    if (voice.state == QE_SOUND_VOICE_DEAD)
        return;
    const double dt = now - voice.lastUpdate;
    voice.lastUpdate = now;
    QeSoundVoiceSpatial spatial;
    if (voice.clip == nullptr)
        defaultSpatial(spatial);
    if (voice.clip != nullptr) {
        voice.clip->getSpatial(spatial);
        float attenuation = 0.0f;
        spatialise(voice, spatial, dt, &attenuation);
        if (voice.fading)
            runFade(voice, now);
        voice.finalVolume = voice.volume + attenuation;
        const float lfe = voice.lfe + voice.finalVolume;
        // The sum is capped at 0 dB: a final volume of -4 with an lfe level of +10 would be +6 and
        // is stored as 0. The send below follows the same rule.
        voice.finalLfe = lfe < 0.0f ? lfe : 0.0f;
        const float send = voice.send + voice.finalVolume;
        voice.finalSend = send < 0.0f ? send : 0.0f;
        // Loudness is kept in whole thousandths of a decibel, so -6.5 dB becomes -6500. sortKey()
        // and findVictim() compare this integer.
        voice.loudness = int32_t(voice.finalVolume * 1000.0f);
    }
    if (voice.channel != QE_SOUND_NO_CHANNEL &&
        (voice.state == QE_SOUND_VOICE_ACTIVE || voice.state == QE_SOUND_VOICE_STOPPING)) {
        if (!qeSound_IsChannelPlaying(voice.channel)) {
            voice.release();
        } else if (voice.clip != nullptr) {
            if (spatial.positional)
                writeSpatialExtras(voice, spatial);
            applyToChannel(voice, spatial.positional);
        }
    } else if (voice.channel == QE_SOUND_NO_CHANNEL && voice.isVirtual) {
        runSimulate(voice, dt);
    }
}

// The slot index is read first, because reset() rewrites the record and startVoice() has to set
// the index again after it.
void QeSoundVoiceSchedulerLocal::freeSlot(QeSoundVirtualVoice& voice)
{
    const int32_t slot = voice.slot;
    voice.detach();
    voice.reset();
    used[slot] = 0;
    --usedCount;
}

// Ends the voice and frees its slot at once. The record is reset on return, so a caller holding it
// in `candidates` must drop that pointer.
void QeSoundVoiceSchedulerLocal::kill(QeSoundVirtualVoice& voice)
{
    voice.clip = nullptr;
    voice.state = QE_SOUND_VOICE_DEAD;
    freeSlot(voice);
}

// Does nothing for a voice that is already virtual, so one that loses out pass after pass keeps
// its running position. The state becomes active even for a new voice, and from then on
// collectCandidates() picks it up through isVirtual.
void QeSoundVoiceSchedulerLocal::goVirtual(QeSoundVirtualVoice& voice, double now)
{
    if (voice.isVirtual)
        return;
    voice.isVirtual = true;
    voice.state = QE_SOUND_VOICE_ACTIVE;
    if (voice.virtualMode == QE_SOUND_VIRTUAL_SIMULATE) {
        const uint32_t rate = voice.flags & QE_SOUND_SAMPLE_RATE_MASK;
        // Three bits hold the channel count less one: 0 means 1 channel, 1 means 2, 7 means 8.
        const uint32_t channels = ((voice.flags >> QE_SOUND_SAMPLE_CHANNELS_SHIFT) & 7u) + 1u;
        if (qeSound_SampleDuration(voice.format, rate, channels, voice.byteCount, voice.data, &voice.duration) != QE_OK)
            voice.duration = 0;
        voice.lastUpdate = now;
    }
}

// Updates each used voice, lists those without a channel that want one, and frees those that have
// ended. A listed voice is new or an active virtual one, and neither is freed further down, so the
// pointers in `candidates` stay good for the later stages.
void QeSoundVoiceSchedulerLocal::collectCandidates(double now)
{
    candidateCount = 0;
    for (uint32_t slot = 0; slot < poolSize; ++slot) {
        if (used[slot] == 0)
            continue;
        QeSoundVirtualVoice& voice = voices[slot];
        updateVoice(voice, now);
        const bool wantsChannel = voice.state == QE_SOUND_VOICE_NEW ||
                                  (voice.isVirtual && voice.state != QE_SOUND_VOICE_STOPPING && voice.state != QE_SOUND_VOICE_DEAD);
        if (wantsChannel) {
            if (candidateCount < poolSize) {
                candidates[candidateCount++] = &voice;
            } else {
                voice.state = QE_SOUND_VOICE_DEAD;
                voice.clip = nullptr;
            }
        }
        if (voice.state == QE_SOUND_VOICE_ACTIVE || voice.state == QE_SOUND_VOICE_STOPPING) {
            // A stopping voice that is virtual has no channel left to play out on, so it ends
            // here.
            if (voice.isVirtual && voice.state == QE_SOUND_VOICE_STOPPING) {
                voice.state = QE_SOUND_VOICE_DEAD;
            } else if (!voice.isVirtual && !qeSound_IsChannelPlaying(voice.channel)) {
                voice.channel = QE_SOUND_NO_CHANNEL;
                voice.clip = nullptr;
                voice.state = QE_SOUND_VOICE_DEAD;
            }
        }
        if (voice.state == QE_SOUND_VOICE_DEAD)
            freeSlot(voice);
    }
}

// Below 10 candidates the only gap is 1, a plain insertion sort. For 60, the start grows 3, 5, 9,
// 17 until it reaches 60 / 6 = 10, and the gaps are then 17, 9, 5, 3, 1. The last gap has to be 1,
// or the result would not be fully sorted.
uint32_t qeSoundVoiceSortGaps(uint32_t count, uint32_t* gaps, uint32_t capacity)
{
    uint32_t gap = 1;
    if (count >= 10) {
        gap = 3;
        while (gap < count / 6)
            gap = 2 * gap - 1;
    }
    uint32_t written = 0;
    for (;;) {
        if (written < capacity)
            gaps[written] = gap;
        ++written;
        if (gap == 1)
            return written;
        gap = gap > 3 ? gap - gap / 2 : 1;
    }
}

// One word that orders candidates as the sort wants: priority first, then loudness, so "a goes
// in front of b" (higher priority, or the same with a loudness key not lower) is key(a) >= key(b).
static uint64_t sortKey(const QeSoundVirtualVoice& voice)
{
    // Flipping the top bit makes signed values compare correctly as unsigned ones. Loudness -6000
    // becomes 0x7FFFE890 and 0 becomes 0x80000000, so the louder voice has the larger key;
    // priority fills the upper half and so outweighs any loudness.
    return uint64_t(uint32_t(voice.priority) ^ 0x80000000u) << 32 | uint64_t(uint32_t(voice.loudness) ^ 0x80000000u);
}

void QeSoundVoiceSchedulerLocal::sortCandidates()
{
    // The keys sit beside the pointers so the gapped passes read one dense array.
    for (uint32_t i = 0; i < candidateCount; ++i)
        candidateKeys[i] = sortKey(*candidates[i]);
    // Enough for any 32-bit count: the starting gap never exceeds 2^30 + 1, which gives at most 31
    // gaps.
    uint32_t gaps[32];
    const uint32_t gapCount = qeSoundVoiceSortGaps(candidateCount, gaps, 32);
    for (uint32_t g = 0; g < gapCount && g < 32; ++g) {
        const uint32_t gap = gaps[g];
        for (uint32_t i = gap; i < candidateCount; ++i) {
            QeSoundVirtualVoice* moving = candidates[i];
            const uint64_t key = candidateKeys[i];
            uint32_t j = i;
            // Equal keys move in front, so among equals the later candidate comes first.
            while (j >= gap && key >= candidateKeys[j - gap]) {
                candidates[j] = candidates[j - gap];
                candidateKeys[j] = candidateKeys[j - gap];
                j -= gap;
            }
            candidates[j] = moving;
            candidateKeys[j] = key;
        }
    }
}

static const char* sampleNameOf(const QeSoundVirtualVoice& voice)
{
    const char* name = voice.clip != nullptr ? voice.clip->getSampleName() : nullptr;
    return name != nullptr ? name : kUnknownSample;
}

// Tries to start the voice on a free channel. On failure the state is unchanged and the reason is
// left for playCandidates() to read. isVirtual is the caller's to clear.
bool QeSoundVoiceSchedulerLocal::play(QeSoundVirtualVoice& voice, double now)
{
    QeSoundVoiceSpatial spatial;
    if (voice.clip != nullptr)
        voice.clip->getSpatial(spatial);
    else
        defaultSpatial(spatial);
    const int32_t channel = qeSound_StartSample(voice.data, voice.byteCount, voice.format, voice.flags, sampleNameOf(voice),
                                                routingFor(voice, spatial.positional), &voice.elapsed);
    // Must be stored before the two channel writers below run, as they find the channel through
    // the voice.
    voice.channel = channel;
    voice.lastUpdate = now;
    if (channel == QE_SOUND_NO_CHANNEL)
        return false;
    voice.state = QE_SOUND_VOICE_ACTIVE;
    if (spatial.positional)
        writeSpatialExtras(voice, spatial);
    applyToChannel(voice, spatial.positional);
    return true;
}

bool QeSoundVoiceSchedulerLocal::steal(QeSoundVirtualVoice& candidate, QeSoundVirtualVoice& victim, double now)
{
    // The play position has to be read before the steal, while the channel still plays the
    // victim's sample. Only the resume and simulate modes keep it.
    if (victim.virtualMode == QE_SOUND_VIRTUAL_RESUME || victim.virtualMode == QE_SOUND_VIRTUAL_SIMULATE)
        qeSound_GetPlayPosition(victim.channel, &victim.elapsed);
    QeSoundVoiceSpatial spatial;
    if (candidate.clip != nullptr)
        candidate.clip->getSpatial(spatial);
    else
        defaultSpatial(spatial);
    const int32_t channel = qeSound_StealSample(victim.channel, sampleNameOf(candidate), candidate.data, candidate.byteCount,
                                                candidate.format, candidate.flags, routingFor(candidate, spatial.positional),
                                                &candidate.elapsed);
    // A failed steal returns before the candidate or the victim's channel and state are touched;
    // stealForCandidates() settles both.
    if (channel == QE_SOUND_NO_CHANNEL)
        return false;
    candidate.channel = channel;
    candidate.lastUpdate = now;
    candidate.state = QE_SOUND_VOICE_ACTIVE;
    if (spatial.positional)
        writeSpatialExtras(candidate, spatial);
    applyToChannel(candidate, spatial.positional);
    victim.channel = QE_SOUND_NO_CHANNEL;
    if (victim.virtualMode == QE_SOUND_VIRTUAL_KILL)
        victim.state = QE_SOUND_VOICE_DEAD;
    return true;
}

// Returns the first weaker voice in slot order. The comparison is strict, so equals never take
// channels from each other: a candidate of priority 1 and loudness -6000 can displace priority 0
// at any loudness, or priority 1 at -6001, but not at -6000. Stopping voices are passed over.
QeSoundVirtualVoice* QeSoundVoiceSchedulerLocal::findVictim(const QeSoundVirtualVoice& candidate)
{
    for (uint32_t slot = 0; slot < poolSize; ++slot) {
        if (used[slot] == 0)
            continue;
        QeSoundVirtualVoice& voice = voices[slot];
        if (voice.state != QE_SOUND_VOICE_ACTIVE || voice.isVirtual)
            continue;
        if (voice.priority < candidate.priority || (voice.priority == candidate.priority && voice.loudness < candidate.loudness))
            return &voice;
    }
    return nullptr;
}

uint32_t QeSoundVoiceSchedulerLocal::playCandidates(double now)
{
    for (uint32_t i = 0; i < candidateCount; ++i) {
        QeSoundVirtualVoice& voice = *candidates[i];
        if (play(voice, now)) {
            voice.isVirtual = false;
            continue;
        }
        // QE_EAGAIN ends the stage, and this candidate and those after it go on to stealing. With
        // five candidates and three free channels the result is 3. Any other status concerns this
        // voice alone, so it is killed and the loop goes on.
        const int32_t status = qeSoundTakeStatus();
        if (status == QE_EAGAIN)
            return i;
        kill(voice);
        candidates[i] = nullptr;
    }
    return candidateCount;
}

// Continues at the first candidate without a channel and returns the index of the first one that
// found no victim. Voices served earlier in the pass are not robbed, because the sort gave them a
// key at least as high.
uint32_t QeSoundVoiceSchedulerLocal::stealForCandidates(uint32_t first, double now)
{
    uint32_t i = first;
    for (; i < candidateCount; ++i) {
        QeSoundVirtualVoice& candidate = *candidates[i];
        QeSoundVirtualVoice* victim = findVictim(candidate);
        // The candidates after this one are no stronger, so they would find no victim either.
        if (victim == nullptr)
            break;
        const bool isKill = victim->virtualMode == QE_SOUND_VIRTUAL_KILL;
        if (steal(candidate, *victim, now)) {
            if (!isKill) {
                goVirtual(*victim, now);
            } else {
                victim->clip = nullptr;
                kill(*victim);
            }
            candidate.isVirtual = false;
            continue;
        }
        if (!isKill) {
            goVirtual(*victim, now);
            victim->channel = QE_SOUND_NO_CHANNEL;
        }
        // A candidate that could not start waits as a virtual voice if its mode allows, and
        // otherwise ends.
        if (candidate.virtualMode != QE_SOUND_VIRTUAL_KILL)
            goVirtual(candidate, now);
        else
            kill(candidate);
        candidates[i] = nullptr;
    }
    return i;
}

void QeSoundVoiceSchedulerLocal::settleLeftovers(uint32_t first, double now)
{
    for (uint32_t i = first; i < candidateCount; ++i) {
        QeSoundVirtualVoice* voice = candidates[i];
        if (voice == nullptr)
            continue;
        // Voices kept virtual here compete again in the next pass.
        if (voice->virtualMode == QE_SOUND_VIRTUAL_KILL)
            kill(*voice);
        else
            goVirtual(*voice, now);
    }
}

void QeSoundVoiceSchedulerLocal::update()
{
    if (voices == nullptr)
        return;
    // Read once, so all voices in the pass are measured against the same moment.
    const double now = qeSoundVoiceClock();
    collectCandidates(now);
    sortCandidates();
    const uint32_t firstWithoutChannel = playCandidates(now);
    const uint32_t firstUnserved = stealForCandidates(firstWithoutChannel, now);
    settleLeftovers(firstUnserved, now);
}

void QeSoundVoiceSchedulerLocal::dumpVoices()
{
    qeTrace("Slot Channel   Volume      LFE      Priority       Asset\n");
    for (uint32_t slot = 0; slot < poolSize; ++slot) {
        if (used[slot] == 0)
            continue;
        const QeSoundVirtualVoice& voice = voices[slot];
        char sample[64];
        qeStringFormat(sample, sizeof(sample), "Sample %s", sampleNameOf(voice));
        const char* priority = voice.priority >= 0 && voice.priority <= 2 ? kPriorityNames[voice.priority] : "?";
        if (voice.channel == QE_SOUND_NO_CHANNEL)
            qeTrace("%3d   None       n/a       n/a      n/a  %s, %s\n", int(slot), sample, priority);
        else
            qeTrace("%3d    %3d   %7.2f   %7.2f  %s, %s\n", int(slot), int(voice.channel), double(voice.finalVolume),
                    double(voice.finalLfe), sample, priority);
    }
}

// Counts the used slots and raises the stored peaks. Peaks move only when this is called, so they
// are the highest values seen by a call. `active` includes virtual voices, and `candidates` is the
// number collected by the latest pass.
QeSoundVoiceStats QeSoundVoiceSchedulerLocal::getStats()
{
    QeSoundVoiceStats stats = QeSoundVoiceStats();
    for (uint32_t slot = 0; slot < poolSize; ++slot) {
        if (used[slot] == 0)
            continue;
        const QeSoundVirtualVoice& voice = voices[slot];
        if (voice.priority == QE_SOUND_PRIORITY_OPTIONAL)
            ++stats.optional;
        else if (voice.priority == QE_SOUND_PRIORITY_IMPORTANT)
            ++stats.important;
        else if (voice.priority == QE_SOUND_PRIORITY_VITAL)
            ++stats.vital;
        if (voice.state == QE_SOUND_VOICE_ACTIVE)
            ++stats.active;
        if ((voice.flags & QE_SOUND_SAMPLE_LOOPING) != 0)
            ++stats.looping;
    }
    stats.candidates = candidateCount;
    const uint32_t counts[6] = {stats.optional, stats.important, stats.vital, stats.candidates, stats.active, stats.looping};
    for (uint32_t i = 0; i < 6; ++i) {
        if (counts[i] > peaks[i])
            peaks[i] = counts[i];
        stats.peaks[i] = peaks[i];
    }
    return stats;
}

// A voice count of zero also gives null, since isValid() is then false. Deleting an invalid
// scheduler frees only the object itself, as its destructor returns early.
QeSoundManager* qeSoundMakeVoiceScheduler(const QeSoundManagerMakeArgs& args)
{
    QeSoundVoiceSchedulerLocal* scheduler = qeNewFromPool<QeSoundVoiceSchedulerLocal>(args.general, *args.general, args.voices);
    if (scheduler == nullptr)
        return nullptr;
    if (!scheduler->isValid()) {
        qeDeleteFromPool(args.general, scheduler);
        return nullptr;
    }
    return scheduler;
}

} // namespace qevo
