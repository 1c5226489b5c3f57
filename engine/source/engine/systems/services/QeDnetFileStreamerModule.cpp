// The file streamer's channel, slots and per-frame drain. Stream announcements may come from
// the tool link's thread: bindings change under the module's lock, bytes under each ring's own.
#include "engine/systems/services/QeDnetFileStreamerModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

const QeObjectTypeInfo QeDnetFileStreamerModule::typeInfo("DnetFileStream", "QeDnetFileStreamerModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeDnetFileStreamerModule> s_creator("QeDnetFileStreamerModule");
const char* const kChannelName = "DNETFILESTREAM";
const char* const kMessageType = "q.fle.stm";
} // namespace

const QeObjectTypeInfo* QeDnetFileStreamerModule::getTypeInfo() const
{
    return &typeInfo;
}

QeDnetFileStreamerModule::~QeDnetFileStreamerModule()
{
    // The destructor body runs before the slots are destroyed, so the channel that fills their
    // rings goes first.
    shutdown();
}

QEerrno QeDnetFileStreamerModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeDnetFileStreamerModule::initialise()
{
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("APPLICATION", "IXO_APPLICATION");
    return pool != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeDnetFileStreamerModule::attachToolLink(DnetCore* link)
{
    toolLink = link;
    if (pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (channel == nullptr)
        channel = qeNewFromPool<DnetChannel>(pool, kChannelName, pool, kSlots);
    // The rings need their storage before the subscription below, since a stream may be announced
    // as soon as the channel listens. A null link still leaves channel and rings ready for a later
    // call.
    for (Slot& slot : slots)
        slot.ring.setStorage(slot.storage, kSlotBytes);
    if (channel != nullptr && link != nullptr) {
        channel->setStreamCallback(&onStream, this);
        channel->subscribe(link, kMessageType);
    }
    return QE_OK;
}

QEerrno QeDnetFileStreamerModule::onStream(void* context, uint32_t kind, uint32_t handle, uint32_t word)
{
    QeDnetFileStreamerModule* self = static_cast<QeDnetFileStreamerModule*>(context);
    if (kind != 0 || self->channel == nullptr)
        return QE_OK;
    QEerrno err = QE_OK;
    self->lock.lock();
    // Takes the first slot that was never bound or whose stream the channel no longer holds: with
    // slot 0 live and slot 1 stale, slot 1 is rebound. With both live the loop runs out and err is
    // still QE_OK.
    for (Slot& slot : self->slots) {
        if (slot.bound && self->channel->holdsStream(slot.handle))
            continue;
        err = self->channel->setStreamDestination(handle, &slot.ring);
        // The slot changes only on success, so a refused stream leaves the old binding as it was;
        // the break below means the other slot is not tried.
        if (err == QE_OK) {
            slot.handle = handle;
            slot.word = word;
            slot.bound = true;
        }
        break;
    }
    self->lock.unlock();
    return err;
}

bool QeDnetFileStreamerModule::isSlotBound(uint32_t slot)
{
    lock.lock();
    // The bound flag stays set once a stream has ended, so the channel has the last word. The
    // index must be below kSlots.
    const bool bound = slots[slot].bound && channel != nullptr && channel->holdsStream(slots[slot].handle);
    lock.unlock();
    return bound;
}

QEerrno QeDnetFileStreamerModule::update(const QeFrameTiming&)
{
    for (Slot& slot : slots) {
        // Bytes that wrap past the end of the storage are not part of this piece and wait for the
        // next frame.
        const uint32_t n = slot.ring.readableInOnePiece();
        if (n != 0)
            slot.ring.consume(n);
    }
    return QE_OK;
}

QEerrno QeDnetFileStreamerModule::shutdown()
{
    qeDeleteFromPoolAndNull(pool, channel);
    return QE_OK;
}

} // namespace qevo
