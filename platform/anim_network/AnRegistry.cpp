// The registry of located bundle objects by id (ids are unique across types), with reference
// counts, and the locate functions by type. Storage comes from the hooks and grows by doubling.
#include "platform/anim_network/AnRuntime.h"

namespace an {

namespace {

// Keeps two process-wide tables: a growing array of registered objects in registration order, and
// a fixed array of locate functions by type. anLocateObject only produces a located object;
// anRegistryAdd then makes it findable by id, and from there the registry frees it through its
// type's unlocate function. Reference counts are bookkeeping for callers and free nothing by
// themselves. The hooks must be installed before objects or functions are added.
struct Entry {
    uint32_t type;
    uint32_t id;
    uint32_t refs;
    void* object;
};

struct LocateSlot {
    uint32_t type;
    AnLocateFunctions functions;
};

constexpr uint32_t kMaxTypes = 32;

Entry* entries = nullptr;
uint32_t entryCount = 0;
uint32_t entryCapacity = 0;
LocateSlot locateSlots[kMaxTypes];
uint32_t locateCount = 0;

// Linear search. The pointer holds only until the next add or remove, which may move the array or
// shift its entries.
Entry* findEntry(uint32_t id)
{
    for (uint32_t i = 0; i < entryCount; ++i) {
        if (entries[i].id == id)
            return &entries[i];
    }
    return nullptr;
}

} // namespace

void anRegistryReset()
{
    // Unlocate in reverse order of registration: a network refers to the rig registered before it.
    for (uint32_t i = entryCount; i-- > 0;) {
        if (const AnLocateFunctions* f = anFindLocateFunctions(entries[i].type))
            f->unlocate(entries[i].object);
    }
    anFree(entries);
    entries = nullptr;
    entryCount = entryCapacity = 0;
    // Cleared only after the loop above, which still looks up each type's unlocate function.
    locateCount = 0;
    // True for both anInitialise and anShutdown, which call this while the hooks are installed.
    if (anIsInitialised()) {
        anRegisterLocateFunctions(kTypeRig, AnLocateFunctions{anRigLocate, anRigUnlocate});
        anRegisterLocateFunctions(kTypeNetworkDef, AnLocateFunctions{anNetworkLocate, anNetworkUnlocate});
    }
}

AnResult anRegisterLocateFunctions(uint32_t type, const AnLocateFunctions& functions)
{
    if (!anIsInitialised() || functions.locate == nullptr || functions.unlocate == nullptr)
        return kErrorState;
    for (uint32_t i = 0; i < locateCount; ++i) {
        // A second registration for a type replaces the first in place, so it succeeds even when
        // all slots are taken.
        if (locateSlots[i].type == type) {
            locateSlots[i].functions = functions;
            return kOk;
        }
    }
    if (locateCount == kMaxTypes)
        return kErrorMemory;
    locateSlots[locateCount++] = LocateSlot{type, functions};
    return kOk;
}

const AnLocateFunctions* anFindLocateFunctions(uint32_t type)
{
    for (uint32_t i = 0; i < locateCount; ++i) {
        if (locateSlots[i].type == type)
            return &locateSlots[i].functions;
    }
    return nullptr;
}

AnResult anLocateObject(uint32_t type, const void* bytes, size_t size, void** outObject)
{
    *outObject = nullptr;
    const AnLocateFunctions* f = anFindLocateFunctions(type);
    if (f == nullptr)
        return kErrorNotFound;
    return f->locate(bytes, size, outObject);
}

AnResult anRegistryAdd(uint32_t type, uint32_t id, void* object)
{
    // On any failure the object is not taken over, and the caller still has to free it.
    if (!anIsInitialised() || object == nullptr || findEntry(id) != nullptr)
        return kErrorState;
    if (entryCount == entryCapacity) {
        // Capacity goes 16, 32, 64 and so on. The old array is freed only after the copy, so a
        // failed allocation leaves the registry intact.
        uint32_t capacity = entryCapacity == 0 ? 16 : entryCapacity * 2;
        Entry* grown = static_cast<Entry*>(anAlloc(sizeof(Entry) * capacity, 16));
        if (grown == nullptr)
            return kErrorMemory;
        if (entryCount != 0)
            anCopy(grown, entries, sizeof(Entry) * entryCount);
        anFree(entries);
        entries = grown;
        entryCapacity = capacity;
    }
    entries[entryCount++] = Entry{type, id, 0, object};
    return kOk;
}

void* anRegistryFind(uint32_t type, uint32_t id)
{
    Entry* e = findEntry(id);
    return e != nullptr && e->type == type ? e->object : nullptr;
}

void* anRegistryFindId(uint32_t id, uint32_t* outType)
{
    Entry* e = findEntry(id);
    if (e == nullptr)
        return nullptr;
    if (outType != nullptr)
        *outType = e->type;
    return e->object;
}

uint32_t anRegistryAddRef(uint32_t id)
{
    Entry* e = findEntry(id);
    return e != nullptr ? ++e->refs : 0;
}

uint32_t anRegistryRelease(uint32_t id)
{
    Entry* e = findEntry(id);
    if (e == nullptr || e->refs == 0)
        return 0;
    // Reaching 0 leaves the object registered; anRegistryRemove is what frees it.
    return --e->refs;
}

void anRegistryRemove(uint32_t id)
{
    Entry* e = findEntry(id);
    if (e == nullptr)
        return;
    // Has to come before the shift below overwrites *e. The reference count is not consulted, and
    // an object whose type has no functions is just dropped from the table.
    if (const AnLocateFunctions* f = anFindLocateFunctions(e->type))
        f->unlocate(e->object);
    // Keep registration order: a later object may refer to an earlier one.
    uint32_t index = uint32_t(e - entries);
    // Removing index 1 of 4 moves the last two entries down one place; source and target overlap,
    // hence anMove.
    if (index + 1 < entryCount)
        anMove(e, e + 1, sizeof(Entry) * (entryCount - index - 1));
    // An empty registry holds no memory, so a released network leaves nothing behind.
    if (--entryCount == 0) {
        anFree(entries);
        entries = nullptr;
        entryCapacity = 0;
    }
}

uint32_t anRegistryCount()
{
    return entryCount;
}

} // namespace an
