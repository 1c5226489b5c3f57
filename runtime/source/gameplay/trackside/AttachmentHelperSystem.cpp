// The attachment collections read from the game values, the helpers' and auto-attachers' lists
// and their factories.
#include "gameplay/trackside/TracksideSystems.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/attachments/QeAttachmentSystemModule.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/GameModule.h"
#include "gameplay/trackside/AttachmentHelpers.h"

#include <cstring>

namespace game {

using namespace qevo;

// Keeps the attachment collections built from the game values, together with lists of the live
// helpers and auto-attachers. Two file-wide factories create those components and enter them in
// the lists of the system that registered them; destroying a component takes it out again. A
// change of the game values rebuilds the collections and activates the system, and update then
// walks both lists. The lists must exist before a component can be created, so initialise comes
// first. The system owns its collections, but only points to the components.
const QeObjectTypeInfo AttachmentHelperSystem::typeInfo("AttachmentHelperSystem", "AttachmentHelperSystem",
                                                        &GameSubsystem::typeInfo);
static const GameSubsystemPool s_attachmentHelperSystemPools[] = {{"APPLICATION", "IXO_APPLICATION"}};
const GameSubsystemPools AttachmentHelperSystem::pools = {s_attachmentHelperSystemPools, 1};

namespace {

// Helpers and auto-attachers join the list of the system that registered their factory.
template <class T>
class AttachmentFactory : public QeComponentFactory {
public:
    explicit AttachmentFactory(const char* name) : QeComponentFactory(name) { madeType = &T::typeInfo; }
    // Yields a component only when it could also be entered in the owner's list; without an owner
    // nothing is allocated.
    QeGameComponent* create() override
    {
        if (owner == nullptr)
            return nullptr;
        void* block = allocateBlock(sizeof(T), alignof(T));
        if (block == nullptr)
            return nullptr;
        T* component = make(block);
        // A component that failed to join is in no list, so it is destroyed and its block freed
        // without calling leave.
        if (join(component) != QE_OK) {
            component->~T();
            freeBlock(component);
            return nullptr;
        }
        return component;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        T* object = static_cast<T*>(component);
        // Leaves the list before the destructor runs, so that update cannot reach a dead object.
        leave(object);
        object->~T();
        return freeBlock(object);
    }

    // Set by registerComponentTypes and cleared by shutdown. The factories are shared by the whole
    // program, so the system that registered last receives the new components.
    AttachmentHelperSystem* owner = nullptr;

private:
    // These three steps are specialised below for each component type, because the constructors
    // and the lists differ.
    T* make(void* block);
    QEerrno join(T* component);
    void leave(T* component);
};

template <>
AttachmentHelperComponent* AttachmentFactory<AttachmentHelperComponent>::make(void* block)
{
    return new (block) AttachmentHelperComponent(owner, *pool);
}
template <>
QEerrno AttachmentFactory<AttachmentHelperComponent>::join(AttachmentHelperComponent* component)
{
    return owner->addHelper(component);
}
template <>
void AttachmentFactory<AttachmentHelperComponent>::leave(AttachmentHelperComponent* component)
{
    // The owner is null once the system has shut down; the component can still be destroyed, there
    // is just no list left to leave.
    if (owner != nullptr)
        owner->removeHelper(component);
}
template <>
AutoAttacher* AttachmentFactory<AutoAttacher>::make(void* block)
{
    return new (block) AutoAttacher(owner);
}
template <>
QEerrno AttachmentFactory<AutoAttacher>::join(AutoAttacher* component)
{
    return owner->addAutoAttacher(component);
}
template <>
void AttachmentFactory<AutoAttacher>::leave(AutoAttacher* component)
{
    if (owner != nullptr)
        owner->removeAutoAttacher(component);
}

AttachmentFactory<AttachmentHelperComponent> s_helperFactory("AttachmentHelper");
AttachmentFactory<AutoAttacher> s_autoAttacherFactory("AutoAttacher");

// Clears the buffer and copies at most bytes - 1 characters, so the result is terminated: with 8
// bytes, "attachment" becomes "attachm". A null text gives an empty name.
void copyName(char* out, uint32_t bytes, const char* text)
{
    std::memset(out, 0, bytes);
    if (text != nullptr)
        std::strncpy(out, text, bytes - 1);
}

} // namespace

AttachmentHelperSystem::~AttachmentHelperSystem()
{
    releaseCollections();
    releaseLists();
}

const QeObjectTypeInfo* AttachmentHelperSystem::getType() const
{
    return &typeInfo;
}

QEerrno AttachmentHelperSystem::initialise()
{
    const QEerrno err = takePools(pools, taken);
    return err != QE_OK ? err : initialiseWithPool(*taken[0]);
}

// Builds the three lists from the given pool, for callers that bring their own as well as for
// initialise. Either all three exist afterwards or none.
QEerrno AttachmentHelperSystem::initialiseWithPool(QeIAllocPool& pool)
{
    taken[0] = &pool;
    releaseLists();
    helpers = qeNewFromPool<QeArray<AttachmentHelperComponent*>>(&pool, pool);
    autoAttachers = qeNewFromPool<QeArray<AutoAttacher*>>(&pool, pool);
    collections = qeNewFromPool<QeArray<AttachmentCollection*>>(&pool, pool);
    if (helpers == nullptr || autoAttachers == nullptr || collections == nullptr) {
        releaseLists();
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

// Deletes the collections but keeps the array, so that rebuildCollections can fill it again.
void AttachmentHelperSystem::releaseCollections()
{
    if (collections == nullptr)
        return;
    for (AttachmentCollection* c : *collections)
        qeDeleteFromPool(taken[0], c);
    collections->clear();
}

void AttachmentHelperSystem::releaseLists()
{
    QeIAllocPool* pool = taken[0];
    if (pool == nullptr)
        return;
    // The array holds plain pointers, so the collections must be deleted before it goes;
    // afterwards nothing would lead to them.
    releaseCollections();
    // Only the list is freed here; the components belong to their factory.
    if (helpers != nullptr)
        qeDeleteFromPoolAndNull(pool, helpers);
    if (autoAttachers != nullptr)
        qeDeleteFromPoolAndNull(pool, autoAttachers);
    if (collections != nullptr)
        qeDeleteFromPoolAndNull(pool, collections);
}

QEerrno AttachmentHelperSystem::registerComponentTypes()
{
    QeComponentFactoryList* list = owner != nullptr ? owner->getComponentFactories() : nullptr;
    // Without a factory list or a pool there is nothing to register, and that counts as success.
    if (list == nullptr || taken[0] == nullptr)
        return QE_OK;
    s_helperFactory.owner = this;
    s_autoAttacherFactory.owner = this;
    // The auto-attacher factory is added only when the helper factory went in.
    const QEerrno err = list->add(s_helperFactory, *taken[0]);
    return err != QE_OK ? err : list->add(s_autoAttacherFactory, *taken[0]);
}

void AttachmentHelperSystem::onGameValuesChanged()
{
    // Running out of memory is only traced; the system still becomes active with the collections
    // built up to that point.
    if (rebuildCollections() != QE_OK)
        qeTrace("attachment collections: out of memory\n");
    loaded = true;
    active = 1;
}

// Replaces the whole set from the game values: one collection per record, with one entry per
// attachment point. An error leaves the collections already listed in place, and the next rebuild
// or release deletes them.
QEerrno AttachmentHelperSystem::rebuildCollections()
{
    if (collections == nullptr)
        return QE_OK;
    releaseCollections();
    GameValueCollection all("attachment", "attachment_collection");
    const int count = all.getCount();
    for (int i = 0; i < count; ++i) {
        GameValueCollection record = all.getRecord(i);
        AttachmentCollection* collection = qeNewFromPool<AttachmentCollection>(taken[0], *taken[0]);
        // The collection joins the list before it is filled, so from here on releaseCollections
        // will free it, even if a later step fails.
        if (collection == nullptr || collections->pushBack(collection) != QE_OK) {
            qeDeleteFromPool(taken[0], collection);
            return qeSetErrno(QE_ENOMEM);
        }
        const char* name = record.getMetadataName();
        // The name is copied into the collection's own fixed buffer and cut when too long.
        copyName(collection->name, sizeof(collection->name), name);
        GameValueCollection points = record.getSubCollection("attachment_point");
        const int pointCount = points.getCount();
        // Reserving the full count first means the pushes in the loop need no further memory. A
        // record without points skips both.
        if (pointCount > 0 && collection->points.reserve(uint32_t(pointCount)) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
        for (int j = 0; j < pointCount; ++j) {
            GameValueCollection point = points.getRecord(j);
            const GameValue* type = point.findValue("at_type");
            AttachmentPointRecord entry;
            entry.name = point.findValue("_metadata_");
            entry.offset = point.findValue("at_offset");
            entry.boneName = point.findValue("at_bonename");
            // The type text is turned into a kind once, here. A point without "at_type" still gets
            // an entry.
            entry.kind = attachmentPointKindFromText(type != nullptr ? type->asText() : "");
            collection->points.pushBack(entry);
        }
    }
    return QE_OK;
}

uint32_t AttachmentHelperSystem::getCollectionCount() const
{
    return collections != nullptr ? collections->size() : 0;
}

const AttachmentCollection* AttachmentHelperSystem::getCollection(uint32_t index) const
{
    // An index past the end gives null, as does any index before the lists exist, because the
    // count is then 0.
    return index < getCollectionCount() ? (*collections)[index] : nullptr;
}

const AttachmentCollection* AttachmentHelperSystem::findCollection(const char* name) const
{
    // Compares names exactly, case included, and returns the first match when two collections
    // share a name. A null name never enters the loop.
    for (uint32_t i = 0; name != nullptr && i < getCollectionCount(); ++i)
        if (std::strcmp((*collections)[i]->name, name) == 0)
            return (*collections)[i];
    return nullptr;
}

// Refreshes the helpers' offsets first and then lets the auto-attachers work. The size is read
// again on each pass, so a list that shrinks during the walk is not read past its end.
QEerrno AttachmentHelperSystem::update(float)
{
    for (uint32_t i = 0; helpers != nullptr && i < helpers->size(); ++i)
        (*helpers)[i]->refreshOffsets();
    for (uint32_t i = 0; autoAttachers != nullptr && i < autoAttachers->size(); ++i)
        (*autoAttachers)[i]->attachAvailable();
    return QE_OK;
}

QEerrno AttachmentHelperSystem::shutdown()
{
    // Each owner is cleared only if it is this system, so another system that registered later
    // keeps its factories.
    if (s_helperFactory.owner == this)
        s_helperFactory.owner = nullptr;
    if (s_autoAttacherFactory.owner == this)
        s_autoAttacherFactory.owner = nullptr;
    releaseLists();
    return QE_OK;
}

QEerrno AttachmentHelperSystem::addHelper(AttachmentHelperComponent* helper)
{
    // Before initialise or after shutdown there is no list, so the join fails and the factory
    // drops the component.
    if (helpers == nullptr)
        return QE_EFAULT;
    return helpers->pushBack(helper) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

void AttachmentHelperSystem::removeHelper(AttachmentHelperComponent* helper)
{
    // The null check matters for components destroyed after the lists were released.
    if (helpers != nullptr)
        helpers->removeValue(helper);
}

QEerrno AttachmentHelperSystem::addAutoAttacher(AutoAttacher* attacher)
{
    if (autoAttachers == nullptr)
        return QE_EFAULT;
    return autoAttachers->pushBack(attacher) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

void AttachmentHelperSystem::removeAutoAttacher(AutoAttacher* attacher)
{
    if (autoAttachers != nullptr)
        autoAttachers->removeValue(attacher);
}

QeAttachmentSystem* AttachmentHelperSystem::getAttachmentSystem() const
{
    // An override takes precedence over the game module's attachment system.
    if (attachmentOverride != nullptr)
        return attachmentOverride;
    QeModule* module = owner != nullptr ? owner->getAttachSystem() : nullptr;
    // The cast is unchecked: the owner's getAttachSystem must return a QeAttachmentSystemModule or
    // null.
    return module != nullptr ? static_cast<QeAttachmentSystemModule*>(module)->getSystem() : nullptr;
}

QeWorldObjectComponent* AttachmentHelperSystem::findWorldObject(const uint8_t id[16]) const
{
    // A lookup function replaces the module search entirely and receives the id as it came, null
    // included.
    if (objectLookup != nullptr)
        return objectLookup(lookupContext, id);
    QeModule* module = owner != nullptr ? owner->getWorldObjects() : nullptr;
    QeWorldObjectRecord* record =
        module != nullptr && id != nullptr ? static_cast<QeWorldObjectModule*>(module)->findObjectById(id) : nullptr;
    // The root goes through a checked cast, unlike the module above.
    return record != nullptr ? qeSafeCast<QeWorldObjectComponent>(record->root) : nullptr;
}

} // namespace game
