// In-use entries (states 5 and 6) are the only ones a user's release touches.
#include "gameplay/players/ProfileSlots.h"

namespace game {

static bool inUse(const ProfileSlots::Entry& entry)
{
    return entry.state == 5 || entry.state == 6;
}

void ProfileSlots::markUser(const void* user, bool reset)
{
    if (reset) {
        for (Entry& entry : entries) {
            entry.storageSlot = -1;
            entry.state = 0;
        }
        request.state = 0;
    }
    releaseUser(user);
}

void ProfileSlots::clearOthers()
{
    for (Entry& entry : entries)
        if (!inUse(entry))
            entry.state = 0;
    request.state = 0;
}

int32_t ProfileSlots::release(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(kEntryCount))
        return -1;
    releaseUser(entries[index].user);
    entries[index].state = 0;
    request.state = 0;
    return index;
}

void ProfileSlots::releaseUser(const void* user)
{
    for (Entry& entry : entries)
        if (entry.user == user && inUse(entry))
            entry.state = 1;
}

void ProfileSlots::startRequest(Player* player, int32_t kind, int32_t value)
{
    request.player = player;
    request.kind = kind;
    request.value = value;
    request.state = 1;
}

} // namespace game
