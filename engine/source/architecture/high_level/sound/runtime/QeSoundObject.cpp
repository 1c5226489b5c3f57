// What every kind of run-time sound object shares: its place in the tree, base values and
// modifiers, the repeat rule and the play-state bookkeeping (caps, registry, parent).
#include "architecture/high_level/sound/runtime/QeSoundObject.h"

#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/high_level/sound/config/QeSoundListeners.h"
#include "architecture/high_level/sound/config/QeSoundSpatialPresets.h"
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "architecture/high_level/sound/runtime/QeSoundMappings.h"
#include "architecture/high_level/sound/runtime/QeSoundObjectManager.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/text/QeStringUtil.h"

#include <cmath>

namespace qevo {

// Holds the state and play bookkeeping shared by run-time sound objects, which form a tree through
// their parent and children. The effective value of a property is the sum of values and modifiers
// from an object up to its root. beginPlay sets both for a new start, becomePlaying enters the
// object with the instance caps and the registry, and finish undoes that; the last two also tell
// the parent. bind has to come first, since these steps read the description without a null check.
static const uint32_t kNameBuffers = 10;
static const uint32_t kNameBytes = 256;
static const float kSemitonesPerDecade = 39.86f; // 10^(s / 39.86) doubles at 12 semitones
static const float kLowestPitchRatio = 0.5f;
static const float kHighestPitchRatio = 2.0f;
static const float kDefaultMinDistanceRatio = 0.5f;
static const float kDefaultRadiusRatio = 0.1f;

// A randomised property is kept inside these; the send's range is empty, so a randomised send
// always starts at 0 dB.
static const float kPropertyLimits[QE_SOUND_PROPERTY_COUNT][2] = {
    {-96.3f, 0.0f}, {-96.3f, 0.0f}, {-12.0f, 12.0f}, {-96.3f, 0.0f}, {0.0f, 0.0f}};

const QeObjectTypeInfo QeSoundObject::typeInfo("SndObject", "QeSoundObject", &QeSoundObjectCommonProperties::typeInfo);

const QeObjectTypeInfo* QeSoundObject::getTypeInfo() const
{
    return &typeInfo;
}

QeSoundObject::QeSoundObject(QeSoundObjectManagerLocal& owner, QeSoundObjectKind objectKind)
    : kind(objectKind), parent(nullptr), description(nullptr), descriptionHandle(), playState(QE_SOUND_STOPPED),
      position{0.0f, 0.0f, 0.0f, 0.0f}, distanceScale(100.0f), loopCounter(0), parameters(nullptr), instanceKey(nullptr),
      states(nullptr), listener(nullptr), enabledBuses(0), hasMappings(false), registered(false), manager(&owner)
{
}

QeSoundObject::~QeSoundObject() = default;

// The clamp limits pitch to one octave either way. It also trims rounding at the ends: 12
// semitones come out slightly above 2 and are returned as 2.
float qeSoundPitchRatio(float semitones)
{
    const float ratio = std::pow(10.0f, semitones / kSemitonesPerDecade);
    return ratio < kLowestPitchRatio ? kLowestPitchRatio : (ratio > kHighestPitchRatio ? kHighestPitchRatio : ratio);
}

// The text lives in one of ten static buffers used in turn, so the tenth later call overwrites it;
// copy it to keep it longer.
const char* QeSoundObject::debugName() const
{
    static char buffers[kNameBuffers][kNameBytes];
    static uint32_t next = 0;
    char* text = buffers[next];
    next = (next + 1) % kNameBuffers;
    qeStringFormat(text, kNameBytes, "[SoundObject %s]", description != nullptr ? description->debugName() : "<none>");
    return text;
}

void QeSoundObject::bind(QeSoundObjectDescription& newDescription, const QeSoundObjectDescriptionHandle& handle)
{
    description = &newDescription;
    descriptionHandle = handle;
    // Worked out once here, so that applyMappings can skip objects whose tables are all empty.
    hasMappings = false;
    for (const QeSoundMappingTable& table : newDescription.mappings)
        hasMappings = hasMappings || table.count > 0;
}

// Offsets in dB and semitones add up along the tree: a parent at -6 dB and a child at -4 dB give
// -10 dB when the modifiers are 0.
void QeSoundObject::sumProperties(float out[QE_SOUND_PROPERTY_COUNT]) const
{
    for (uint32_t p = 0; p < QE_SOUND_PROPERTY_COUNT; ++p)
        out[p] = 0.0f;
    for (const QeSoundObject* object = this; object != nullptr; object = object->parent)
        for (uint32_t p = 0; p < QE_SOUND_PROPERTY_COUNT; ++p)
            out[p] += object->values[p] + object->modifiers[p];
}

// Each child keeps its own pointer, so the whole subtree has to be walked; a child added later
// does not get it from here.
void QeSoundObject::setListenerDeep(QeSoundListenerDescription* newListener)
{
    listener = newListener;
    for (uint32_t i = 0; i < childCount(); ++i)
        child(i)->setListenerDeep(newListener);
}

void QeSoundObject::setPositionDeep(const float where[4])
{
    for (uint32_t axis = 0; axis < 4; ++axis)
        position[axis] = where[axis];
    for (uint32_t i = 0; i < childCount(); ++i)
        child(i)->setPositionDeep(where);
}

void QeSoundObject::setDistanceScaleDeep(float scale)
{
    distanceScale = scale;
    for (uint32_t i = 0; i < childCount(); ++i)
        child(i)->setDistanceScaleDeep(scale);
}

void QeSoundObject::setBusesDeep(uint32_t buses)
{
    enabledBuses = buses;
    for (uint32_t i = 0; i < childCount(); ++i)
        child(i)->setBusesDeep(buses);
}

// Fills out in either case; QE_ENOENT only tells that the defaults were used. With a distance
// scale of 100 these are 1, 50, 100, 10, 0 and 1.
QEerrno QeSoundObject::spatialValues(float out[6]) const
{
    const QeSoundSpatialPreset* preset = description != nullptr ? description->spatialPreset : nullptr;
    if (preset == nullptr) {
        out[0] = 1.0f;
        out[1] = kDefaultMinDistanceRatio * distanceScale;
        out[2] = distanceScale;
        out[3] = kDefaultRadiusRatio * distanceScale;
        out[4] = 0.0f;
        out[5] = 1.0f;
        return QE_ENOENT;
    }
    out[0] = preset->rolloff;
    out[1] = preset->minDistanceRatio * distanceScale;
    out[2] = preset->maxDistanceRatio * distanceScale;
    out[3] = preset->radiusRatio * distanceScale;
    out[4] = preset->directionality;
    out[5] = preset->dopplerScale;
    return QE_OK;
}

void QeSoundObject::prepareBaseProperties()
{
    for (uint32_t p = 0; p < QE_SOUND_PROPERTY_COUNT; ++p) {
        float value = description->values[p].loaded;
        if (description->useRange[p] != 0) {
            // The range is a full width: a loaded value of -10 with a range of 6 is drawn between
            // -13 and -7. Only drawn values are clamped; a fixed one is taken as loaded.
            const float half = description->values[p].range * 0.5f;
            value = qeSoundRandom().rangeFloat(value - half, value + half);
            const float low = kPropertyLimits[p][0], high = kPropertyLimits[p][1];
            value = value < low ? low : (value > high ? high : value);
        }
        values[p] = value;
    }
    if (states != nullptr)
        states->startOffsets(description->id, values);
}

void QeSoundObject::applyMappings()
{
    if (hasMappings && parameters != nullptr)
        qeSoundApplyMappings(description->mappings, *parameters, modifiers);
}

// Base values start from the loaded ones, so adding the difference brings in the tuning: loaded -6
// and tuned -4 add 2.
void QeSoundObject::applyLiveTuning()
{
    if (!qeSoundLiveUpdate())
        return;
    for (uint32_t p = 0; p < QE_SOUND_PROPERTY_COUNT; ++p)
        modifiers[p] += description->values[p].tuned - description->values[p].loaded;
}

// applyMappings and applyLiveTuning only add, so without a reset before them their offsets would
// pile up from one round to the next.
void QeSoundObject::clearModifiers()
{
    for (float& modifier : modifiers)
        modifier = 0.0f;
}

void QeSoundObject::beginPlay(const float* initial)
{
    loopCounter = 0;
    prepareBaseProperties();
    // Assigned before applyMappings, which adds to the modifiers; the other way round would wipe
    // the mapped offsets.
    for (uint32_t p = 0; p < QE_SOUND_PROPERTY_COUNT; ++p)
        modifiers[p] = initial != nullptr ? initial[p] : 0.0f;
    applyMappings();
}

// A loopCount of -1 repeats without end, while 2 allows a repeat at counter 0 or 1 and refuses it
// at 2. A bank that is unloading ends even an endless loop.
bool QeSoundObject::shouldRepeat() const
{
    if (loopCounter == kSoundNoRepeat || manager->isBankUnloading(description->bankAssetId))
        return false;
    return description->loopCount == -1 || loopCounter < description->loopCount;
}

bool QeSoundObject::repeat()
{
    if (!shouldRepeat())
        return false;
    // An endless loop is not counted, so the counter cannot run up over time.
    if (description->loopCount != -1)
        ++loopCounter;
    return start(nullptr);
}

// More than a question: check may stop another instance to make room, so ask only when a start is
// to follow.
bool QeSoundObject::capsAllow()
{
    return manager->managers.instanceCaps->check(*description, instanceKey) == QE_OK;
}

// The registered flag keeps a repeated call from entering the object twice. The state is set
// before the parent is told, so a parent that reads it sees the new one.
void QeSoundObject::becomePlaying()
{
    const QeSoundManagers& managers = manager->managers;
    if (!registered) {
        managers.instanceCaps->add(*description, instanceKey, this);
        managers.objectRegistry->add(*this);
        registered = true;
    }
    playState = QE_SOUND_PLAYING;
    if (parent != nullptr)
        parent->childStateChanged(*this, QE_SOUND_PLAYING);
}

// instanceKey must still be the one used in becomePlaying, or the cap node is not found and stays
// listed. The flag is cleared before the parent is told, so a restart from that callback registers
// the object afresh.
void QeSoundObject::finish()
{
    const QeSoundManagers& managers = manager->managers;
    if (registered) {
        managers.instanceCaps->remove(*description, instanceKey, this);
        managers.objectRegistry->remove(*this);
        registered = false;
    }
    listener = nullptr;
    playState = QE_SOUND_STOPPED;
    if (parent != nullptr)
        parent->childStateChanged(*this, QE_SOUND_STOPPED);
}

} // namespace qevo
