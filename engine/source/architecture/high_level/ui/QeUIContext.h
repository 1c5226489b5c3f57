// The process-wide state of the UI: the owner pointer every node constructor stores, the
// pointer-activation slot, and the shared block pools, which the UI system's and the dispatcher's
// constructors create once from the owner's allocator and which then outlive them. Written on the
// update thread only. Tests reset it between cases.
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {

class QeIAllocPool;
class QeUIBlockPool;
class QeUIEventDispatcher;
class QeUIFactoryRegistry;
class QeUIOwner;

struct QeUIPools {
    QeIAllocPool* parent;          // where the block arrays came from; null before creation
    QeUIBlockPool* boundDataRefs;  // 3100 QeUIBoundDataRef
    QeUIBlockPool* eventLinks;     // 16100 QeUILink
    QeUIBlockPool* commandLinks;   // 4850 QeUILink
    QeUIBlockPool* pins;           // 27200 QeUIPin
};

struct QeUIContext {
    QeUIOwner* owner;         // set by every node constructor and by the system
    void* pointerActivation;  // the element through which the pointer last activated a node
    QeUIEventDispatcher* dispatcher;       // the UI system's, while it lives
    QeUIFactoryRegistry* controlFactories; // where released children go back to their factories
    QeUIPools pools;
    uint32_t systems; // initialised UI systems; the last one's shutdown frees the pools
};

QeUIContext& qeUIContext();
// Creates the pools still missing from `parent`; 12 when one cannot be made (those made stay).
QEerrno qeUICreatePools(QeIAllocPool& parent);
// Destroys the pools and clears the context. Only when nothing made from the pools lives.
void qeUIContextReset();

} // namespace qevo
