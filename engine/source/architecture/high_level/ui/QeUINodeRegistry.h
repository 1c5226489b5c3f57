// The UI system's registries of loaded screens and stages: node roots by node id (the djb2
// hash of the name), in registration order, each stamped with the number of the package that
// brought it. The registry owns its nodes: removal releases them and returns them to their
// factories, after the removal callbacks (screens) have seen them. Update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeUINodeBase;
template <class T>
class QeArray;

typedef void (*QeUINodeRemoved)(void* context, QeUINodeBase* node);

class QeUINodeRegistry {
public:
    QeUINodeRegistry(QeIAllocPool& allocator, uint32_t initialRoom);
    ~QeUINodeRegistry(); // clear()
    QeUINodeRegistry(const QeUINodeRegistry&) = delete;
    QeUINodeRegistry& operator=(const QeUINodeRegistry&) = delete;

    // 22 when a node of that id is registered already; 12 when full.
    QEerrno add(QeUINodeBase* node, uint32_t package);
    QeUINodeBase* find(uint32_t id) const;
    QeUINodeBase* findByName(const char* name) const;
    QeUINodeBase* at(uint32_t index) const; // registration order; null past the end
    uint32_t size() const;
    // Removes (callbacks, release, back to the factory) every node of the package.
    void removePackage(uint32_t package);
    void clear();
    QEerrno addRemovalCallback(QeUINodeRemoved callback, void* context); // 12 when full
    void removeRemovalCallback(QeUINodeRemoved callback, void* context);

private:
    struct Entry {
        QeUINodeBase* node;
        uint32_t package;
    };
    struct Callback {
        QeUINodeRemoved function;
        void* context;
    };
    void destroyEntry(const Entry& entry);

    QeArray<Entry>* entries;
    QeArray<Callback>* callbacks;
    QeIAllocPool* allocator;
};

} // namespace qevo
