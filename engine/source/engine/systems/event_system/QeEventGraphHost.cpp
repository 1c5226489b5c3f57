/*
 * Forwards one output event to an object's event component and ignores it when there is none.
 */
#include "engine/systems/event_system/QeEventGraphHost.h"

#include "engine/systems/event_system/QeEventComponent.h"

namespace qevo {

void QeEventGraphHost::fireOutputAll(QeEventComponent* events, uint32_t eventId)
{
    if (events != nullptr)
        events->fireOutput(eventId);
}

} // namespace qevo
