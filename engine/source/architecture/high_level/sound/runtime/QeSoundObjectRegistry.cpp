// The object registry.
#include "architecture/high_level/sound/runtime/QeSoundObjectRegistry.h"

#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"
#include "architecture/high_level/sound/runtime/QeSoundObject.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

// Keeps, for each description id, an array of the objects added under that id, so that find can
// return them all at once. Entries are searched linearly. The registry owns the arrays but not the
// objects, so an object has to be removed before it is destroyed. An array that empties stays for
// the next add until compact frees it.
QeSoundObjectRegistryLocal::QeSoundObjectRegistryLocal(QeIAllocPool& storage) : pool(&storage), entries(storage) {}

QeSoundObjectRegistryLocal::~QeSoundObjectRegistryLocal()
{
    for (QeSoundRegistryEntry& entry : entries)
        qeDeleteFromPool(pool, entry.objects);
}

QeSoundRegistryEntry* QeSoundObjectRegistryLocal::entryOf(uint32_t objectId)
{
    for (QeSoundRegistryEntry& entry : entries)
        if (entry.objectId == objectId)
            return &entry;
    return nullptr;
}

QEerrno QeSoundObjectRegistryLocal::add(QeSoundObject& object)
{
    const uint32_t id = object.description->id;
    QeSoundRegistryEntry* entry = entryOf(id);
    if (entry == nullptr) {
        // Checked before the array is allocated, so a refusal has nothing to free.
        if (qeSoundRoomForOne(entries) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
        QeArray<QeSoundObject*>* objects = qeNewFromPool<QeArray<QeSoundObject*>>(pool, *pool);
        if (objects == nullptr)
            return qeSetErrno(QE_ENOMEM);
        entries.pushBack(QeSoundRegistryEntry{id, objects});
        entry = &entries.back();
    }
    return entry->objects->pushBack(&object);
}

void QeSoundObjectRegistryLocal::remove(QeSoundObject& object)
{
    // Looks under the current description's id, so an object must not be bound to another
    // description between add and remove.
    QeSoundRegistryEntry* entry = entryOf(object.description->id);
    if (entry == nullptr)
        return;
    const int32_t index = entry->objects->find(&object);
    if (index >= 0)
        entry->objects->eraseAtUnordered(uint32_t(index));
}

QeSoundObject* const* QeSoundObjectRegistryLocal::find(uint32_t objectId, uint32_t* count)
{
    QeSoundRegistryEntry* entry = entryOf(objectId);
    *count = entry != nullptr ? entry->objects->size() : 0;
    // The pointer leads into the live array: a later add, remove or compact can make it stale.
    return entry != nullptr ? entry->objects->begin() : nullptr;
}

void QeSoundObjectRegistryLocal::compact()
{
    // Runs backwards so that an erase does not make the loop skip an entry.
    for (uint32_t i = entries.size(); i-- > 0;) {
        if (entries[i].objects->isEmpty()) {
            qeDeleteFromPool(pool, entries[i].objects);
            entries.eraseAtUnordered(i);
        }
    }
}

QeSoundManager* qeSoundMakeObjectRegistry(const QeSoundManagerMakeArgs& args)
{
    return qeNewFromPool<QeSoundObjectRegistryLocal>(args.general, *args.instances);
}

} // namespace qevo
