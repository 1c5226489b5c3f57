// The platform's system events (overlay shown or hidden, invitations, join requests) as the
// game sees them. The local platform raises none of its own; the service keeps what it is
// given: its pool, the platform hooks, the lobby to join from the command line, the window and
// each frame's elapsed time. Every call runs on the update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QePlatformServices;
class QeWindow;

class QeSystemEventService {
public:
    QeSystemEventService();

    // 22 without a pool, 37 when initialised already. `lobbyToJoin` 0: none.
    QEerrno initialise(QeIAllocPool* pool, QePlatformServices* platform, uint64_t lobbyToJoin);
    void setWindow(QeWindow* newWindow) { window = newWindow; }
    // `elapsed` in seconds since the last update.
    QEerrno update(double elapsed);
    void shutdown();

    bool isInitialised() const { return pool != nullptr; }
    uint64_t getLobbyToJoin() const { return lobbyToJoin; }
    // Taken by whoever joins it: the id, then 0 from now on.
    uint64_t takeLobbyToJoin();
    QeWindow* getWindow() const { return window; }
    QePlatformServices* getPlatform() const { return platform; }
    double getLastElapsed() const { return lastElapsed; }
    uint64_t getUpdateCount() const { return updateCount; }

private:
    QeIAllocPool* pool;             // not owned
    QePlatformServices* platform;   // not owned; may be null
    QeWindow* window;               // not owned; may be null
    uint64_t lobbyToJoin;
    double lastElapsed;             // s
    uint64_t updateCount;
};

} // namespace qevo
