// The platform's system events as the game polls them: the newest record of each kind (the
// overlay shown or hidden, shutdown, a lobby join request), stamped in arrival order so that a
// reader can tell whether a record is newer than its own copy. Created on first use; update
// thread only, as the platform's callbacks run from the system-event service's update.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

struct QeSystemEvent {
    uint32_t kind = 0;
    uint64_t timeStamp = 0; // 0: no event yet; later events have larger stamps
    bool active = false;    // the overlay: shown
};

class QeSystemEventListener {
public:
    enum Kind : uint32_t { kOverlayActivated = 0, kShutdown = 1, kLobbyJoinRequest = 2, kKindCount = 3 };

    static QeSystemEventListener& get();

    // Records an event as the newest of its kind; 22 for an unknown kind.
    QEerrno post(uint32_t kind, bool active);
    // The newest record of `kind` (time stamp 0 while none arrived); null for an unknown kind.
    const QeSystemEvent* newest(uint32_t kind) const;
    // Copies time stamp, kind and active flag.
    static void copyState(QeSystemEvent* to, const QeSystemEvent& from);

private:
    QeSystemEventListener();
    QeSystemEvent records[kKindCount];
    uint64_t lastStamp = 0;
};

} // namespace qevo
