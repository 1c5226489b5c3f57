// The local platform's system events: state only, nothing arrives from outside.
#include "architecture/high_level/net_session/QeSystemEventService.h"

namespace qevo {

QeSystemEventService::QeSystemEventService()
    : pool(nullptr), platform(nullptr), window(nullptr), lobbyToJoin(0), lastElapsed(0.0), updateCount(0)
{
}

QEerrno QeSystemEventService::initialise(QeIAllocPool* newPool, QePlatformServices* newPlatform, uint64_t lobby)
{
    if (newPool == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The pool pointer doubles as the initialised flag, so a second call changes nothing until
    // shutdown has cleared it.
    if (pool != nullptr)
        return qeSetErrno(QE_EALREADY);
    pool = newPool;
    platform = newPlatform;
    lobbyToJoin = lobby;
    return QE_OK;
}

QEerrno QeSystemEventService::update(double elapsed)
{
    if (pool == nullptr)
        return qeSetErrno(QE_EINVAL);
    lastElapsed = elapsed;
    ++updateCount;
    return QE_OK;
}

uint64_t QeSystemEventService::takeLobbyToJoin()
{
    // Read and zeroed in one call, so a second taker gets 0 and the lobby is handed out once.
    const uint64_t lobby = lobbyToJoin;
    lobbyToJoin = 0;
    return lobby;
}

void QeSystemEventService::shutdown()
{
    // From here update is refused and initialise is accepted again; the last elapsed time and the
    // update count carry over.
    pool = nullptr;
    platform = nullptr;
    window = nullptr;
    lobbyToJoin = 0;
}

} // namespace qevo
