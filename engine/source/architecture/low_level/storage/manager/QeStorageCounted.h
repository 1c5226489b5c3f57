// Counted storage objects shared between threads (requests, file-stream operations, content-file
// and content-path records). Counts change with interlocked operations inside one process-wide
// critical section per family; the release that reaches 0 calls recycle() inside that section.
#pragma once
#include <cstdint>

namespace qevo {

enum QeCountedFamily : uint32_t {
    QE_COUNTED_STORAGE_REQUEST = 0,
    QE_COUNTED_FILE_STREAM_OP = 1,
    QE_COUNTED_CONTENT_FILE = 2,
    QE_COUNTED_CONTENT_PATH = 3,
    QE_COUNTED_FAMILY_COUNT = 4,
};

class QeStorageCounted {
public:
    QeStorageCounted() : refCount(0) {}
    virtual ~QeStorageCounted();
    // Destroys the object and returns its memory to where it came from.
    virtual void recycle() = 0;
    int32_t getRefCount() const;

    QeStorageCounted(const QeStorageCounted&) = delete;
    QeStorageCounted& operator=(const QeStorageCounted&) = delete;

protected:
    friend void qeCountedAssign(QeStorageCounted** slot, QeStorageCounted* object, QeCountedFamily family);
    int32_t refCount;
};

// *slot = object: takes a reference to object, drops one from the old value (recycling it at 0).
void qeCountedAssign(QeStorageCounted** slot, QeStorageCounted* object, QeCountedFamily family);

// Typed handle holding one reference. T derives from QeStorageCounted.
template <class T, QeCountedFamily F>
class QeCountedRef {
public:
    QeCountedRef() : object(nullptr) {}
    QeCountedRef(T* p) : object(nullptr) { set(p); }
    QeCountedRef(const QeCountedRef& other) : object(nullptr) { set(other.object); }
    QeCountedRef(QeCountedRef&& other) : object(other.object) { other.object = nullptr; }
    ~QeCountedRef() { set(nullptr); }
    QeCountedRef& operator=(const QeCountedRef& other)
    {
        set(other.object);
        return *this;
    }
    QeCountedRef& operator=(QeCountedRef&& other)
    {
        if (this != &other) {
            set(nullptr);
            object = other.object;
            other.object = nullptr;
        }
        return *this;
    }
    QeCountedRef& operator=(T* p)
    {
        set(p);
        return *this;
    }
    void reset() { set(nullptr); }
    T* get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }
    bool operator==(const QeCountedRef& other) const { return object == other.object; }

private:
    void set(T* p)
    {
        QeStorageCounted* slot = object;
        qeCountedAssign(&slot, p, F);
        object = p;
    }
    T* object;
};

} // namespace qevo
