// Outbox: retry of posts refused for a full message memory.
#include "architecture/low_level/assets/QeMessageOutbox.h"

namespace qevo {

QEerrno QeMessageOutbox::postWith(QeMessageQueue* queue, const void* message, const Ops& ops)
{
    if (queue == nullptr || !queue->isOpen())
        return qeSetErrno(QE_EDOOFUS);
    if (flush(queue) == QE_OK) {
        QEerrno err = ops.post(queue, message);
        if (err != QE_ENOMEM)
            return err;
    }
    return waiting.pushBack(Record(ops, message)) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeMessageOutbox::flush(QeMessageQueue* queue)
{
    if (queue == nullptr || !queue->isOpen())
        return qeSetErrno(QE_EDOOFUS);
    while (!waiting.isEmpty()) {
        Record& record = waiting.first()->value;
        QEerrno err = record.ops->post(queue, record.storage);
        if (err == QE_ENOMEM)
            return QE_ENOMEM;
        waiting.popFront(); // posted, or refused for good (the queue closed meanwhile)
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

} // namespace qevo
