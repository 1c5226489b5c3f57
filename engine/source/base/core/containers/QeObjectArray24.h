// Objects of one class built together in one pool block and destroyed together. Each object is
// constructed on cleared memory, so fields its constructor leaves alone read as 0.
#pragma once
#include "base/core/QeAssert.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>
#include <new>

namespace qevo {

template <class T>
class QeObjectArray24 {
public:
    explicit QeObjectArray24(QeIAllocPool& owner) : pool(&owner), objects(nullptr), count(0) {}
    QeObjectArray24(const QeObjectArray24&) = delete;
    QeObjectArray24& operator=(const QeObjectArray24&) = delete;
    ~QeObjectArray24() { destroy(); }

    // n default-constructed objects in one block. 12 when the pool refuses (nothing built);
    // 17 when the array already holds objects. n = 0 builds nothing.
    QEerrno create(uint32_t n)
    {
        if (objects != nullptr)
            return qeSetErrno(QE_EEXIST);
        if (n == 0)
            return QE_OK;
        const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T);
        if (bytes > 0xFFFFFFFFu)
            return qeSetErrno(QE_ENOMEM);
        void* block = pool->allocate(static_cast<uint32_t>(bytes), alignof(T) < 8 ? 8 : alignof(T));
        if (block == nullptr)
            return qeSetErrno(QE_ENOMEM);
        memset(block, 0, static_cast<size_t>(bytes));
        objects = static_cast<T*>(block);
        for (uint32_t i = 0; i < n; ++i)
            new (objects + i) T;
        count = n;
        return QE_OK;
    }
    // Runs each object's destructor in order, then frees the block.
    void destroy()
    {
        if (objects == nullptr)
            return;
        for (uint32_t i = 0; i < count; ++i)
            objects[i].~T();
        pool->deallocate(objects);
        objects = nullptr;
        count = 0;
    }
    uint32_t size() const { return count; }
    T& operator[](uint32_t index)
    {
        QE_ASSERT(index < count);
        return objects[index];
    }
    T* begin() { return objects; }
    T* end() { return objects + count; }

private:
    QeIAllocPool* pool;
    T* objects;
    uint32_t count;
};

} // namespace qevo
