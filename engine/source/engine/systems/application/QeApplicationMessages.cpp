// Posting the exit and capture requests through the inter-thread directory.
#include "engine/systems/application/QeApplicationMessages.h"

#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <cstring>

namespace qevo {

// Nothing behind the fence is handled in this dispatch; it stays queued for the next one.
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

// The message's path stays empty, which onCaptureFrame takes as a capture by the settings.
void qePostCaptureFrame()
{
    QeRef ref = QeInterThreadDirectory::lookup("application_object");
    if (QeMessageQueue* queue = ref.getQueue())
        queue->post(QeCaptureFrameMessage());
}

QEerrno qePostCaptureFrameTo(const char* path)
{
    QeCaptureFrameMessage message;
    // The terminator needs a byte too: 259 characters fill the 260 exactly, 260 are refused. The
    // check comes first, so a bad path gives QE_EINVAL even without a queue.
    if (path == nullptr || path[0] == '\0' || strlen(path) >= sizeof(message.path))
        return qeSetErrno(QE_EINVAL);
    memcpy(message.path, path, strlen(path) + 1);
    QeRef ref = QeInterThreadDirectory::lookup("application_object");
    QeMessageQueue* queue = ref.getQueue();
    if (queue == nullptr)
        return qeSetErrno(QE_ENOENT);
    return queue->post(message);
}

} // namespace qevo
