// The newest platform event of each kind.
#include "architecture/high_level/net_session/QeSystemEventListener.h"

namespace qevo {

QeSystemEventListener::QeSystemEventListener()
{
    // A record read before its first post already names its kind.
    for (uint32_t kind = 0; kind < kKindCount; ++kind)
        records[kind].kind = kind;
}

QeSystemEventListener& QeSystemEventListener::get()
{
    static QeSystemEventListener listener;
    return listener;
}

QEerrno QeSystemEventListener::post(uint32_t kind, bool active)
{
    if (kind >= kKindCount)
        return qeSetErrno(QE_EINVAL);
    QeSystemEvent& record = records[kind];
    // Counting up before the store makes the first stamp 1, which leaves 0 for no event. The kinds
    // share the counter, so stamps also order events of different kinds.
    record.timeStamp = ++lastStamp;
    record.active = active;
    return QE_OK;
}

const QeSystemEvent* QeSystemEventListener::newest(uint32_t kind) const
{
    // Points at the live record, which the next post of that kind overwrites.
    return kind < kKindCount ? &records[kind] : nullptr;
}

void QeSystemEventListener::copyState(QeSystemEvent* to, const QeSystemEvent& from)
{
    to->timeStamp = from.timeStamp;
    to->kind = from.kind;
    to->active = from.active;
}

} // namespace qevo
