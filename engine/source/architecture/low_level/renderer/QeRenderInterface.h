// Render interfaces: game-side objects that never touch the render thread. Each owns a proxy and
// turns every request into a command record {command, size, proxy, payload} that the renderer's
// proxy manager reserves in its display list; the render thread executes the records later, in
// order. Command 0 creates the render-side object, 1 destroys it, 2 and up belong to the kind.
// Interfaces are used from the update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeObjectTypeInfo;

enum QeRnCommand : uint32_t {
    QE_RN_COMMAND_CREATE = 0,
    QE_RN_COMMAND_DESTROY = 1,
};

// The render-thread handle of one interface; lives until its destroy record has been executed.
struct QeRnProxyObject {
    void* renderObject;           // null until the create record has run
    const QeObjectTypeInfo* kind; // the interface kind that made it
};

// The renderer's side of the record protocol. The renderer publishes its manager with
// qeRnSetProxyObjectManager; while none is published, interfaces have no proxy and post nothing.
class QeRnProxyObjectManager {
public:
    virtual ~QeRnProxyObjectManager();
    // A proxy of `kind` with no render object; null when there is no memory.
    virtual QeRnProxyObject* createProxy(const QeObjectTypeInfo* kind) = 0;
    // Reserves a record of 16 + payloadBytes rounded up to 16 bytes and returns its payload
    // (16-byte aligned), which the caller fills before its next post. Never fails; may block.
    virtual void* postCommand(uint32_t command, QeRnProxyObject* proxy, uint32_t payloadBytes) = 0;
};

// Process-wide; null (the default) unpublishes.
void qeRnSetProxyObjectManager(QeRnProxyObjectManager* manager);
QeRnProxyObjectManager* qeRnGetProxyObjectManager();

// Base of the interface kinds. The constructor takes a proxy of the kind; the destructor posts
// the destroy record, after which the interface's memory is free while the render side lives on.
class QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "RnInterface", no parent

    virtual const QeObjectTypeInfo* getTypeInfo() const;
    virtual ~QeIRnInterface();
    QeIRnInterface(const QeIRnInterface&) = delete;
    QeIRnInterface& operator=(const QeIRnInterface&) = delete;

    QeRnProxyObject* getProxy() const { return proxy; }

protected:
    // Takes a proxy of `kind` and posts the create record with `payloadBytes` of zeroes for the
    // caller to fill (null: nothing posted).
    QeIRnInterface(const QeObjectTypeInfo* kind, uint32_t payloadBytes);
    // The payload of a new record on this interface's proxy; null when nothing can be posted.
    void* post(uint32_t command, uint32_t payloadBytes);
    // Posts `bytes` copied from `payload`.
    void postCopy(uint32_t command, const void* payload, uint32_t bytes);

    QeRnProxyObject* proxy; // null while no renderer is published
};

} // namespace qevo
