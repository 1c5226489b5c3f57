// Proxies and the manager interfaces post through. A proxy is the render-thread handle of one
// interface: it lives from the interface's construction until its destroy record has been
// executed. The manager takes proxies from a fixed-block pool "QeRnProxyObject" (then from the
// renderer's pool once the blocks are used up) and reserves records in the display list. The
// renderer publishes its manager with qeRnSetProxyObjectManager; interfaces are created, used
// and destroyed on the update thread, proxies are returned on the render thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeFixedBlockPool;
class QeIAllocPool;
class QeObjectTypeInfo;
class QeRnDisplayList;
class QeRnResource;
class QeRnResourceLookup;

struct QeRnProxyObject {
    void* renderObject;           // the QeRnObject; null until the create record has run
    const QeObjectTypeInfo* kind; // the interface kind that made it
};

class QeRnProxyObjectManager {
public:
    // The pool's blocks (maxObjects of them) come from `allocator` in one piece; `resources`
    // may be null.
    QeRnProxyObjectManager(QeIAllocPool& allocator, QeRnResourceLookup* resources, QeRnDisplayList* displayList,
                           uint32_t maxObjects);
    virtual ~QeRnProxyObjectManager();
    QeRnProxyObjectManager(const QeRnProxyObjectManager&) = delete;
    QeRnProxyObjectManager& operator=(const QeRnProxyObjectManager&) = delete;

    // A proxy of `kind` with no render object; null only when no memory is left at all.
    virtual QeRnProxyObject* createProxy(const QeObjectTypeInfo* kind);
    // Reserves a record of 16 + payloadBytes rounded up to 16 bytes and returns its payload
    // (16-byte aligned), which the caller fills before its next post. May block while the
    // render thread empties a half. Null (12 recorded) for a record larger than a half.
    virtual void* postCommand(uint32_t command, QeRnProxyObject* proxy, uint32_t payloadBytes);
    virtual QeRnResource* findSharedResource(const char* name);
    virtual QeRnResource* findResource(uint64_t assetId);

    // Render thread: a proxy whose destroy record has been executed.
    void releaseProxy(QeRnProxyObject* proxy);
    QeFixedBlockPool* getProxyPool() const { return proxyPool; }

protected:
    // For test doubles that record posts themselves.
    QeRnProxyObjectManager();

private:
    QeIAllocPool* allocator = nullptr;
    QeRnResourceLookup* resources = nullptr;
    QeRnDisplayList* displayList = nullptr;
    QeFixedBlockPool* proxyPool = nullptr; // from allocator
};

// Process-wide; null (the default) unpublishes, and interfaces then post nothing.
void qeRnSetProxyObjectManager(QeRnProxyObjectManager* manager);
QeRnProxyObjectManager* qeRnGetProxyObjectManager();

} // namespace qevo
