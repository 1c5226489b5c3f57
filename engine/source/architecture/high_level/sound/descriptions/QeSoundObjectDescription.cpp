// Sound-object descriptions: clips, varieties and the shared child list.
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"

#include "architecture/high_level/sound/documents/QeSoundDebugText.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

// Holds the descriptions of sound objects, which form a tree: a parent lists its children by
// handle, and a child points back to its parent. qeSoundAttachChild sets both links together and
// keeps the tree free of cycles, while sources refuse children. Varieties add a table of weights
// with its sums. Mapping tables and weights belong to the description and go back to its owner
// pool in the destructors.
static const float kSilentDecibels = -96.3f;

const QeObjectTypeInfo QeSoundObjectDescription::typeInfo("SndObjDesc", "QeSoundObjectDescription", &QeObjectTypeInfo::nullClass);
const QeObjectTypeInfo QeSoundSourceDescription::typeInfo("SndSourceDesc", "QeSoundSourceDescription",
                                                          &QeSoundObjectDescription::typeInfo);
const QeObjectTypeInfo QeSoundClipDescription::typeInfo("SndClipDesc", "QeSoundClipDescription", &QeSoundSourceDescription::typeInfo);
const QeObjectTypeInfo QeSoundVarietyDescription::typeInfo("SndVarietyDesc", "QeSoundVarietyDescription",
                                                           &QeSoundObjectDescription::typeInfo);

static bool sameHandle(QeSoundObjectDescriptionHandle a, QeSoundObjectDescriptionHandle b)
{
    return a.bankIndex == b.bankIndex && a.itemIndex == b.itemIndex;
}

QeSoundObjectDescription::QeSoundObjectDescription(QeIAllocPool& pool, uint32_t objectId)
    : parent(nullptr), loopCount(0), values{}, useRange{}, listener(nullptr), spatialPreset(nullptr), mixGroup(nullptr),
      virtualMode(0), priority(0), globalCap{}, localCap{}, globalCapCount(0), owner(&pool), id(objectId), bankAssetId(0),
      debugRenderingFlags(0), busMask(0)
{
    // The initialiser list zeroes every property, which does not suit these three: a pitch factor
    // of 0 is not neutral, and 0 decibels would be full level instead of silence.
    values[QE_SOUND_PITCH] = {1.0f, 1.0f, 1.0f};
    values[QE_SOUND_LFE] = {kSilentDecibels, kSilentDecibels, kSilentDecibels};
    values[QE_SOUND_SEND] = {kSilentDecibels, kSilentDecibels, kSilentDecibels};
}

QeSoundObjectDescription::~QeSoundObjectDescription()
{
    for (QeSoundMappingTable& table : mappings)
        qeSoundFreeMappingTable(*owner, table);
}

const char* QeSoundObjectDescription::debugName() const
{
    return qeSoundIdText("SoundObjectDescription", id);
}

const QeObjectTypeInfo* QeSoundObjectDescription::getTypeInfo() const
{
    return &typeInfo;
}

// Writes the value as both loaded and tuned, so the two agree until one is edited. The range is
// stored even when withRange is false; useRange tells whether it counts. property is used as an
// array index unchecked and must be below QE_SOUND_PROPERTY_COUNT.
void QeSoundObjectDescription::setProperty(QeSoundProperty property, float value, float range, bool withRange)
{
    values[property] = {value, value, range};
    useRange[property] = withRange ? 1 : 0;
}

const QeObjectTypeInfo* QeSoundSourceDescription::getTypeInfo() const
{
    return &typeInfo;
}

QeSoundObjectDescriptionHandle QeSoundSourceDescription::child(uint32_t index) const
{
    (void)index;
    return QeSoundObjectDescriptionHandle();
}

// A source has no child list. qeSoundAttachChild passes this error on and leaves the child's
// parent unset.
QEerrno QeSoundSourceDescription::addChild(QeSoundObjectDescriptionHandle handle)
{
    (void)handle;
    return qeSetErrno(QE_ENOSYS);
}

QEerrno QeSoundSourceDescription::removeChild(QeSoundObjectDescriptionHandle handle)
{
    (void)handle;
    return qeSetErrno(QE_ENOSYS);
}

const QeObjectTypeInfo* QeSoundClipDescription::getTypeInfo() const
{
    return &typeInfo;
}

QeSoundParentDescription::QeSoundParentDescription(QeIAllocPool& pool, uint32_t objectId)
    : QeSoundObjectDescription(pool, objectId), children(pool)
{
}

QeSoundObjectDescriptionHandle QeSoundParentDescription::child(uint32_t index) const
{
    const QeSoundObjectDescriptionHandle* handle = children.at(index);
    return handle != nullptr ? *handle : QeSoundObjectDescriptionHandle();
}

QEerrno QeSoundParentDescription::addChild(QeSoundObjectDescriptionHandle handle)
{
    return children.pushBack(handle) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

// Erases the first entry whose bank and item index both match. It has just the handle, so the
// child's own parent pointer is not changed here.
QEerrno QeSoundParentDescription::removeChild(QeSoundObjectDescriptionHandle handle)
{
    for (uint32_t i = 0; i < children.size(); ++i)
        if (sameHandle(children[i], handle))
            return children.eraseAt(i);
    return qeSetErrno(QE_ENOENT);
}

QeSoundVarietyDescription::~QeSoundVarietyDescription()
{
    if (weights != nullptr)
        owner->deallocate(weights);
}

const QeObjectTypeInfo* QeSoundVarietyDescription::getTypeInfo() const
{
    return &typeInfo;
}

// Copies the table, so the caller keeps its own. Weights can be set once; a count of 0 succeeds
// without storing anything, so a later call may still set them.
QEerrno QeSoundVarietyDescription::setWeights(const uint32_t* table, uint32_t count)
{
    if (count > 0 && table == nullptr)
        return qeSetErrno(QE_EINVAL);
    if (weights != nullptr)
        return qeSetErrno(QE_EALREADY);
    if (count == 0)
        return QE_OK;
    const uint64_t bytes = uint64_t(count) * sizeof(uint32_t);
    uint32_t* copy = bytes <= 0xFFFFFFFFu ? static_cast<uint32_t*>(owner->allocate(uint32_t(bytes), 4)) : nullptr;
    if (copy == nullptr)
        return qeSetErrno(QE_ENOMEM);
    memcpy(copy, table, size_t(bytes));
    weights = copy;
    weightCount = count;
    updateWeightSums();
    // A table of zeros leaves nothing to choose, so the copy is dropped and the description is
    // back to having no weights. {0, 0} fails here, while {0, 3, 1} stays with a sum of 4 and 2
    // non-zero weights.
    if (nonZeroWeights == 0) {
        owner->deallocate(weights);
        weights = nullptr;
        weightCount = 0;
        return qeSetErrno(QE_EINVAL);
    }
    return QE_OK;
}

QEerrno QeSoundVarietyDescription::setSelectionMode(uint32_t mode)
{
    if (mode > 3)
        return qeSetErrno(QE_EINVAL);
    selectionMode = mode;
    return QE_OK;
}

// Starts from zero on each call, so it can be run again after weights change.
void QeSoundVarietyDescription::updateWeightSums()
{
    weightSum = 0;
    nonZeroWeights = 0;
    for (uint32_t i = 0; i < weightCount; ++i) {
        weightSum += weights[i];
        nonZeroWeights += weights[i] != 0 ? 1 : 0;
    }
}

QEerrno qeSoundAttachChild(QeSoundObjectDescription* parent, QeSoundObjectDescription* child,
                           QeSoundObjectDescriptionHandle childHandle)
{
    if (parent == nullptr || child == nullptr)
        return qeSetErrno(QE_EINVAL);
    // A description has at most one parent, so an attached child is refused, even by the same
    // parent.
    if (child->parent != nullptr)
        return qeSetErrno(QE_EPERM);
    // Walks from the new parent to the root. If A is the parent of B, attaching A under B meets A
    // on the way and fails; otherwise the parent links would form a loop and this walk would not
    // end. Starting at parent itself also catches attaching an object to itself.
    for (const QeSoundObjectDescription* up = parent; up != nullptr; up = up->parent)
        if (up == child)
            return qeSetErrno(QE_EPERM);
    const QEerrno err = parent->addChild(childHandle);
    if (err != QE_OK)
        return err;
    // Set after the list has accepted the handle, so a failed addChild leaves the child free to be
    // attached elsewhere. That childHandle refers to child is not checked.
    child->parent = parent;
    return QE_OK;
}

} // namespace qevo
