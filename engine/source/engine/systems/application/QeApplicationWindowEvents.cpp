// The window's focus messages forwarded to the application module's event listeners.
#include "engine/systems/application/QeApplicationWindowEvents.h"

#include "platform/input/WindowInputPort.h"
#include "tasks/modules/QeApplicationEventListener.h"
#include "tasks/modules/QeApplicationServices.h"

namespace qevo {

QEerrno QeApplicationWindowEvents::onMessage(QeWindowHandle, uint32_t message, uint64_t, int64_t)
{
    if (message == w32::kWmSetFocus)
        target->dispatchEvent(QE_APP_EVENT_FOCUS_GAINED);
    else if (message == w32::kWmKillFocus)
        target->dispatchEvent(QE_APP_EVENT_FOCUS_LOST);
    return QE_OK;
}

} // namespace qevo
