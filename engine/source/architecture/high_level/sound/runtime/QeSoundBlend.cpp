// Blends: children placed along blend tracks by a controlling game parameter. Each frame a track
// finds the segment holding the parameter's normalised value, walks the segment's chain (the
// object there and the earlier objects still fading out), and starts, levels or stops children
// by their equal-power cross-fade gains.
#include "architecture/high_level/sound/runtime/QeSoundObject.h"

#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/descriptions/QeSoundBlendDescription.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"

#include <cmath>
#include <cstring>

namespace qevo {

// Matches each track's objects to child sound objects once, in buildTrackStates, and from then on
// works by index into those per-track arrays. start clears the play flags and evaluates the
// tracks; update evaluates them again before it updates the playing children, because the levels
// runTrack adds to a child's modifiers have to be there before the child's own update, which in a
// clip ends by clearing them. Children must be added before buildTrackStates, since one added
// later belongs to no track until the next build. The blend ends through childStateChanged, once
// no child plays and repeat() declines.
static const uint32_t kMaxChain = 3;
static const int16_t kNoObject = -1;
static const float kHalfPi = 1.57079632679f;
// 12 / log10(2): a frequency ratio of 2 gives 39.86 * 0.301 = 12 semitones, a ratio of 0.5 gives
// -12.
static const float kSemitonesPerDecade = 39.86f;

const QeObjectTypeInfo QeSoundBlend::typeInfo("SndBlend", "QeSoundBlend", &QeSoundObject::typeInfo);

const QeObjectTypeInfo* QeSoundBlend::getTypeInfo() const
{
    return &typeInfo;
}

// Maps fade progress x, 0 for full level and 1 for silent, to decibels through a quarter cosine.
// At x = 0.5 the gain is cos(45 degrees) = 0.707, about -3 dB, so two objects crossing there add
// up to the power of one.
float qeSoundCrossFadeDecibels(float x)
{
    if (x <= 0.0f)
        return 0.0f;
    // The cosine reaches zero here and its logarithm has no finite value, so the noise floor
    // stands in for silence.
    if (x >= 1.0f)
        return qeSoundGetNoiseFloor();
    return 20.0f * std::log10(std::cos(x * kHalfPi));
}

QeSoundBlend::QeSoundBlend(QeSoundObjectManagerLocal& owner, QeIAllocPool& storage)
    : QeSoundObject(owner, QeSoundObjectKind::Blend), children(storage), tracks(nullptr), trackCount(0),
      pool(&storage)
{
}

QeSoundBlend::~QeSoundBlend()
{
    freeTrackStates();
}

QeSoundObject* QeSoundBlend::child(uint32_t index) const
{
    return index < children.size() ? children[index] : nullptr;
}

bool QeSoundBlend::addChild(QeSoundObject* object)
{
    return children.pushBack(object) == QE_OK;
}

// Relies on trackCount covering only entries that were zeroed or filled, and resets both members
// so that a second call finds no tracks to walk.
void QeSoundBlend::freeTrackStates()
{
    for (uint32_t i = 0; i < trackCount; ++i) {
        pool->deallocate(tracks[i].children);
        pool->deallocate(tracks[i].active);
    }
    pool->deallocate(tracks);
    tracks = nullptr;
    trackCount = 0;
}

// Rebuilds the per-track arrays from the description, which must already be set. When an
// allocation fails, the tracks built so far stay in place for freeTrackStates, and the failing
// track keeps a count of 0, so runTrack touches none of its objects.
QEerrno QeSoundBlend::buildTrackStates()
{
    freeTrackStates();
    const QeSoundBlendDescription& blend = static_cast<const QeSoundBlendDescription&>(*description);
    if (blend.trackCount == 0)
        return QE_OK;
    tracks = static_cast<QeSoundBlendTrackState*>(pool->allocate(uint32_t(sizeof(QeSoundBlendTrackState)) * blend.trackCount, 8));
    if (tracks == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // Zeroed before trackCount is set: if a later allocation fails, freeTrackStates walks all the
    // entries and must find null pointers, not garbage, in those not reached.
    memset(static_cast<void*>(tracks), 0, sizeof(QeSoundBlendTrackState) * blend.trackCount);
    trackCount = blend.trackCount;
    for (uint32_t t = 0; t < trackCount; ++t) {
        const QeSoundBlendTrack& track = blend.tracks[t];
        QeSoundBlendTrackState& state = tracks[t];
        state.visited[0] = state.visited[1] = state.visited[2] = kNoObject;
        // Outside the normalised range, so the first real value differs from it and forces a
        // segment search.
        state.lastValue = -1.0f;
        if (track.objectCount == 0)
            continue;
        state.children = static_cast<QeSoundObject**>(pool->allocate(uint32_t(sizeof(void*)) * track.objectCount, 8));
        state.active = static_cast<uint8_t*>(pool->allocate(track.objectCount, 1));
        if (state.children == nullptr || state.active == nullptr)
            return qeSetErrno(QE_ENOMEM);
        state.count = track.objectCount;
        for (uint32_t i = 0; i < track.objectCount; ++i) {
            state.children[i] = nullptr;
            state.active[i] = 0;
            // Matches by description id. With two children of the same id the later one wins; an
            // object with no match keeps a null child, which runTrack skips.
            for (QeSoundObject* candidate : children)
                if (candidate->description != nullptr && candidate->description->id == track.objects[i].soundObjectId)
                    state.children[i] = candidate;
        }
    }
    return QE_OK;
}

bool QeSoundBlend::anyChildPlaying() const
{
    for (const QeSoundObject* object : children)
        if (object->isPlaying())
            return true;
    return false;
}

// Forgets what the tracks did in an earlier play, then evaluates them at once so that children in
// range start now and not at the next update. Returns false when the caps refuse the blend or a
// track's parameter could not be read; in the second case the other tracks have still run.
bool QeSoundBlend::start(const float* initial)
{
    if (!capsAllow())
        return false;
    for (uint32_t t = 0; t < trackCount; ++t) {
        QeSoundBlendTrackState& state = tracks[t];
        if (state.count > 0)
            memset(state.active, 0, state.count);
        state.visited[0] = state.visited[1] = state.visited[2] = kNoObject;
        state.segment = 0;
        state.lastValue = -1.0f;
    }
    if (playState == QE_SOUND_STOPPED)
        beginPlay(initial);
    return evaluateTracks();
}

// Segment k covers [breakpoints[k - 1], breakpoints[k]); false at or past the last breakpoint.
static bool findSegment(const QeSoundBlendTrack& track, float value, uint32_t* segment)
{
    // The segment found last time is tried first, so a parameter that moves within one segment
    // costs no scan.
    const uint32_t cached = *segment;
    if (cached < track.segmentCount && value < track.breakpoints[cached] &&
        (cached == 0 || track.breakpoints[cached - 1] <= value))
        return true;
    for (uint32_t k = 1; k < track.segmentCount; ++k) {
        if (value < track.breakpoints[k]) {
            *segment = k;
            return true;
        }
    }
    return false;
}

// Applies one track at the given parameter value. Children met along the chain are started,
// levelled or stopped; after that, children met last time but not this time are stopped too, as a
// jump in the value can leave them off the new chain.
void QeSoundBlend::runTrack(uint32_t trackIndex, float value)
{
    const QeSoundBlendTrack& track = static_cast<const QeSoundBlendDescription&>(*description).tracks[trackIndex];
    QeSoundBlendTrackState& state = tracks[trackIndex];
    if (value != state.lastValue) {
        state.lastValue = value;
        if (!findSegment(track, value, &state.segment))
            return;
    }
    int16_t visited[kMaxChain] = {kNoObject, kNoObject, kNoObject};
    uint32_t visitedCount = 0;
    // The cap counts objects accepted into visited, which has room for kMaxChain of them; an entry
    // whose index is out of range takes no place.
    for (const QeSoundBlendSegment* entry = &track.segments[state.segment]; entry != nullptr && visitedCount < kMaxChain;) {
        const int16_t index = entry->objectIndex;
        if (index >= 0 && uint32_t(index) < state.count) {
            visited[visitedCount++] = index;
            const QeSoundBlendTrackObject& object = track.objects[index];
            QeSoundObject* target = state.children[index];
            const bool inRange = value >= object.start && value <= object.stop;
            // x stays 0, full level, between the two fades. With start 0.2, fadeInEnd 0.4 and
            // slope 5, a value of 0.3 gives x = 1 - 0.1 * 5 = 0.5, about -3 dB.
            float x = 0.0f;
            if (value < object.fadeInEnd)
                x = 1.0f - (value - object.start) * object.fadeInSlope;
            else if (value > object.fadeOutStart)
                x = (value - object.fadeOutStart) * object.fadeOutSlope;
            const float level = qeSoundCrossFadeDecibels(x);
            const float reference = object.autoPitchFactor * value;
            // The logarithm needs a positive reference, so a parameter at 0 leaves the pitch
            // unshifted.
            const float pitch = (object.flags & QE_SOUND_BLEND_AUTO_PITCH) != 0 && reference > 0.0f
                                    ? kSemitonesPerDecade * std::log10(reference)
                                    : 0.0f;
            if (target != nullptr && state.active[index] != 0 && inRange) {
                target->modifiers[QE_SOUND_VOLUME] += level;
                target->modifiers[QE_SOUND_PITCH] += pitch;
            } else if (target != nullptr && state.active[index] != 0) {
                state.active[index] = 0;
                target->stop();
            } else if (target != nullptr && inRange) {
                // The flag is set whether or not start succeeds, so a child is started once per
                // entry into its range: one that was refused or has played out is not tried again
                // on every frame.
                state.active[index] = 1;
                const float initial[QE_SOUND_PROPERTY_COUNT] = {level, 0.0f, pitch, 0.0f, 0.0f};
                target->start(initial);
            }
        }
        // An earlier object is followed only while the value has not passed its segment's end;
        // beyond that the walk stops.
        const QeSoundBlendSegment* next = entry->previous;
        entry = next != nullptr && value <= next->end ? next : nullptr;
    }
    // Example: if the last run met objects 2 and 1 and this one meets only 5, both 2 and 1 are
    // stopped here.
    for (int16_t before : state.visited) {
        if (before == kNoObject || uint32_t(before) >= state.count)
            continue;
        bool seen = false;
        for (uint32_t i = 0; i < visitedCount; ++i)
            seen = seen || visited[i] == before;
        if (!seen && state.active[before] != 0) {
            state.active[before] = 0;
            if (state.children[before] != nullptr)
                state.children[before]->stop();
        }
    }
    for (uint32_t i = 0; i < kMaxChain; ++i)
        state.visited[i] = visited[i];
}

bool QeSoundBlend::evaluateTracks()
{
    const QeSoundBlendDescription& blend = static_cast<const QeSoundBlendDescription&>(*description);
    bool found = true;
    for (uint32_t t = 0; t < trackCount; ++t) {
        const QeSoundBlendTrack& track = blend.tracks[t];
        if (track.objectCount == 0)
            continue;
        float value = 0.0f;
        // A missing parameter fails only its own track: its children stay as they are and the
        // remaining tracks still run.
        if (parameters == nullptr || parameters->getNormalised(track.controllingParameterId, &value) != QE_OK) {
            found = false;
            continue;
        }
        runTrack(t, value);
    }
    return found;
}

bool QeSoundBlend::update()
{
    applyLiveTuning();
    applyMappings();
    // A blend on its way out starts no child.
    bool ok = loopCounter == kSoundNoRepeat || evaluateTracks();
    // update() stands on the left of the && so that every playing child is updated even after an
    // earlier failure.
    for (QeSoundObject* object : children)
        if (object->isPlaying())
            ok = object->update() && ok;
    clearModifiers();
    return ok;
}

// The counter is set before the children are stopped, because a child's change of state comes back
// through childStateChanged, which asks repeat(). The blend is not finished here; that waits for
// the children to report.
bool QeSoundBlend::stop()
{
    loopCounter = kSoundNoRepeat;
    for (QeSoundObject* object : children)
        if (object->isPlaying())
            object->stop();
    return true;
}

bool QeSoundBlend::fadeAndStop(float seconds, float target)
{
    loopCounter = kSoundNoRepeat;
    for (QeSoundObject* object : children)
        if (object->isPlaying())
            object->fadeAndStop(seconds, target);
    return true;
}

void QeSoundBlend::debugRender(uint32_t flags)
{
    for (QeSoundObject* object : children)
        object->debugRender(flags);
}

// The first child to play makes the blend playing. A child that stops matters only when it was the
// last one: during a cross-fade the other child still plays and the blend goes on.
void QeSoundBlend::childStateChanged(QeSoundObject& changed, int32_t state)
{
    (void)changed;
    if (state == QE_SOUND_PLAYING) {
        if (playState != QE_SOUND_PLAYING || !registered)
            becomePlaying();
        return;
    }
    if (anyChildPlaying())
        return;
    if (!repeat())
        finish();
}

} // namespace qevo
