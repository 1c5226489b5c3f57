// Posting the exit and capture requests through the inter-thread directory.
#include "engine/systems/application/QeApplicationMessages.h"

#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"

namespace qevo {

uint32_t qeOnFence(void*, QeMessage*)
{
    return QE_DISPATCH_STOP;
}

void qePostExitNow()
{
    QeRef ref = QeInterThreadDirectory::lookup("application_object");
    if (QeMessageQueue* queue = ref.getQueue())
        queue->post(QeExitNowMessage(0));
}

void qePostCaptureFrame()
{
    QeRef ref = QeInterThreadDirectory::lookup("application_object");
    if (QeMessageQueue* queue = ref.getQueue())
        queue->post(QeCaptureFrameMessage());
}

} // namespace qevo
