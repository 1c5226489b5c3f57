// Mix-group records and their manager.
#include "architecture/high_level/sound/config/QeSoundMixGroups.h"

#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "architecture/high_level/sound/documents/QeSoundDebugText.h"
#include "base/core/QeObjectTypeInfo.h"
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "architecture/high_level/sound/runtime/QeSoundMappings.h"
#include "architecture/high_level/sound/runtime/QeSoundObject.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Adds the property offsets of mix groups to the sound objects that belong to them. Groups form a
// tree through their parent pointers, and an object joins the group named by its description. Each
// update applies the groups' mappings, sums values and modifiers from a group up to its root, adds
// the sums to the members' modifiers and finally clears the groups' own modifiers.
const QeObjectTypeInfo QeSoundObjectCommonProperties::typeInfo("SndCommonProps", "QeSoundObjectCommonProperties",
                                                               &QeObjectTypeInfo::nullClass);
// Defined after its base because objects of one source file are initialised from top to bottom.
const QeObjectTypeInfo QeSoundMixGroup::typeInfo("QeSoundMixGroup", "QeSoundMixGroup",
                                                 &QeSoundObjectCommonProperties::typeInfo);

const QeObjectTypeInfo* QeSoundObjectCommonProperties::getTypeInfo() const
{
    return &typeInfo;
}

const QeObjectTypeInfo* QeSoundMixGroup::getTypeInfo() const
{
    return &typeInfo;
}

QeSoundMixGroup::QeSoundMixGroup(QeIAllocPool& pool, uint32_t groupId, QeSoundMixGroup* parentGroup)
    : allocator(&pool), id(groupId), parent(parentGroup), hasMappings(false), members(pool)
{
}

// Frees only the mapping tables; the parent and the member objects are not owned by the group.
QeSoundMixGroup::~QeSoundMixGroup()
{
    for (QeSoundMappingTable& table : mappings)
        qeSoundFreeMappingTable(*allocator, table);
}

const char* QeSoundMixGroup::debugName() const
{
    return qeSoundIdText("MixGroup", id);
}

// Needs to run after the tables change: update skips the mappings of a group whose flag is false.
void QeSoundMixGroup::updateHasMappings()
{
    hasMappings = false;
    for (const QeSoundMappingTable& table : mappings)
        hasMappings = hasMappings || table.count > 0;
}

// A group with value -3 and modifier -1 under a parent with value -2 and modifier 0 yields -6 for
// that property.
void QeSoundMixGroup::sumChain(float out[QE_SOUND_PROPERTY_COUNT]) const
{
    for (uint32_t p = 0; p < QE_SOUND_PROPERTY_COUNT; ++p)
        out[p] = 0.0f;
    for (const QeSoundMixGroup* group = this; group != nullptr; group = group->parent)
        for (uint32_t p = 0; p < QE_SOUND_PROPERTY_COUNT; ++p)
            out[p] += group->values[p] + group->modifiers[p];
}

QeSoundMixGroupManagerLocal::QeSoundMixGroupManagerLocal(QeIAllocPool& allocator) : pool(&allocator), groups(allocator) {}

QeSoundMixGroupManagerLocal::~QeSoundMixGroupManagerLocal()
{
    for (QeSoundMixGroup* group : groups)
        qeDeleteFromPool(pool, group);
}

QEerrno QeSoundMixGroupManagerLocal::reserve(uint32_t countTotal)
{
    return qeSoundReserve(groups, countTotal);
}

// The out pointer is written only on success, and the group stays owned by the manager.
QEerrno QeSoundMixGroupManagerLocal::add(uint32_t id, QeSoundMixGroup* parent, QeSoundMixGroup** out)
{
    QeSoundMixGroup* group = qeNewFromPool<QeSoundMixGroup>(pool, *pool, id, parent);
    const QEerrno err = qeSoundKeep(pool, groups, group);
    if (err == QE_OK)
        *out = group;
    return err;
}

QEerrno QeSoundMixGroupManagerLocal::find(uint32_t id, QeSoundMixGroup** out)
{
    for (QeSoundMixGroup* group : groups) {
        if (group->id == id) {
            *out = group;
            return QE_OK;
        }
    }
    return qeSetErrno(QE_ENOENT);
}

// Null for an object without a description, which the callers treat as belonging to no group.
static QeSoundMixGroup* qeSoundMixGroupOf(const QeSoundObject& object)
{
    return object.description != nullptr ? object.description->mixGroup : nullptr;
}

void QeSoundMixGroupManagerLocal::update()
{
    for (QeSoundMixGroup* group : groups) {
        // Done even for a group without members, because its child groups read these modifiers in
        // sumChain. Parents need to come before their children in the list for that, which adding
        // them first provides.
        if (group->hasMappings && globals != nullptr)
            qeSoundApplyMappings(group->mappings, *globals, group->modifiers);
        if (group->members.isEmpty())
            continue;
        float sums[QE_SOUND_PROPERTY_COUNT];
        group->sumChain(sums);
        for (QeSoundObject* member : group->members)
            for (uint32_t p = 0; p < QE_SOUND_PROPERTY_COUNT; ++p)
                member->modifiers[p] += sums[p];
    }
    // A separate pass, since clearing inside the first loop would take a parent's modifiers away
    // before its children had summed them. A modifier therefore counts for one update and must be
    // set again for the next.
    for (QeSoundMixGroup* group : groups)
        for (float& modifier : group->modifiers)
            modifier = 0.0f;
}

QEerrno QeSoundMixGroupManagerLocal::addMember(QeSoundObject& object)
{
    QeSoundMixGroup* group = qeSoundMixGroupOf(object);
    // Having no group is not an error. A second entry for the same object would add the group's
    // sums to it twice.
    if (group == nullptr || group->members.find(&object) >= 0)
        return QE_OK;
    return group->members.pushBack(&object);
}

void QeSoundMixGroupManagerLocal::removeMember(QeSoundObject& object)
{
    // The group is looked up through the description again, so the object must still have the one
    // it was added with. Call this before the object is destroyed, as the list holds plain
    // pointers.
    QeSoundMixGroup* group = qeSoundMixGroupOf(object);
    if (group != nullptr && group->members.find(&object) >= 0)
        group->members.removeValue(&object);
}

// Gives back the member storage of empty groups while keeping their maximum, so objects can still
// join later.
void QeSoundMixGroupManagerLocal::compact()
{
    for (QeSoundMixGroup* group : groups)
        if (group->members.isEmpty())
            group->members.setCapacity(0, group->members.getMaximum());
}

QeSoundManager* qeSoundMakeMixGroupManager(const QeSoundManagerMakeArgs& args)
{
    QeSoundMixGroupManagerLocal* manager = qeNewFromPool<QeSoundMixGroupManagerLocal>(args.general, *args.descriptions);
    // Taken over once at creation; if it is null, update leaves the mappings out but still passes
    // the sums on.
    if (manager != nullptr)
        manager->globals = args.managers->gameParameters;
    return manager;
}

} // namespace qevo
