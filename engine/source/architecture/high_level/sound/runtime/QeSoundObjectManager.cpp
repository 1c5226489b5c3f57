// The object manager. Invariant: every live object is in `objects` exactly once; a top-level
// object is in at most one of `active` and `inactive`; an object in `inactive` is stopped.
#include "architecture/high_level/sound/runtime/QeSoundObjectManager.h"

#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "architecture/high_level/sound/descriptions/QeSoundBlendDescription.h"
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "architecture/high_level/sound/runtime/QeSoundObject.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Builds sound-object trees from descriptions, hands them out, takes them back once finished and
// destroys them. acquire first looks for a reusable tree in inactive; failing that, create and
// buildTree call each other down the description, and the root goes into active. retire moves it
// to inactive, where a later acquire, a flush or a bank unload picks it up. Outside the
// destructor, built trees are deleted through destroyTree, which also clears them from the lists.
// A bank unload runs as beginBankUnload, step while it lasts, then endBankUnload.
QeSoundObjectManagerLocal::QeSoundObjectManagerLocal(QeIAllocPool& storage, const QeSoundManagers& systemManagers)
    : managers(systemManagers), pool(&storage), objects(storage), active(storage), inactive(storage),
      unloadingBanks(storage)
{
}

// Deletes flat over objects, which holds objects of any depth; going down the trees as well would
// delete the children twice.
QeSoundObjectManagerLocal::~QeSoundObjectManagerLocal()
{
    // No object's destructor looks at another object, so the order does not matter.
    for (uint32_t i = objects.size(); i-- > 0;)
        qeDeleteFromPool(pool, objects[i]);
    objects.clear();
    active.clear();
    inactive.clear();
}

// Stops at the first failure and returns its error; the factory then throws the whole manager
// away.
QEerrno QeSoundObjectManagerLocal::reserveLists()
{
    QEerrno err = objects.reserve(kReservedObjects);
    if (err == QE_OK)
        err = active.reserve(kReservedActive);
    if (err == QE_OK)
        err = inactive.reserve(kReservedInactive);
    return err;
}

QeSoundObject* QeSoundObjectManagerLocal::makeObject(QeSoundObjectDescription& description)
{
    const QeObjectTypeInfo* type = description.getTypeInfo();
    if (type->isA(&QeSoundClipDescription::typeInfo))
        return qeNewFromPool<QeSoundClip>(pool, *this);
    if (type->isA(&QeSoundVarietyDescription::typeInfo))
        return qeNewFromPool<QeSoundVariety>(pool, *this, *pool);
    if (type->isA(&QeSoundBlendDescription::typeInfo))
        return qeNewFromPool<QeSoundBlend>(pool, *this, *pool);
    return nullptr;
}

// The tree is complete or nothing of it is in the parent; what was made stays in `objects` for
// the caller to destroy from the root.
static bool buildTree(QeSoundObjectManagerLocal& manager, QeSoundObject& object, QeSoundObjectDescription& description)
{
    // Depth first: create adds each child to the parent and builds that child's own subtree before
    // the next one starts. Children inherit the parameters, key and states of their parent.
    for (uint32_t i = 0; i < description.childCount(); ++i) {
        QeSoundObject* child = manager.create(description.child(i), &object, object.parameters, object.instanceKey, object.states);
        if (child == nullptr)
            return false;
    }
    // Comes after the children because a blend's track states point at them by id.
    if (object.kind == QeSoundObjectKind::Blend)
        return static_cast<QeSoundBlend&>(object).buildTrackStates() == QE_OK;
    return true;
}

QeSoundObject* QeSoundObjectManagerLocal::create(const QeSoundObjectDescriptionHandle& handle, QeSoundObject* parent,
                                                 QeSoundGameParameterSet* parameters, const void* instanceKey,
                                                 QeSoundStateManager* states)
{
    // The handle is const, so a copy is resolved, and that copy is what bind receives.
    QeSoundObjectDescriptionHandle resolved = handle;
    QeSoundObjectDescription* description = managers.objectDescriptions->resolve(resolved);
    if (description == nullptr)
        return nullptr;
    QeSoundObject* object = makeObject(*description);
    if (object == nullptr)
        return nullptr;
    // Listed before it is bound or gets children, because destroyTree refuses an object that is
    // not in objects.
    if (objects.pushBack(object) != QE_OK) {
        qeDeleteFromPool(pool, object);
        return nullptr;
    }
    object->bind(*description, resolved);
    object->parameters = parameters;
    object->instanceKey = instanceKey;
    object->states = states;
    if (parent != nullptr) {
        if (!parent->addChild(object)) {
            // Nothing was created since the push above, so the last entry is still this object.
            objects.popBack();
            qeDeleteFromPool(pool, object);
            return nullptr;
        }
        object->parent = parent;
        // A child whose subtree fails returns null but stays attached to its parent. The failure
        // travels up to the root's create, whose destroyTree then frees all that was made.
        return buildTree(*this, *object, *description) ? object : nullptr;
    }
    if (!buildTree(*this, *object, *description)) {
        destroyTree(object);
        return nullptr;
    }
    return object;
}

QEerrno QeSoundObjectManagerLocal::destroyTree(QeSoundObject* object)
{
    // Children go first, while the object that lists them still exists. Each call removes its own
    // object from objects, so one call on a root can shorten that list by many entries.
    for (uint32_t i = object->childCount(); i-- > 0;)
        destroyTree(object->child(i));
    const int32_t index = objects.find(object);
    if (index < 0)
        return qeSetErrno(QE_ENOENT);
    objects.eraseAtUnordered(uint32_t(index));
    // Children are never in active or inactive, so the two searches are spared for them. A root
    // that failed to build is in neither list, hence the checks.
    if (object->parent == nullptr) {
        if (active.find(object) >= 0)
            active.removeValue(object);
        if (inactive.find(object) >= 0)
            inactive.removeValue(object);
    }
    qeDeleteFromPool(pool, object);
    return QE_OK;
}

static void setTreeContext(QeSoundObject& object, QeSoundGameParameterSet* parameters, const void* key, QeSoundStateManager* states)
{
    object.parameters = parameters;
    object.instanceKey = key;
    object.states = states;
    for (uint32_t i = 0; i < object.childCount(); ++i)
        setTreeContext(*object.child(i), parameters, key, states);
}

QeSoundObject* QeSoundObjectManagerLocal::takeInactive(const QeSoundObjectDescription& description)
{
    const bool wantsClip = description.getTypeInfo()->isA(&QeSoundClipDescription::typeInfo);
    for (uint32_t i = inactive.size(); i-- > 0;) {
        QeSoundObject* candidate = inactive[i];
        // A clip has no children, so acquire can bind it to another clip description. A variety or
        // blend has children made for its own description, so the id must match.
        const bool fits = wantsClip ? candidate->kind == QeSoundObjectKind::Clip : candidate->description->id == description.id;
        if (fits) {
            // The ordered erase keeps the list oldest first; the search runs from the back, so the
            // most recently retired fit is taken.
            inactive.eraseAt(i);
            return candidate;
        }
    }
    return nullptr;
}

QeSoundObject* QeSoundObjectManagerLocal::acquire(const QeSoundObjectDescriptionHandle& handle, QeSoundGameParameterSet* parameters,
                                                  const void* instanceKey, QeSoundStateManager* states)
{
    // Tested before a tree is taken or built, so a refusal here leaves inactive and objects
    // untouched.
    if (qeSoundRoomForOne(active) != QE_OK)
        return nullptr;
    QeSoundObjectDescriptionHandle resolved = handle;
    QeSoundObjectDescription* description = managers.objectDescriptions->resolve(resolved);
    if (description == nullptr)
        return nullptr;
    QeSoundObject* object = takeInactive(*description);
    if (object != nullptr) {
        if (object->kind == QeSoundObjectKind::Clip)
            object->bind(*description, resolved);
        object->listener = nullptr;
        for (float& modifier : object->modifiers)
            modifier = 0.0f;
        // Goes through the whole tree because the children still hold the parameters, key and
        // states of the previous use.
        setTreeContext(*object, parameters, instanceKey, states);
    } else {
        object = create(resolved, nullptr, parameters, instanceKey, states);
        if (object == nullptr) {
            // The usual cause is a lack of memory, so the lists are traced, the inactive trees are
            // freed and creation is tried once more. None of those trees fitted this request, or
            // takeInactive would have returned it.
            dump();
            flush();
            object = create(resolved, nullptr, parameters, instanceKey, states);
        }
        if (object == nullptr)
            return nullptr;
    }
    active.pushBack(object);
    return object;
}

void QeSoundObjectManagerLocal::retire(QeSoundObject& object)
{
    managers.mixGroups->removeMember(object);
    managers.events->dropTransitions(object);
    // A sound its game object lets go of while it still plays would otherwise stay in the
    // active list with nobody left to run its last update.
    if (object.isPlaying()) {
        object.stop();
        object.update();
    }
    // An object that is not in active, such as one retired before, ends here and so cannot enter
    // inactive twice.
    const int32_t index = active.find(&object);
    if (object.isPlaying() || index < 0)
        return;
    active.eraseAt(uint32_t(index));
    // When inactive cannot grow, the tree is destroyed instead of kept, so a caller must not use
    // the object after retiring it.
    if (inactive.pushBack(&object) != QE_OK)
        destroyTree(&object);
}

QeSoundObject* QeSoundObjectManagerLocal::createTopLevel(const QeSoundObjectDescriptionHandle& description,
                                                         QeSoundGameParameterSet& parameters, const void* instanceKey,
                                                         QeSoundStateManager& states)
{
    return acquire(description, &parameters, instanceKey, &states);
}

bool QeSoundObjectManagerLocal::start(QeSoundObject& object)
{
    return object.start(nullptr);
}

bool QeSoundObjectManagerLocal::updateObject(QeSoundObject& object)
{
    if (!object.isPlaying())
        return false;
    // The result of update is ignored: what counts is whether the object still plays afterwards,
    // and false tells the caller that the sound has ended.
    object.update();
    return object.isPlaying();
}

void QeSoundObjectManagerLocal::stop(QeSoundObject& object)
{
    object.stop();
}

void QeSoundObjectManagerLocal::deactivate(QeSoundObject& object)
{
    retire(object);
}

void QeSoundObjectManagerLocal::setPosition(QeSoundObject& object, const float where[4])
{
    object.setPositionDeep(where);
}

void QeSoundObjectManagerLocal::setDistanceScale(QeSoundObject& object, float scale)
{
    object.setDistanceScaleDeep(scale);
}

void QeSoundObjectManagerLocal::setBusMask(QeSoundObject& object, uint32_t buses)
{
    object.setBusesDeep(buses);
}

bool QeSoundObjectManagerLocal::isTopLevel(const QeSoundObject& object)
{
    return object.parent == nullptr;
}

// One node from the bank is enough. A variety from bank A with a clip from bank B counts as in B,
// since that clip's description leaves with B.
bool QeSoundObjectManagerLocal::isInTree(const QeSoundObject& root, uint64_t bankAssetId) const
{
    if (root.description != nullptr && root.description->bankAssetId == bankAssetId)
        return true;
    for (uint32_t i = 0; i < root.childCount(); ++i)
        if (isInTree(*root.child(i), bankAssetId))
            return true;
    return false;
}

void QeSoundObjectManagerLocal::destroyBankTrees(QeArray<QeSoundObject*>& list, uint64_t bankAssetId)
{
    for (uint32_t i = list.size(); i-- > 0;) {
        // The size is read again on each pass in case the calls below shortened the list by more
        // than one entry.
        if (i >= list.size() || !isInTree(*list[i], bankAssetId))
            continue;
        QeSoundObject* object = list[i];
        // A playing tree gets its stop and one last update before it is deleted; merely stopping
        // it would skip that update.
        if (object->isPlaying()) {
            object->stop();
            object->update();
        }
        managers.mixGroups->removeMember(*object);
        managers.events->dropTransitions(*object);
        managers.gameObjects->dropSound(*object);
        destroyTree(object);
    }
}

// Only idle trees go here. Sounds of the bank that are still active may play on until they are
// retired or endBankUnload destroys them.
void QeSoundObjectManagerLocal::step()
{
    for (uint64_t bank : unloadingBanks)
        destroyBankTrees(inactive, bank);
}

void QeSoundObjectManagerLocal::stopAll()
{
    for (uint32_t i = 0; i < active.size(); ++i)
        active[i]->stop();
}

// A bank begun twice is listed twice and needs two endBankUnload calls before isBankUnloading
// turns false.
void QeSoundObjectManagerLocal::beginBankUnload(uint64_t bankAssetId)
{
    unloadingBanks.pushBack(bankAssetId);
}

void QeSoundObjectManagerLocal::endBankUnload(uint64_t bankAssetId)
{
    destroyBankTrees(active, bankAssetId);
    destroyBankTrees(inactive, bankAssetId);
    // Trees that never reached a list (a failed acquire) go too: their descriptions are leaving.
    for (uint32_t i = objects.size(); i-- > 0;) {
        // Roots only, as children go with their root. The index is checked because one destroyTree
        // may have removed many entries.
        if (i < objects.size() && objects[i]->parent == nullptr && isInTree(*objects[i], bankAssetId))
            destroyTree(objects[i]);
    }
    const int32_t index = unloadingBanks.find(bankAssetId);
    if (index >= 0)
        unloadingBanks.eraseAtUnordered(uint32_t(index));
}

bool QeSoundObjectManagerLocal::isBankUnloading(uint64_t bankAssetId) const
{
    for (uint64_t bank : unloadingBanks)
        if (bank == bankAssetId)
            return true;
    return false;
}

static void shrinkTo(QeArray<QeSoundObject*>& list, uint32_t reserved)
{
    // Never below the content or the reserve: with a reserve of 96, 20 entries in a capacity of
    // 200 shrink to 96, while 120 entries shrink to 120.
    const uint32_t keep = list.size() > reserved ? list.size() : reserved;
    if (list.getCapacity() > keep)
        list.setCapacity(keep, list.getMaximum());
}

void QeSoundObjectManagerLocal::flush()
{
    // The loop ends because destroyTree takes the root out of inactive. It relies on each inactive
    // tree also being in objects; otherwise destroyTree returns early and the list never empties.
    while (!inactive.isEmpty())
        destroyTree(inactive.back());
    shrinkTo(objects, kReservedObjects);
    shrinkTo(active, kReservedActive);
}

void QeSoundObjectManagerLocal::dump()
{
    qeTrace("[QeSound] activeTopLevelObjects count=%u capacity=%u\n", active.size(), active.getCapacity());
    for (const QeSoundObject* object : active)
        qeTrace("[QeSound] isPlaying=%d activeTopLevelObject %s\n", int(object->isPlaying()), object->debugName());
    qeTrace("[QeSound] inactiveTopLevelObjects count=%u capacity=%u\n", inactive.size(), inactive.getCapacity());
    for (const QeSoundObject* object : inactive)
        qeTrace("[QeSound] isPlaying=%d inactiveTopLevelObjects %s\n", int(object->isPlaying()), object->debugName());
    qeTrace("[QeSound] objects (deep) count=%u capacity=%u\n", objects.size(), objects.getCapacity());
    for (const QeSoundObject* object : objects)
        qeTrace("[QeSound] isPlaying=%d object %s\n", int(object->isPlaying()), object->debugName());
}

// The manager itself comes from the general pool, its objects and lists from the instances pool.
// It keeps a reference to args.managers, which must outlive it.
QeSoundManager* qeSoundMakeObjectManager(const QeSoundManagerMakeArgs& args)
{
    QeSoundObjectManagerLocal* manager = qeNewFromPool<QeSoundObjectManagerLocal>(args.general, *args.instances, *args.managers);
    if (manager != nullptr && manager->reserveLists() != QE_OK) {
        qeDeleteFromPool(args.general, manager);
        return nullptr;
    }
    return manager;
}

} // namespace qevo
