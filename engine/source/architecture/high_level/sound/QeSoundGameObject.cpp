// Sound game objects and their manager. A game object its owner destroys retires rather than
// dies: it plays on, and the manager frees it on the first update after its last sound stops,
// so destroying one never cuts a sound short.
#include "architecture/high_level/sound/QeSoundGameObject.h"

#include "architecture/high_level/sound/QeSoundDebugDraw.h"
#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "architecture/high_level/sound/runtime/QeSoundObject.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

const QeObjectTypeInfo QeSoundGameObject::typeInfo("SoundGameObject", "QeSoundGameObject");

const QeObjectTypeInfo* QeSoundGameObject::getTypeInfo() const
{
    return &typeInfo;
}

QeSoundGameObject::QeSoundGameObject(QeIAllocPool& pool, QeSoundGameObjectManager& owner, QeSoundGameParameterSet& parameters)
    : owner(&owner), parameters(&parameters), sounds(pool)
{
}

QeSoundGameObject::~QeSoundGameObject() = default;

bool QeSoundGameObject::playEvent(QeSoundEventDescriptionHandle& event)
{
    if (!event.isValid())
        return false;
    return qeSoundGetManagers().events->postOn(event, *this) == QE_OK;
}

// The setters reach just the sounds already in the list, so a new sound is given the stored values
// here.
void QeSoundGameObject::pushTo(QeSoundObject& sound)
{
    QeSoundObjectManager& objects = *qeSoundGetManagers().objects;
    objects.setPosition(sound, position);
    objects.setDistanceScale(sound, distanceScale);
    objects.setBusMask(sound, enabledBuses);
}

void QeSoundGameObject::retireSound(uint32_t index)
{
    const QeSoundManagers& managers = qeSoundGetManagers();
    // Taken before the erase, after which the index names another sound or none.
    QeSoundObject& sound = *sounds[index];
    managers.mixGroups->removeMember(sound);
    managers.events->dropTransitions(sound);
    sounds.eraseAt(index);
    if (managers.objects->isTopLevel(sound))
        managers.objects->deactivate(sound);
}

// Creates the sound, joins it to its mix group, lists it, starts it and activates this object if
// needed. A failure at one step undoes the steps before it, so a false return leaves no new sound
// in the list.
bool QeSoundGameObject::play(const QeSoundObjectDescriptionHandle& description)
{
    if (!description.isSet())
        return false;
    // Room is made before anything is created, so the later pushBack needs no failure path.
    if (qeSoundRoomForOne(sounds) != QE_OK)
        return false;
    const QeSoundManagers& managers = qeSoundGetManagers();
    QeSoundObject* sound = managers.objects->createTopLevel(description, *parameters, this, *managers.states);
    if (sound == nullptr)
        return false;
    if (managers.mixGroups->addMember(*sound) != QE_OK) {
        // The sound is not in the list yet, so retireSound cannot be used and deactivating it is
        // enough.
        managers.objects->deactivate(*sound);
        return false;
    }
    sounds.pushBack(sound);
    // Done before start, so the sound begins with this object's position, distance scale and
    // buses.
    pushTo(*sound);
    const uint32_t index = sounds.size() - 1;
    if (!managers.objects->start(*sound)) {
        retireSound(index);
        return false;
    }
    // Just the step from no sounds to one needs activation; with more, the object was activated by
    // an earlier play.
    if (sounds.size() == 1 && owner->activate(*this) != QE_OK) {
        managers.objects->stop(*sound);
        retireSound(index);
        return false;
    }
    return true;
}

void QeSoundGameObject::setPosition(const float where[4])
{
    position[0] = where[0];
    position[1] = where[1];
    position[2] = where[2];
    QeSoundObjectManager& objects = *qeSoundGetManagers().objects;
    for (uint32_t i = 0; i < sounds.size(); ++i)
        objects.setPosition(*sounds[i], where);
}

void QeSoundGameObject::setDistanceScale(float scale)
{
    distanceScale = scale;
    QeSoundObjectManager& objects = *qeSoundGetManagers().objects;
    for (uint32_t i = 0; i < sounds.size(); ++i)
        objects.setDistanceScale(*sounds[i], scale);
}

void QeSoundGameObject::enableBuses(uint32_t mask)
{
    // Adds bits and keeps the others: 0001 with mask 0110 becomes 0111, and disabling 0010 then
    // leaves 0101. The sounds receive the whole resulting mask, not the change.
    enabledBuses |= mask;
    QeSoundObjectManager& objects = *qeSoundGetManagers().objects;
    for (uint32_t i = 0; i < sounds.size(); ++i)
        objects.setBusMask(*sounds[i], enabledBuses);
}

void QeSoundGameObject::disableBuses(uint32_t mask)
{
    enabledBuses &= ~mask;
    QeSoundObjectManager& objects = *qeSoundGetManagers().objects;
    for (uint32_t i = 0; i < sounds.size(); ++i)
        objects.setBusMask(*sounds[i], enabledBuses);
}

QEerrno QeSoundGameObject::setGameParameter(uint32_t parameterId, float value)
{
    return qeSetErrno(parameters->setValue(parameterId, value));
}

void QeSoundGameObject::stopAll()
{
    QeSoundObjectManager& objects = *qeSoundGetManagers().objects;
    // Works from the back; retireSound shortens the list by one each time, which ends the loop.
    while (sounds.size() > 0) {
        const uint32_t last = sounds.size() - 1;
        objects.stop(*sounds[last]);
        retireSound(last);
    }
}

bool QeSoundGameObject::dropSound(QeSoundObject& sound)
{
    return sounds.removeValue(&sound) == QE_OK;
}

void QeSoundGameObject::compactSounds()
{
    if (sounds.size() == 0)
        sounds.setCapacity(0, sounds.getMaximum());
}

// The manager's three lists keep at least their start capacity, so making and destroying game
// objects during play does not reallocate them.
static const uint32_t kReservedAll = 384;
static const uint32_t kReservedActive = 64;
static const uint32_t kReservedRetiring = 96;

// Keeps three lists. An object made by create sits in all, and also in active while update must
// run its sounds; destroy takes it out of both and puts it in retiring, where update frees it once
// it is silent. The lists hold plain pointers, so an object must leave them before its memory is
// given back.
class QeSoundGameObjectManagerLocal : public QeSoundGameObjectManager {
public:
    QeSoundGameObjectManagerLocal(QeIAllocPool& instances, QeSoundGameParameterSet& globalParameters)
        : pool(&instances), globals(&globalParameters), all(instances), active(instances), retiring(instances)
    {
    }
    ~QeSoundGameObjectManagerLocal() override { clear(); }

    QEerrno reserveLists()
    {
        QEerrno err = all.reserve(kReservedAll);
        if (err == QE_OK)
            err = active.reserve(kReservedActive);
        if (err == QE_OK)
            err = retiring.reserve(kReservedRetiring);
        return err;
    }

    QEerrno create(QeSoundGameObjectRef& word) override
    {
        // An occupied word is refused, since overwriting it would lose the caller's only hold on
        // that object.
        if (!word.isEmpty())
            return QE_EINVAL;
        QeSoundGameParameterSet* parameters = globals->createChildSet(*pool);
        if (parameters == nullptr)
            return QE_ENOMEM;
        QeSoundGameObject* object = qeNewFromPool<QeSoundGameObject>(pool, *pool, *this, *parameters);
        if (object == nullptr) {
            // The object would have owned the parameter set, so without one the set is returned
            // here.
            globals->destroyChildSet(parameters);
            return QE_ENOMEM;
        }
        const QEerrno err = all.pushBack(object);
        if (err != QE_OK) {
            free(object);
            return err;
        }
        // The link runs both ways: the manager empties the word when it destroys the object
        // itself. The word must therefore stay at the same address for as long as it holds the
        // object.
        word.object = object;
        object->ownerWord = &word;
        return QE_OK;
    }

    QEerrno destroy(QeSoundGameObjectRef& word) override
    {
        QeSoundGameObject* object = word.get();
        if (object == nullptr)
            return QE_EINVAL;
        if (all.find(object) < 0)
            return QE_ENOENT;
        // Room first, so a full retiring list leaves the object where it was.
        QEerrno err = qeSoundRoomForOne(retiring);
        if (err != QE_OK)
            return err;
        all.removeValue(object);
        // The second loop of update runs retiring objects, so one left in active as well would
        // have its sounds updated twice a frame.
        if (active.find(object) >= 0)
            active.removeValue(object);
        retiring.pushBack(object);
        // The word reads empty at once, so the caller can use it for a new object while the old
        // one plays out.
        word.object = nullptr;
        object->ownerWord = nullptr;
        return QE_OK;
    }

    void update() override
    {
        // The index moves on only when the entry stays, as an erase puts another object in its
        // place.
        for (uint32_t i = 0; i < active.size();) {
            updateSounds(*active[i]);
            // A silent object leaves active but stays in all; its next play brings it back through
            // activate.
            if (active[i]->getSoundCount() == 0)
                active.eraseAt(i);
            else
                ++i;
        }
        for (uint32_t i = 0; i < retiring.size();) {
            QeSoundGameObject* object = retiring[i];
            updateSounds(*object);
            // An object destroyed while silent passes this test on the next update and is freed
            // there.
            if (object->getSoundCount() == 0) {
                retiring.eraseAt(i);
                // Delayed actions refer to the object, so they go before its memory does.
                qeSoundGetManagers().events->dropDelayedActions(*object);
                free(object);
            } else {
                ++i;
            }
        }
    }

    void compact() override
    {
        for (uint32_t i = 0; i < all.size(); ++i)
            all[i]->compactSounds();
        shrink(all, kReservedAll);
        shrink(active, kReservedActive);
        shrink(retiring, kReservedRetiring);
    }

    void clear() override
    {
        // Ends everything at once, cutting sounds that still play. Each object is popped before it
        // is destroyed, so neither list holds a freed pointer.
        while (retiring.size() > 0) {
            QeSoundGameObject* object = retiring.back();
            retiring.popBack();
            destroyOutright(object);
        }
        while (all.size() > 0) {
            QeSoundGameObject* object = all.back();
            all.popBack();
            destroyOutright(object);
        }
        // These objects were freed through the other lists, so just the pointers are dropped.
        active.clear();
    }

    uint32_t getCount(List list) const override
    {
        return list == All ? all.size() : list == Active ? active.size() : retiring.size();
    }

    QEerrno activate(QeSoundGameObject& object) override
    {
        // Keeps an object in the list once, so that its sounds run once a frame; asking again
        // succeeds without a change.
        if (active.find(&object) >= 0)
            return QE_OK;
        return active.pushBack(&object);
    }

    void debugRender(uint32_t flags) override
    {
        QeSoundDebugDrawer* drawer = qeSoundGetDebugDrawer();
        if (drawer == nullptr)
            return;
        for (QeSoundGameObject* object : all)
            drawObject(*drawer, *object, flags);
        // Retiring objects are still heard, so they are drawn too.
        for (QeSoundGameObject* object : retiring)
            drawObject(*drawer, *object, flags);
    }

    void dropSound(QeSoundObject& sound) override
    {
        // Each play creates its own sound, so the search ends at the first object that holds it.
        // Active is not searched, as its objects are in the other lists.
        for (QeSoundGameObject* object : all)
            if (object->dropSound(sound))
                return;
        for (QeSoundGameObject* object : retiring)
            if (object->dropSound(sound))
                return;
    }

private:
    // A box (green while it plays sounds, else red) and each of its sounds.
    static void drawObject(QeSoundDebugDrawer& drawer, QeSoundGameObject& object, uint32_t flags)
    {
        const uint32_t objectFlags = flags | object.debugFlags;
        if ((objectFlags & QE_SOUND_DEBUG_POSITION) != 0) {
            const uint32_t colour = object.getSoundCount() > 0 ? 0xFF00FF00u : 0xFF0000FFu;
            drawer.drawBox(kSoundGameObjectsGroup, object.getPosition(), 0.7f, colour);
        }
        for (uint32_t i = 0; i < object.getSoundCount(); ++i)
            object.getSound(i)->debugRender(objectFlags);
    }

    // Runs each sound's frame; the ones found stopped leave the object.
    static void updateSounds(QeSoundGameObject& object)
    {
        QeSoundObjectManager& objects = *qeSoundGetManagers().objects;
        // retireSound erases the entry, so the index stays put after a stopped sound and the next
        // one is not skipped.
        for (uint32_t i = 0; i < object.getSoundCount();) {
            if (objects.updateObject(*object.getSound(i)))
                ++i;
            else
                object.retireSound(i);
        }
    }

    static void shrink(QeArray<QeSoundGameObject*>& list, uint32_t reserved)
    {
        // Never goes below the reserve or the contents. With a reserve of 384, a capacity of 1000
        // shrinks to 384 for 10 objects and to 500 for 500.
        const uint32_t keep = list.size() > reserved ? list.size() : reserved;
        if (list.getCapacity() > keep)
            list.setCapacity(keep, list.getMaximum());
    }

    void destroyOutright(QeSoundGameObject* object)
    {
        object->stopAll();
        // Null for a retiring object, whose word destroy has already emptied.
        if (object->ownerWord != nullptr)
            object->ownerWord->object = nullptr;
        qeSoundGetManagers().events->dropDelayedActions(*object);
        free(object);
    }

    void free(QeSoundGameObject* object)
    {
        // Read before the object is deleted. The object's destructor does not release the set, so
        // it is returned separately, after the object that points to it is gone.
        QeSoundGameParameterSet* parameters = &object->getParameters();
        qeDeleteFromPool(pool, object);
        globals->destroyChildSet(parameters);
    }

    QeIAllocPool* pool;
    QeSoundGameParameterSet* globals;
    QeArray<QeSoundGameObject*> all;
    QeArray<QeSoundGameObject*> active;
    QeArray<QeSoundGameObject*> retiring;
};

QeSoundManager* qeSoundMakeGameObjectManager(const QeSoundManagerMakeArgs& args)
{
    // The manager itself comes from the general pool, its lists and objects from the instance
    // pool. The game-parameter manager must already exist, because it is dereferenced here as the
    // parent of each object's set.
    QeSoundGameObjectManagerLocal* manager =
        qeNewFromPool<QeSoundGameObjectManagerLocal>(args.general, *args.instances, *args.managers->gameParameters);
    if (manager == nullptr)
        return nullptr;
    // Deleting the manager runs clear on lists that are still empty, so a partial reserve needs no
    // other undoing.
    if (manager->reserveLists() != QE_OK) {
        qeDeleteFromPool(args.general, manager);
        return nullptr;
    }
    return manager;
}

} // namespace qevo
