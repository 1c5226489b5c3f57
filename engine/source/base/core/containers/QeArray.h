// Growable array over a memory pool, with a maximum: a full array is error 12, never growth
// past its bound. Growth is by half (1, 2, 3, 4, 6, 9, 13 ...). A thin typed shell over
// QeArrayCore, which is compiled once; plain element types move as bytes, others are moved
// element by element through a small table of operations.
// Invariants: count <= capacity; capacity 0 exactly when there is no storage.
#pragma once
#include "base/core/QeAssert.h"
#include "base/core/QeErrno.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace qevo {

class QeIAllocPool;
template <class T>
struct QeArrayWithOwner;

// Moving and destroying elements that are not plain bytes; null for plain element types.
struct QeElementOps {
    void (*relocate)(void* dst, void* src, uint32_t n); // move-construct n into raw dst, destroy src
    void (*destroy)(void* first, uint32_t n);
};

template <class T>
struct QeElementOpsOf {
    static void relocate(void* dst, void* src, uint32_t n)
    {
        T* d = static_cast<T*>(dst);
        T* s = static_cast<T*>(src);
        for (uint32_t i = 0; i < n; ++i) {
            new (d + i) T(std::move(s[i]));
            s[i].~T();
        }
    }
    static void destroy(void* first, uint32_t n)
    {
        T* p = static_cast<T*>(first);
        for (uint32_t i = 0; i < n; ++i)
            p[i].~T();
    }
    static const QeElementOps* get()
    {
        if constexpr (std::is_trivially_copyable_v<T>) {
            return nullptr;
        } else {
            static const QeElementOps ops = {&relocate, &destroy};
            return &ops;
        }
    }
};

constexpr uint32_t QE_NO_MAXIMUM = 0xFFFFFFFFu;

class QeArrayCore {
public:
    uint32_t size() const { return count; }
    bool isEmpty() const { return count == 0; }
    uint32_t getCapacity() const { return capacity; }
    uint32_t getMaximum() const { return maxCount; }
    uint32_t getAlignment() const { return alignment; }
    // Alignment of the storage block taken from the pool (a power of two); applies to the next block.
    void setAlignment(uint32_t bytes) { alignment = bytes; }
    QeIAllocPool& getPool() const { return *pool; }

protected:
    QeArrayCore(QeIAllocPool* owner, uint32_t align)
        : pool(owner), data(nullptr), count(0), capacity(0), maxCount(QE_NO_MAXIMUM), alignment(align)
    {
    }

    // Reallocates to exactly n elements (a smaller n drops the tail and shrinks in place) and
    // stores the maximum. 12 when the pool cannot supply the block; nothing changes then.
    QEerrno setCapacityCore(uint32_t n, uint32_t maximum, uint32_t width, const QeElementOps* ops);
    // Capacity at least capacity + extra by the growth rule; 12 past the maximum.
    QEerrno growCore(uint32_t extra, uint32_t width, const QeElementOps* ops);
    // Opens a hole of one element at index (count grows); the caller constructs into it.
    void openHole(uint32_t index, uint32_t width, const QeElementOps* ops);
    // Closes the hole at index after its element was destroyed (count shrinks).
    void closeHole(uint32_t index, uint32_t width, const QeElementOps* ops);
    void takeFrom(QeArrayCore& other);
    void swapCore(QeArrayCore& other);

    QeIAllocPool* pool; // source of the storage; not owned, must outlive the array
    void* data;         // first element; null while there is no storage
    uint32_t count;
    uint32_t capacity;
    uint32_t maxCount;  // QE_NO_MAXIMUM: no bound
    uint32_t alignment; // of the storage block
};

template <class T>
class QeArray : public QeArrayCore {
public:
    // Empty, no maximum; storage aligned for T (at least 4).
    explicit QeArray(QeIAllocPool& owner) : QeArrayCore(&owner, alignof(T) > 4 ? alignof(T) : 4) {}
    // Same pool, alignment, capacity and maximum as the source; a failed allocation leaves the
    // copy empty with the error recorded.
    QeArray(const QeArray& source) : QeArrayCore(source.pool, source.alignment)
    {
        if (setCapacity(source.capacity, source.maxCount) == QE_OK)
            copyIn(source);
    }
    QeArray(QeArray&& source) : QeArrayCore(source.pool, source.alignment) { takeFrom(source); }
    QeArray& operator=(const QeArray&) = delete; // use assign: it can fail
    ~QeArray() { setCapacity(0, maxCount); }

    // Builds the record {owner word = pool, empty array on that pool} in `place`.
    static QeArrayWithOwner<T>* constructWithOwner(void* place, QeIAllocPool& owner);

    // Exchanges storage, counts and maxima with another array (pools must be the same).
    void swap(QeArray& other) { swapCore(other); }

    // Copies the source's elements (capacity grows to fit, the maximum is kept); 12 on failure.
    QEerrno assign(const QeArray& source)
    {
        if (&source == this)
            return QE_OK;
        clear();
        if (capacity < source.count) {
            QEerrno err = setCapacity(source.count, maxCount);
            if (err != QE_OK)
                return err;
        }
        copyIn(source);
        return QE_OK;
    }

    QEerrno setCapacity(uint32_t n, uint32_t maximum) { return setCapacityCore(n, maximum, sizeof(T), ops()); }
    // Capacity at least n (n may exceed the maximum).
    QEerrno reserve(uint32_t n) { return capacity < n ? setCapacity(n, maxCount) : QE_OK; }
    // Capacity at least capacity + k by the growth rule; 12 past the maximum.
    QEerrno reserveMore(uint32_t k) { return growCore(k, sizeof(T), ops()); }

    QEerrno pushBack(const T& value)
    {
        if (count == capacity) {
            if (isInside(&value)) {
                T copy(value);
                return pushBack(std::move(copy));
            }
            QEerrno err = growCore(1, sizeof(T), ops());
            if (err != QE_OK)
                return err;
        }
        new (elements() + count) T(value);
        ++count;
        return QE_OK;
    }
    QEerrno pushBack(T&& value)
    {
        if (count == capacity) {
            QEerrno err = growCore(1, sizeof(T), ops());
            if (err != QE_OK)
                return err;
        }
        new (elements() + count) T(std::move(value));
        ++count;
        return QE_OK;
    }
    // pushBack of each element of [first, last); stops at the first error (earlier ones stay).
    QEerrno appendRange(const T* first, const T* last)
    {
        for (; first != last; ++first) {
            QEerrno err = pushBack(*first);
            if (err != QE_OK)
                return err;
        }
        return QE_OK;
    }
    // Drops the tail, or appends copies of `fill` (growing first when needed).
    QEerrno resize(uint32_t n, const T& fill = T())
    {
        if (n <= count) {
            destroyFrom(n);
            return QE_OK;
        }
        if (n > capacity) {
            T copy(fill);
            QEerrno err = reserveMore(n - capacity);
            if (err != QE_OK)
                return err;
            while (count < n)
                new (elements() + count++) T(copy);
            return QE_OK;
        }
        while (count < n)
            new (elements() + count++) T(fill);
        return QE_OK;
    }
    // 33 when index > size; index == size appends.
    QEerrno insertAt(uint32_t index, const T& value)
    {
        if (index > count)
            return qeSetErrno(QE_EDOM);
        T copy(value);
        if (count == capacity) {
            QEerrno err = growCore(1, sizeof(T), ops());
            if (err != QE_OK)
                return err;
        }
        openHole(index, sizeof(T), ops());
        new (elements() + index) T(std::move(copy));
        return QE_OK;
    }
    // Removes the element, keeping order; 2 when index >= size.
    QEerrno eraseAt(uint32_t index)
    {
        if (index >= count)
            return qeSetErrno(QE_ENOENT);
        elements()[index].~T();
        closeHole(index, sizeof(T), ops());
        return QE_OK;
    }
    // Moves the last element into the hole; 2 when index >= size.
    QEerrno eraseAtUnordered(uint32_t index)
    {
        if (index >= count)
            return qeSetErrno(QE_ENOENT);
        T* e = elements();
        if (index != count - 1)
            e[index] = std::move(e[count - 1]);
        e[count - 1].~T();
        --count;
        return QE_OK;
    }
    // Index of the first element equal to value, or -1.
    int64_t find(const T& value) const
    {
        for (uint32_t i = 0; i < count; ++i)
            if (elements()[i] == value)
                return i;
        return -1;
    }
    // Removes the first equal element (order kept); 2 when absent.
    QEerrno removeValue(const T& value)
    {
        int64_t i = find(value);
        return i < 0 ? qeSetErrno(QE_ENOENT) : eraseAt(static_cast<uint32_t>(i));
    }
    QEerrno removeValueUnordered(const T& value)
    {
        int64_t i = find(value);
        return i < 0 ? qeSetErrno(QE_ENOENT) : eraseAtUnordered(static_cast<uint32_t>(i));
    }
    // Appends the value unless an equal one is present (set insertion).
    QEerrno findOrAppend(const T& value) { return find(value) >= 0 ? QE_OK : pushBack(value); }
    // Count 0; storage and capacity kept.
    void clear() { destroyFrom(0); }

    // Address of element index, or null when index >= size.
    T* at(uint32_t index) { return index < count ? elements() + index : nullptr; }
    const T* at(uint32_t index) const { return index < count ? elements() + index : nullptr; }
    T& operator[](uint32_t index)
    {
        QE_ASSERT(index < count);
        return elements()[index];
    }
    const T& operator[](uint32_t index) const
    {
        QE_ASSERT(index < count);
        return elements()[index];
    }
    T& back()
    {
        QE_ASSERT(count > 0);
        return elements()[count - 1];
    }
    void popBack()
    {
        QE_ASSERT(count > 0);
        destroyFrom(count - 1);
    }
    T* begin() { return elements(); }
    T* end() { return elements() + count; }
    const T* begin() const { return elements(); }
    const T* end() const { return elements() + count; }

private:
    static const QeElementOps* ops() { return QeElementOpsOf<T>::get(); }
    T* elements() { return static_cast<T*>(data); }
    const T* elements() const { return static_cast<const T*>(data); }
    bool isInside(const T* p) const { return p >= elements() && p < elements() + count; }
    void destroyFrom(uint32_t n)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (uint32_t i = n; i < count; ++i)
                elements()[i].~T();
        count = n < count ? n : count;
    }
    void copyIn(const QeArray& source)
    {
        for (uint32_t i = 0; i < source.count; ++i)
            new (elements() + i) T(source.elements()[i]);
        count = source.count;
    }
};

// An owner word followed by an array bound to the same pool, kept beside the array by owners
// that hand the pair around as one record.
template <class T>
struct QeArrayWithOwner {
    explicit QeArrayWithOwner(QeIAllocPool& pool) : owner(&pool), array(pool) {}
    QeIAllocPool* owner;
    QeArray<T> array;
};

template <class T>
QeArrayWithOwner<T>* QeArray<T>::constructWithOwner(void* place, QeIAllocPool& owner)
{
    return new (place) QeArrayWithOwner<T>(owner);
}

// The pool-less form: {begin, count, capacity} over storage it does not manage; never grows.
template <class T>
class QeBoundedArray {
public:
    QeBoundedArray(T* storage, uint32_t capacityCount) : items(storage), count(0), capacity(capacityCount) {}
    // 33 beyond the end, 12 when full.
    QEerrno insertAt(uint32_t index, const T& value)
    {
        if (index > count)
            return qeSetErrno(QE_EDOM);
        if (count == capacity)
            return qeSetErrno(QE_ENOMEM);
        for (uint32_t i = count; i > index; --i)
            items[i] = items[i - 1];
        items[index] = value;
        ++count;
        return QE_OK;
    }
    QEerrno pushBack(const T& value) { return insertAt(count, value); }
    uint32_t size() const { return count; }
    T& operator[](uint32_t index)
    {
        QE_ASSERT(index < count);
        return items[index];
    }
    T* begin() { return items; }
    T* end() { return items + count; }

private:
    T* items;
    uint32_t count;
    uint32_t capacity;
};

} // namespace qevo
