// The save-system modules: the "SaveSystem" worker's queue and the type records.
#include "gameplay/players/SaveSystemModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "gameplay/players/SaveRequest.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"

#include <cstring>

using namespace qevo;

namespace game {

const qevo::QeObjectTypeInfo SaveSystemModule::typeInfo("SaveSystemModule", "SaveSystemModule", &QeModule::typeInfo);
const qevo::QeObjectTypeInfo SaveSystemRendererModule::typeInfo("SaveSystemRendererModule", "SaveSystemRendererModule",
                                                                &QeModule::typeInfo);

void SaveRequest::setCollection(const char* name)
{
    memset(collection, 0, sizeof(collection));
    if (name != nullptr)
        strncpy(collection, name, sizeof(collection) - 1);
}

const qevo::QeObjectTypeInfo* SaveSystemModule::getTypeInfo() const
{
    return &typeInfo;
}

const qevo::QeObjectTypeInfo* SaveSystemRendererModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno SaveSystemModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    if (application == nullptr) {
        qeTraceChannel("GAME", "SaveSystemModule: the module \"Application\" is missing\n");
        return qeSetErrno(QE_EINVAL);
    }
    return QE_OK;
}

QEerrno SaveSystemModule::initialise()
{
    QeIAllocPool* pool = application != nullptr ? application->getPool("APPLICATION", "IXO_APPLICATION") : nullptr;
    QeIAllocPool* messages = application != nullptr ? application->getPool("APPLICATION", "IXO_APPLICATION_MESSAGE_QUEUE") : nullptr;
    QeIAllocPool* handlers = application != nullptr ? application->getPool("APPLICATION", "IXO_APPLICATION_MESSAGE_HANDLERMAP") : nullptr;
    if (pool == nullptr || messages == nullptr || handlers == nullptr)
        return qeSetErrno(QE_EFAULT);
    queue = qeNewFromPool<QeMessageQueue>(pool, messages, handlers, "SaveSystem");
    if (queue == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = queue->registerHandler<SaveRequest>(&SaveSystemModule::onSaveRequest, this);
    if (err == QE_OK)
        err = queue->registerHandler<LoadRequest>(&SaveSystemModule::onSaveRequest, this);
    if (err != QE_OK)
        qeDeleteFromPoolAndNull(pool, queue);
    return err;
}

QEerrno SaveSystemModule::update(const QeFrameTiming&)
{
    if (queue != nullptr)
        queue->dispatch();
    return QE_OK;
}

QEerrno SaveSystemModule::shutdown()
{
    if (queue != nullptr)
        qeDeleteFromPoolAndNull(application->getPool("APPLICATION", "IXO_APPLICATION"), queue);
    return QE_OK;
}

uint32_t SaveSystemModule::onSaveRequest(void*, QeMessage* message)
{
    SaveRequest* request = static_cast<SaveRequest*>(message);
    // The save collections come with the profiles; until then nothing is written, and the
    // requester hears so rather than a success.
    qeTraceChannel("GAME", "SaveSystem: \"%s\" of slot %d not %s: no save collections yet\n", request->collection,
                   request->storageSlot, strcmp(request->getTypeName(), "loadRequest") == 0 ? "loaded" : "saved");
    if (request->complete != nullptr)
        request->complete(request->completeObject, QE_ENOSYS);
    return QE_DISPATCH_CONTINUE;
}

} // namespace game
