// State groups, states and the state manager's load side.
#include "architecture/high_level/sound/config/QeSoundStates.h"

#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "architecture/high_level/sound/documents/QeSoundDebugText.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Builds the state groups and states while documents load, and takes them down again. Groups must
// exist before their states, since createState needs its group; completeGroups then ensures a
// default state per group and fills its empty lists. Two lists own the objects, and the map is
// only an index of named states by id. When a group has no banks left, removeBank empties its
// states' object offsets, while release frees the groups and states themselves.
typedef QeHashMap<int32_t, QeSoundStateDescription*, QeHashKeyTraits<int32_t>> QeSoundStateMap;

QeSoundStateDescription::QeSoundStateDescription(QeIAllocPool& allocator, QeSoundStateGroup& owner, int32_t stateId)
    : group(&owner), id(stateId), objectStates(allocator), mixGroupStates(allocator)
{
}

const char* QeSoundStateDescription::debugName() const
{
    return qeSoundIdText("StateDescription", uint32_t(id));
}

QeSoundStateGroup::QeSoundStateGroup(QeIAllocPool& allocator, uint32_t groupId) : id(groupId), defaultState(nullptr), banks(allocator) {}

QeSoundStateManagerLocal::QeSoundStateManagerLocal(QeIAllocPool& allocator)
    : pool(&allocator), groups(allocator), states(allocator), byId(nullptr), noneGroup(allocator, 0),
      noneState(allocator, noneGroup, -1), startObjects(allocator), startMixGroups(allocator), transitionObjects(allocator),
      transitionMixGroups(allocator), pendingObjects(allocator), pendingMixGroups(allocator)
{
    // This allocation can fail without the constructor reporting it. createState then answers with
    // QE_ENOMEM and findState with null, which is why both test byId.
    byId = qeNewFromPool<QeSoundStateMap>(pool, *pool, 64u, kMaxStates + 1);
}

QeSoundStateManagerLocal::~QeSoundStateManagerLocal()
{
    release();
    qeDeleteFromPoolAndNull(pool, byId);
}

QEerrno QeSoundStateManagerLocal::createGroup(uint32_t id, QeSoundStateGroup** out)
{
    QeSoundStateGroup* group = qeNewFromPool<QeSoundStateGroup>(pool, *pool, id);
    const QEerrno err = qeSoundKeep(pool, groups, group);
    if (err == QE_OK)
        *out = group;
    return err;
}

QeSoundStateGroup* QeSoundStateManagerLocal::findGroup(uint32_t id)
{
    for (QeSoundStateGroup* group : groups)
        if (group->id == id)
            return group;
    return nullptr;
}

QEerrno QeSoundStateManagerLocal::createState(QeSoundStateGroup& group, int32_t id, QeSoundStateDescription** out)
{
    if (byId == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const bool isDefault = id == kSoundDefaultStateId;
    if (!isDefault && byId->contains(id))
        return qeSetErrno(QE_EEXIST);
    // The limit counts default states too, as they sit in the same list, so completeGroups can
    // also run into it.
    if (states.size() >= kMaxStates)
        return qeSetErrno(QE_ENOSPC);
    QeSoundStateDescription* state = qeNewFromPool<QeSoundStateDescription>(pool, *pool, group, id);
    // On failure qeSoundKeep has already returned the state to the pool, so there is nothing to
    // undo here.
    if (qeSoundKeep(pool, states, state) != QE_OK)
        return QE_ENOMEM;
    // Default states share one id, so only named states go into the map.
    if (!isDefault && byId->insert(id, state) != QE_OK) {
        // The state was pushed just above and is therefore last. It must leave the list before it
        // is deleted, or release would delete it a second time.
        states.popBack();
        qeDeleteFromPool(pool, state);
        return qeSetErrno(QE_ENOMEM);
    }
    if (isDefault)
        group.defaultState = state;
    *out = state;
    return QE_OK;
}

QeSoundStateDescription* QeSoundStateManagerLocal::findState(int32_t id)
{
    // The map yields the address of its stored pointer, hence the second null test. Default states
    // are not in the map, so asking for id -2 gives null.
    QeSoundStateDescription** state = byId != nullptr ? byId->findValue(id) : nullptr;
    return state != nullptr ? *state : nullptr;
}

static QEerrno copyIdsAtZero(const QeArray<QeSoundStateEntry>& from, QeArray<QeSoundStateEntry>& to)
{
    for (const QeSoundStateEntry& entry : from) {
        // The entry stays listed but offsets nothing: {7, -6, 0, 2, 0, 0} is copied as {7, 0, 0,
        // 0, 0, 0}.
        const QeSoundStateEntry silent = {entry.id, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        if (to.pushBack(silent) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

// An empty list of the default state takes the ids of the group's first other state.
QEerrno QeSoundStateManagerLocal::fillDefault(QeSoundStateGroup& group)
{
    // The group must already have a default state; completeGroups sees to that before calling.
    QeSoundStateDescription& fallback = *group.defaultState;
    for (QeSoundStateDescription* state : states) {
        if (state->group != &group || state == &fallback)
            continue;
        QEerrno err = QE_OK;
        // Each list is filled only while empty, so repeated passes add no duplicates, and a later
        // pass can supply object ids after an earlier one supplied mix groups.
        if (fallback.objectStates.isEmpty())
            err = copyIdsAtZero(state->objectStates, fallback.objectStates);
        if (err == QE_OK && fallback.mixGroupStates.isEmpty())
            err = copyIdsAtZero(state->mixGroupStates, fallback.mixGroupStates);
        // Returning inside the loop is what limits the copy to one source state. If the first
        // lists object 7 and the second 7 and 9, the default gets 7 alone.
        return err;
    }
    return QE_OK;
}

QEerrno QeSoundStateManagerLocal::completeGroups(bool configurationPass)
{
    for (QeSoundStateGroup* group : groups) {
        if (group->defaultState == nullptr) {
            // Only the configuration pass may create a missing default state; in other passes its
            // absence is an error.
            if (!configurationPass)
                return qeSetErrno(QE_ENOMEM);
            QeSoundStateDescription* created = nullptr;
            // createState also stores the new state in group->defaultState, which fillDefault
            // dereferences next.
            const QEerrno err = createState(*group, kSoundDefaultStateId, &created);
            if (err != QE_OK)
                return err;
        }
        const QEerrno err = fillDefault(*group);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

uint32_t QeSoundStateManagerLocal::statesOf(const QeSoundStateGroup& group, QeSoundStateDescription** out, uint32_t capacity) const
{
    uint32_t n = 0;
    for (QeSoundStateDescription* state : states) {
        if (state->group != &group)
            continue;
        // Counting goes on past the capacity, so the caller can detect a cut list: five states
        // with a capacity of 3 write three pointers and return 5.
        if (n < capacity)
            out[n] = state;
        ++n;
    }
    return n;
}

void QeSoundStateManagerLocal::removeBank(uint64_t bankAssetId)
{
    for (QeSoundStateGroup* group : groups) {
        // A bank can be listed several times, so every copy goes. Walking backwards keeps eraseAt
        // from moving unvisited entries: removing A from A, B, A erases index 2, then 0, and
        // leaves B.
        for (uint32_t i = group->banks.size(); i-- > 0;)
            if (group->banks[i] == bankAssetId)
                group->banks.eraseAt(i);
        if (!group->banks.isEmpty())
            continue;
        // Mix group offsets stay, since they come from the configuration and not from banks. The
        // default state's object list is emptied as well, so the next completeGroups can fill it
        // afresh.
        for (QeSoundStateDescription* state : states)
            if (state->group == group)
                state->objectStates.clear();
    }
}

void QeSoundStateManagerLocal::release()
{
    for (QeSoundStateDescription* state : states)
        qeDeleteFromPool(pool, state);
    states.clear();
    for (QeSoundStateGroup* group : groups) {
        // The scratch state is reached only through its group here, so it has to go before the
        // group does.
        qeDeleteFromPool(pool, group->output);
        qeDeleteFromPool(pool, group);
    }
    groups.clear();
    startObjects.clear();
    startMixGroups.clear();
    transitionObjects.clear();
    transitionMixGroups.clear();
    pendingObjects.clear();
    pendingMixGroups.clear();
    startDirty = true;
    changed = false;
    // The map still points at the deleted states; without this findState would return them, and
    // createState would refuse their ids as duplicates.
    if (byId != nullptr)
        byId->clear();
}

QeSoundManager* qeSoundMakeStateManager(const QeSoundManagerMakeArgs& args)
{
    QeSoundStateManagerLocal* manager = qeNewFromPool<QeSoundStateManagerLocal>(args.general, *args.general);
    if (manager != nullptr)
        manager->managers = args.managers;
    return manager;
}

} // namespace qevo
