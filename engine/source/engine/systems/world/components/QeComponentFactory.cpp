// Factory records and the list they are registered on.
#include "engine/systems/world/components/QeComponentFactory.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"

#include <cstring>

namespace qevo {

// Links one record per component type into a singly linked list and gives each record the pool its
// components are made from. Registration through add comes first: until then a record has no pool,
// so allocateBlock yields null and a factory's create has no memory to build in. Lookups walk from
// the head by name or by type record, and a component's release uses findByType to reach the
// factory that destroys it.
QeComponentFactory::QeComponentFactory(const char* typeShortName) : pool(nullptr), typeName{}, next(nullptr)
{
    typeName.set(typeShortName);
}

QeComponentFactory::~QeComponentFactory() {}

void* QeComponentFactory::allocateBlock(uint32_t size, uint32_t alignment)
{
    return pool != nullptr ? pool->allocate(size, alignment) : nullptr;
}

void QeComponentFactory::releaseChildren(QeGameComponent* component)
{
    // Must run before the component's destructor, because the cast needs a live object. A plain
    // component fails the cast and is left alone.
    QeGameComponentHierarchy* hierarchy = qeSafeCast<QeGameComponentHierarchy>(component);
    if (hierarchy != nullptr && pool != nullptr)
        hierarchy->freeChildren(*pool);
}

QEerrno QeComponentFactory::freeBlock(void* block)
{
    return pool != nullptr ? pool->deallocate(block) : QE_OK;
}

QEerrno QeComponentFactoryList::add(QeComponentFactory& factory, QeIAllocPool& pool)
{
    // Stored before the duplicate check, so registering a linked record again still switches it to
    // the new pool.
    factory.pool = &pool;
    // A record linked twice would loop the list on itself; a second start-up finds it linked.
    for (const QeComponentFactory* f = head; f != nullptr; f = f->next) {
        if (f == &factory)
            return QE_OK;
    }
    factory.next = head;
    head = &factory;
    return QE_OK;
}

QeComponentFactory* QeComponentFactoryList::find(const QeValueName& typeName) const
{
    for (QeComponentFactory* f = head; f != nullptr; f = f->next) {
        if (f->typeName == typeName)
            return f;
    }
    return nullptr;
}

QeComponentFactory* QeComponentFactoryList::find(const char* typeName) const
{
    QeValueName name;
    name.set(typeName);
    return find(name);
}

QeComponentFactory* QeComponentFactoryList::findByType(const QeObjectTypeInfo* type) const
{
    // Exact type records are compared first. A factory that leaves madeType null, as
    // QeNetComponentFactory does, can only be reached through the short name below.
    for (QeComponentFactory* factory = head; factory != nullptr; factory = factory->next)
        if (factory->madeType != nullptr && factory->madeType == type)
            return factory;
    // All 16 bytes of the record's zero-filled short name.
    QeValueName name;
    memcpy(name.words, type->shortName, sizeof(name.words));
    return find(name);
}

QEerrno QeComponentFactoryList::releaseComponent(QeGameComponent& component)
{
    // A successful release normally ends in the factory's destroy, so the reference must not be
    // used after this call.
    QEerrno err = component.release(*this);
    if (err != 0)
        qeSetErrno(err);
    return err;
}

} // namespace qevo
