/*
 * Builds both kinds of anim component in place in pool memory. One factory class serves them:
 * size, alignment and a pointer to a templated construct function are given per type, so create()
 * needs no knowledge of the concrete class. The player list and module are read at each create(),
 * so a component gets whatever is set at that moment.
 */
#include "engine/systems/animation/components/QeAnimComponentFactory.h"

#include "engine/systems/animation/components/QeAnimComponent.h"
#include "engine/systems/animation/components/QeMultiAnimComponent.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <new>

namespace qevo {

QeAnimComponentFactory::QeAnimComponentFactory(const char* typeShortName, uint32_t bytes, uint32_t align,
                                               Construct make)
    : QeComponentFactory(typeShortName), size(bytes), alignment(align), construct(make)
{
}

QeGameComponent* QeAnimComponentFactory::create()
{
    void* block = allocateBlock(size, alignment);
    return block != nullptr ? construct(block, *pool, players, module) : nullptr;
}

QEerrno QeAnimComponentFactory::destroy(QeGameComponent* component)
{
    // The memory belongs to the pool, so the virtual destructor is called by hand and the block
    // goes back only afterwards.
    component->~QeGameComponent();
    return freeBlock(component);
}

template <class T>
static QeGameComponent* constructComponent(void* place, QeIAllocPool& pool, QeAnimPlayerList* players,
                                           QeAnimModule* module)
{
    return new (place) T(pool, players, module);
}

QeAnimComponentFactory& qeAnimComponentFactory()
{
    static QeAnimComponentFactory factory("Anim", sizeof(QeAnimComponent), alignof(QeAnimComponent),
                                          &constructComponent<QeAnimComponent>);
    return factory;
}

QeAnimComponentFactory& qeMultiAnimComponentFactory()
{
    static QeAnimComponentFactory factory("MultiAnim", sizeof(QeMultiAnimComponent), alignof(QeMultiAnimComponent),
                                          &constructComponent<QeMultiAnimComponent>);
    return factory;
}

} // namespace qevo
