#include "engine/systems/animation/playback/QeAnimPlayerList.h"

#include "engine/systems/animation/playback/QeAnimJobs.h"

namespace qevo {

QeAnimPlayerList::QeAnimPlayerList(QeIAllocPool& pool, QePropertyRegistry* properties, QeAnimJobPool& jobPool)
    : players(pool), registry(properties), jobs(jobPool)
{
}

QeAnimPlayerList::~QeAnimPlayerList()
{
    complete();
}

QEerrno QeAnimPlayerList::reserve(uint32_t capacity)
{
    return players.reserve(capacity);
}

QEerrno QeAnimPlayerList::add(QeAnimPlayer* player)
{
    return players.pushBack(player);
}

QEerrno QeAnimPlayerList::remove(QeAnimPlayer* player)
{
    // A removal mid-frame (a despawn from a flow step) precedes the frame's completion: the jobs
    // hold their own copies of the pointers, so the player must not be left to them.
    complete();
    return players.removeValue(player);
}

void QeAnimPlayerList::update(float dt)
{
    complete(); // a frame whose completion did not run still must not reuse live records
    if (players.isEmpty())
        return;
    jobs.start(players.begin(), players.size(), dt);
    pending = true;
}

void QeAnimPlayerList::complete()
{
    if (!pending)
        return;
    jobs.complete();
    pending = false;
}

} // namespace qevo
