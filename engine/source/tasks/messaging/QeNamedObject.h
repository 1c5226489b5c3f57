// Objects registered by name in the process-wide inter-thread directory (message queues, the
// broadcaster), and the counted references that lookups hand out. The count does not govern
// an object's life: its owner destroys it, and holders stop using it before that.
#pragma once
#include <cstdint>

#include "base/core/threads/QeCriticalSection.h"

namespace qevo {

class QeMessageQueue;

class QeNamedObject {
public:
    // Registers `name` (null: id 0, not findable by name). The directory must be initialised.
    explicit QeNamedObject(const char* name);
    virtual ~QeNamedObject(); // unregisters
    QeNamedObject(const QeNamedObject&) = delete;
    QeNamedObject& operator=(const QeNamedObject&) = delete;

    virtual void addRef();
    virtual void release();
    // The object as a message queue, or null when it is none (directory users cast safely).
    virtual QeMessageQueue* asMessageQueue() { return nullptr; }

    uintptr_t getId() const { return id; }
    uint32_t getRefCount();

private:
    uintptr_t id;        // the address of the name's interned copy; 0 for a null name
    uint32_t refCount;   // under lock
    QeCriticalSection lock;
};

// A counted reference to a named object; null for none.
class QeRef {
public:
    QeRef() : object(nullptr) {}
    explicit QeRef(QeNamedObject* referenced) : object(referenced) {} // adopts a reference already counted
    QeRef(const QeRef& other);
    QeRef& operator=(const QeRef& other);
    ~QeRef() { release(); }

    void release(); // drops the reference; the pointer becomes null
    QeNamedObject* get() const { return object; }
    QeMessageQueue* getQueue() const { return object != nullptr ? object->asMessageQueue() : nullptr; }

private:
    QeNamedObject* object;
};

} // namespace qevo
