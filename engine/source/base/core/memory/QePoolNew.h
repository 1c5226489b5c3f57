// Typed construction of single objects in a pool: what new and delete are to the heap, with
// the pool named at each call so the owner frees through the pool it allocated from.
#pragma once
#include "base/core/memory/QeAllocPool.h"

#include <new>

namespace qevo {

// Constructs a T in `pool`, aligned to at least 8 bytes; null when the pool refuses (the pool
// reports the failure). The object goes back through qeDeleteFromPool with the same pool.
template <class T, class... Args>
T* qeNewFromPool(QeIAllocPool* pool, Args&&... args)
{
    void* memory = pool->allocate(sizeof(T), alignof(T) < 8 ? 8 : alignof(T));
    return memory != nullptr ? new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}

// Destroys `object` and gives its memory back to `pool`: the pool's answer, 0 for a null object.
// With a null pool (an owner whose pool lookup found none) the object is still destroyed and its
// memory stays with whatever pool it came from (0).
template <class T>
QEerrno qeDeleteFromPool(QeIAllocPool* pool, T* object)
{
    if (object == nullptr)
        return QE_OK;
    object->~T();
    return pool != nullptr ? pool->deallocate(object) : QE_OK;
}

// qeDeleteFromPool for an owner's pointer, which is left null so a second tear-down is harmless.
template <class T>
void qeDeleteFromPoolAndNull(QeIAllocPool* pool, T*& object)
{
    qeDeleteFromPool(pool, object);
    object = nullptr;
}

} // namespace qevo
