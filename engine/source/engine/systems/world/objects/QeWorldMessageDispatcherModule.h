// The world message dispatcher ("WorldMsgDisp"): owns the multicast queue "WorldMessages", made
// from the pool "IXO_WORLD_MESSAGES" of the "UPDATE" context, and dispatches it once per update.
// Any thread posts; handlers run on the update thread.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeApplicationServices;
class QeIAllocPool;
class QeMulticastMessageQueue;

class QeWorldMessageDispatcherModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "WorldMsgDisp", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeWorldMessageDispatcherModule() override;

    void setPool(QeIAllocPool* newPool) { pool = newPool; } // before initialise; else from "Application"

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "Application"
    // 14 without the pool, 12 when the queue cannot be made, 37 when already done. The
    // inter-thread directory must be initialised (the queue registers its name).
    QEerrno initialise() override;
    QEerrno update(const QeFrameTiming& timing) override; // dispatches the queue
    // Closes the queue (queued messages are freed unhandled, their payloads given back) and frees it.
    QEerrno shutdown() override;

    QeMulticastMessageQueue* getQueue() const { return queue; } // null outside initialise..shutdown

private:
    QeApplicationServices* application = nullptr;
    QeIAllocPool* pool = nullptr;
    QeMulticastMessageQueue* queue = nullptr; // from pool, messages and handlers alike
};

} // namespace qevo
