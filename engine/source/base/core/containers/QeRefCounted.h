// Objects shared through counted pointers. The 32-bit count follows the table of virtual
// operations; it changes with interlocked operations, and the release that brings it to 0
// deletes the object through its virtual destructor (a class living in a pool gives itself a
// class operator delete that frees into that pool).
#pragma once
#include <atomic>
#include <cstdint>

namespace qevo {

class QeCriticalSection;

class QeRefCounted {
public:
    QeRefCounted() : refCount(0) {}
    QeRefCounted(const QeRefCounted&) = delete;
    QeRefCounted& operator=(const QeRefCounted&) = delete;

    void addRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; at 0 the object is deleted.
    void releaseRef();
    uint32_t getRefCount() const { return refCount.load(std::memory_order_acquire); }

protected:
    virtual ~QeRefCounted();

private:
    std::atomic<uint32_t> refCount;
};

// The one process-wide section of the locked releases. Code that hands out references to
// objects found in a shared table takes it around the look-up and the addRef, so a release to
// 0 (and the destructor that unlinks the object) cannot interleave.
QeCriticalSection& qeRefLock();
// releaseRef inside qeRefLock(); null does nothing.
void qeReleaseRefLocked(QeRefCounted* object);

// Drops the reference held by each non-null pointer of [first, last). The pointers are left as
// they are; the caller shortens its array afterwards.
template <class T>
void qeReleaseRefRange(T* const* first, T* const* last)
{
    for (; first != last; ++first)
        if (*first != nullptr)
            static_cast<QeRefCounted*>(*first)->releaseRef();
}

// As qeReleaseRefRange, with each decrement (and a deletion it causes) inside qeRefLock().
template <class T>
void qeReleaseRefRangeLocked(T* const* first, T* const* last)
{
    for (; first != last; ++first)
        qeReleaseRefLocked(*first);
}

// A pointer that holds one reference: copying takes one, destruction drops one. Arrays of
// these are arrays of pointers whose copies and removals keep the counts right.
template <class T>
class QeCountedPtr {
public:
    QeCountedPtr() : object(nullptr) {}
    explicit QeCountedPtr(T* p) : object(p) { take(); }
    QeCountedPtr(const QeCountedPtr& other) : object(other.object) { take(); }
    QeCountedPtr(QeCountedPtr&& other) : object(other.object) { other.object = nullptr; }
    ~QeCountedPtr() { drop(); }
    QeCountedPtr& operator=(const QeCountedPtr& other)
    {
        T* old = object;
        object = other.object;
        take(); // before the drop: other may hold the last reference through this one
        if (old != nullptr)
            static_cast<QeRefCounted*>(old)->releaseRef();
        return *this;
    }
    QeCountedPtr& operator=(QeCountedPtr&& other)
    {
        if (this != &other) {
            drop();
            object = other.object;
            other.object = nullptr;
        }
        return *this;
    }
    void reset()
    {
        drop();
        object = nullptr;
    }
    T* get() const { return object; }
    T* operator->() const { return object; }
    bool operator==(const QeCountedPtr& other) const { return object == other.object; }

private:
    void take()
    {
        if (object != nullptr)
            static_cast<QeRefCounted*>(object)->addRef();
    }
    void drop()
    {
        if (object != nullptr)
            static_cast<QeRefCounted*>(object)->releaseRef();
    }
    T* object;
};

} // namespace qevo
