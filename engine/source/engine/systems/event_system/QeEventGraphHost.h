// Firing an object's outputs on every event graph bound to it, for components that only know the
// object's event component (which may be missing). Update thread.
#pragma once
#include <cstdint>

namespace qevo {

class QeEventComponent;

class QeEventGraphHost {
public:
    // Queues the output `eventId` (djb2 of its name) on every graph node naming the object;
    // nothing without an event component or when no graph has the output.
    static void fireOutputAll(QeEventComponent* events, uint32_t eventId);
};

} // namespace qevo
