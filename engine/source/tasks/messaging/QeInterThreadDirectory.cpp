// The inter-thread directory and named objects. A name's id is the address of its interned
// copy, so equal names give equal ids; the first object registered under a name keeps it.
#include "tasks/messaging/QeInterThreadDirectory.h"

#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "tasks/messaging/QeNameTable.h"

namespace qevo {

namespace {

// Maps names to live objects for the whole process, in two steps: the name finds its interned
// copy, and the address of that copy is the id that finds the object. Named objects register in
// their constructor and unregister in their destructor, while references raise and drop a count on
// the object. One lock guards both maps, and initialise must run before objects are constructed,
// since registering without a table yields id 0.
struct Table {
    explicit Table(QeIAllocPool& pool) : names(pool), objects(pool, 8, 0xFFFF, 4.0f, false) {}
    QeNameTable<char*> names;                    // interned copies, keyed by their characters
    QeHashMap<uint64_t, QeNamedObject*> objects; // id -> object

    QeNamedObject* objectOf(uint64_t id)
    {
        // The map hands back a pointer to its stored value, so an unknown id shows as a null
        // pointer here and not as a null object.
        QeNamedObject** object = objects.findValue(id);
        return object != nullptr ? *object : nullptr;
    }
};

struct Directory {
    QeCriticalSection lock;
    Table* table = nullptr;
    QeIAllocPool* genericPool = nullptr;
    QeIAllocPool* storagePool = nullptr;
};

// Constructed on first use, destroyed at process exit.
Directory& directory()
{
    // A function-local static is initialised once even when threads race for it, and is ready for
    // objects constructed before main.
    static Directory instance;
    return instance;
}

// Holds the directory lock for a scope, so the many early returns below cannot leave it locked.
class Locked {
public:
    explicit Locked(Directory& d) : dir(d) { dir.lock.lock(); }
    ~Locked() { dir.lock.unlock(); }

private:
    Directory& dir;
};

// The caller must hold the directory lock. Characters are compared only in the first step; the
// second uses the address of the interned copy.
QeNamedObject* lookupNameLocked(Directory& d, const char* name)
{
    if (d.table == nullptr || name == nullptr)
        return nullptr;
    auto interned = d.table->names.find(name);
    if (interned == nullptr)
        return nullptr;
    return d.table->objectOf(reinterpret_cast<uint64_t>(interned->value));
}

QeNamedObject* lookupIdLocked(Directory& d, uintptr_t id)
{
    // Id 0 is what a failed registration returns, so it never names an object.
    if (d.table == nullptr || id == 0)
        return nullptr;
    return d.table->objectOf(static_cast<uint64_t>(id));
}

} // namespace

void QeInterThreadDirectory::initialise(QeIAllocPool* genericPool, QeIAllocPool* storagePool)
{
    // Without both pools there is no table; lookups then find nothing and registrations fail.
    if (genericPool == nullptr || storagePool == nullptr)
        return;
    Directory& d = directory();
    Locked guard(d);
    d.genericPool = genericPool;
    d.storagePool = storagePool;
    if (d.table == nullptr)
        d.table = qeNewFromPool<Table>(genericPool, *genericPool);
}

void QeInterThreadDirectory::shutdown()
{
    Directory& d = directory();
    Locked guard(d);
    if (d.table == nullptr)
        return;
    // Names still interned belong to objects that outlived the directory: give them back.
    d.table->names.forEach([&d](QeNameTable<char*>::Entry& e) { d.storagePool->deallocate(e.value); });
    // The strings were given back first because the table holds only pointers to them. Objects
    // destroyed after this find a null table and return without touching the pools.
    qeDeleteFromPool(d.genericPool, d.table);
    d.table = nullptr;
}

bool QeInterThreadDirectory::isInitialised()
{
    Directory& d = directory();
    Locked guard(d);
    return d.table != nullptr;
}

uintptr_t QeInterThreadDirectory::registerObject(const char* name, QeNamedObject* object)
{
    if (name == nullptr)
        return 0;
    Directory& d = directory();
    Locked guard(d);
    if (d.table == nullptr)
        return 0;
    char* copy;
    auto interned = d.table->names.find(name);
    if (interned != nullptr) {
        copy = interned->value;
    } else {
        const uint32_t length = qeStringLength(name);
        copy = static_cast<char*>(d.storagePool->allocate(length + 1, 1));
        if (copy == nullptr)
            return 0;
        qeStringCopy(copy, name, length + 1);
        // The copy serves as both key and value, so the characters the table compares live as long
        // as the entry. If the insert fails nothing refers to the copy and it goes back at once.
        if (d.table->names.insert(copy, copy) != QE_OK) {
            d.storagePool->deallocate(copy);
            return 0;
        }
    }
    const uint64_t id = reinterpret_cast<uint64_t>(copy);
    // A second object under a taken name gets the same id, but lookups go on finding the first:
    // with A and then B registered as "x", both hold one id and it resolves to A.
    if (!d.table->objects.contains(id))
        d.table->objects.insert(id, object);
    return static_cast<uintptr_t>(id);
}

// Removes the object's entry and its interned name together. An object that came second under its
// name is not in the map, so the walk ends without a match and the holder's entry stays.
void QeInterThreadDirectory::unregisterObject(QeNamedObject* object)
{
    Directory& d = directory();
    Locked guard(d);
    if (d.table == nullptr)
        return;
    // A linear walk: the map is keyed by id, the object is what is known here.
    auto& objects = d.table->objects;
    for (auto node = objects.first(); node != objects.end(); node = objects.next(node)) {
        if (node->value.value != object)
            continue;
        // Read before the erase, which ends the node's life; the id is turned back into the
        // address of the interned copy.
        const char* copy = reinterpret_cast<const char*>(node->value.key);
        objects.erase(node);
        auto interned = d.table->names.find(copy);
        if (interned != nullptr) {
            char* stored = interned->value;
            // Erasing by name still reads the characters of the copy, so the string is freed only
            // afterwards.
            d.table->names.erase(copy);
            d.storagePool->deallocate(stored);
        }
        return;
    }
}

QeNamedObject* QeInterThreadDirectory::lookupName(const char* name)
{
    Directory& d = directory();
    Locked guard(d);
    return lookupNameLocked(d, name);
}

QeNamedObject* QeInterThreadDirectory::lookupId(uintptr_t id)
{
    Directory& d = directory();
    Locked guard(d);
    return lookupIdLocked(d, id);
}

QeRef QeInterThreadDirectory::lookup(const char* name)
{
    QeNamedObject* object = lookupName(name);
    // The count is raised before the reference is built around the pointer; an unknown name gives
    // an empty reference.
    if (object != nullptr)
        object->addRef();
    return QeRef(object);
}

QeRef QeInterThreadDirectory::lookupIdRef(uintptr_t id)
{
    QeNamedObject* object = lookupId(id);
    if (object != nullptr)
        object->addRef();
    return QeRef(object);
}

// ---- named objects and references ----

QeNamedObject::QeNamedObject(const char* name) : id(0), refCount(0)
{
    id = QeInterThreadDirectory::registerObject(name, this);
}

QeNamedObject::~QeNamedObject()
{
    QeInterThreadDirectory::unregisterObject(this);
}

void QeNamedObject::addRef()
{
    lock.lock();
    ++refCount;
    lock.unlock();
}

// Only counts down: reaching zero destroys nothing, so the object's lifetime stays with its owner.
void QeNamedObject::release()
{
    lock.lock();
    --refCount;
    lock.unlock();
}

uint32_t QeNamedObject::getRefCount()
{
    lock.lock();
    const uint32_t n = refCount;
    lock.unlock();
    return n;
}

QeRef::QeRef(const QeRef& other) : object(other.object)
{
    if (object != nullptr)
        object->addRef();
}

QeRef& QeRef::operator=(const QeRef& other)
{
    // Assigning a reference to the same object skips both calls and leaves the count as it was.
    if (other.object != object) {
        QeNamedObject* old = object;
        object = other.object;
        if (old != nullptr)
            old->release();
        if (object != nullptr)
            object->addRef();
    }
    return *this;
}

void QeRef::release()
{
    if (object != nullptr)
        object->release();
    // Cleared so that a second release does not drop the count again.
    object = nullptr;
}

} // namespace qevo
