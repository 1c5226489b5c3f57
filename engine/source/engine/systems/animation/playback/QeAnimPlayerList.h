// The players that are playing, stepped once per frame in jobs. Components add and remove players
// on the update thread. The jobs started by update() hold copies of the player pointers until
// complete(), so a removal in between first waits for them: once remove() returns, no job steps the
// removed player and its targets may be released or destroyed.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeAnimJobPool;
class QeAnimPlayer;
class QeIAllocPool;
class QePropertyRegistry;

class QeAnimPlayerList {
public:
    // registry: handed on to the components (may be null); jobs: owned by the caller.
    QeAnimPlayerList(QeIAllocPool& pool, QePropertyRegistry* registry, QeAnimJobPool& jobs);
    ~QeAnimPlayerList();
    QeAnimPlayerList(const QeAnimPlayerList&) = delete;
    QeAnimPlayerList& operator=(const QeAnimPlayerList&) = delete;

    QEerrno reserve(uint32_t capacity); // 12 when out of memory
    QEerrno add(QeAnimPlayer* player);    // appended; 12 when the list cannot grow
    QEerrno remove(QeAnimPlayer* player); // waits for pending jobs; first equal entry, order kept; 2 when absent
    uint32_t size() const { return players.size(); }

    // Starts this frame's jobs (dt in seconds); with no player nothing happens.
    void update(float dt);
    // Waits for the jobs update() started; nothing when none are pending.
    void complete();
    bool isPending() const { return pending; }

    QePropertyRegistry* getRegistry() const { return registry; }
    QeAnimJobPool& getJobPool() const { return jobs; }

private:
    QeArray<QeAnimPlayer*> players; // not owned
    QePropertyRegistry* registry;
    QeAnimJobPool& jobs;
    bool pending = false; // jobs started and not yet waited for
};

} // namespace qevo
