// Default event-target operations: a component that only receives or only sends overrides the
// side it serves; the rest accept and do nothing.
#include "engine/systems/world/links/QeEventTargetInterface.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QeEventTargetInterface::typeInfo("EventTarget", "QeEventTargetInterface");

QeEventTargetInterface::~QeEventTargetInterface() {}

QEerrno QeEventTargetInterface::connect(QeEventTargetInterface*, const QeEventLinkWords&)
{
    return QE_OK;
}

QEerrno QeEventTargetInterface::addListener(QeEventTargetInterface*, uint64_t, uint64_t)
{
    return QE_OK;
}

QEerrno QeEventTargetInterface::disconnect(QeEventTargetInterface*, const QeEventLinkWords&)
{
    return QE_OK;
}

QEerrno QeEventTargetInterface::removeListener(QeEventTargetInterface*, uint64_t, uint64_t)
{
    return QE_OK;
}

} // namespace qevo
