// What the update and render tasks share: their queue in named pools of the "Application"
// module's heap contexts, with the fence handler, and its destruction.
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {

class QeMessageQueue;
class QeModuleSystem;

struct QeTaskQueuePools {
    const char* context;      // heap context, e.g. "UPDATE"
    const char* queuePool;    // holds the queue object
    const char* messagePool;  // holds posted messages
    const char* handlerPool;  // holds handler records
    const char* queueName;    // e.g. "update_task"
};

// Creates the queue and registers the fence handler (a failure there is recorded only).
// 12 (recorded) when the "Application" module or the queue pool is missing or refuses.
QEerrno qeTaskCreateQueue(QeModuleSystem* system, const QeTaskQueuePools& pools, QeMessageQueue** out);
// Destroys the queue into its pool when the module and the pool are found.
void qeTaskDestroyQueue(QeModuleSystem* system, const QeTaskQueuePools& pools, QeMessageQueue* queue);

} // namespace qevo
