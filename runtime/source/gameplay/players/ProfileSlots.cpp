// In-use entries (states 5 and 6) are the only ones a device's release touches.
#include "gameplay/players/ProfileSlots.h"

namespace game {

// Tracks which input device holds which sign-in entry, and one request at a time. startSignIn only
// records the request; completeSignIn later turns it into an entry. Releasing changes an entry's
// state but leaves its device pointer in place, so an entry's device means something only together
// with its state.
static bool inUse(const ProfileSlots::Entry& entry)
{
    return entry.state == ProfileSlots::kHasPlayer || entry.state == ProfileSlots::kLeadProfile;
}

void ProfileSlots::markUser(const void* user, bool reset)
{
    if (reset) {
        for (Entry& entry : entries) {
            entry.storageSlot = -1;
            entry.state = kFree;
        }
        request.state = kRequestIdle;
    }
    // After a reset no entry is in use, so this moves entries only when reset is false.
    releaseUser(user);
}

void ProfileSlots::clearOthers()
{
    for (Entry& entry : entries)
        if (!inUse(entry))
            entry.state = kFree;
    request.state = kRequestIdle;
}

int32_t ProfileSlots::release(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(kEntryCount))
        return -1;
    // The device may hold other entries too: with entries 0 and 2 in use by one device, release(2)
    // leaves entry 0 in state 1 and entry 2 in state 0.
    releaseUser(entries[index].user);
    entries[index].state = kFree;
    request.state = kRequestIdle;
    return index;
}

void ProfileSlots::releaseUser(const void* user)
{
    for (Entry& entry : entries)
        if (entry.user == user && inUse(entry))
            entry.state = kSignedOut;
}

void ProfileSlots::startRequest(Player* player, int32_t kind, int32_t value)
{
    request.player = player;
    request.kind = kind;
    request.value = value;
    // Keeps completeSignIn from consuming a profile request, which shares the same record and
    // asked state.
    request.signIn = false;
    request.state = kRequestAsked;
}

void ProfileSlots::startSignIn(const void* device, int32_t deviceUser, bool exclusive, int32_t kind)
{
    request.device = device;
    request.deviceUser = deviceUser;
    request.exclusive = exclusive;
    request.kind = kind;
    request.signIn = true;
    request.state = kRequestAsked;
}

void ProfileSlots::completeSignIn()
{
    if (request.state != kRequestAsked || !request.signIn)
        return;
    // With states 6, 0, 0, 3 an ordinary sign-in takes entry 1, while an exclusive one overwrites
    // entry 0 whatever its state.
    Entry* target = nullptr;
    if (request.exclusive) {
        target = &entries[0];
    } else {
        for (Entry& entry : entries)
            if (entry.state == kFree && target == nullptr)
                target = &entry;
    }
    if (target != nullptr) {
        target->storageSlot = request.deviceUser;
        target->state = request.exclusive ? kLeadProfile : kSignedIn;
        target->user = request.device;
        changed = true;
    }
    // Done even when no entry was free, so such a sign-in is dropped and not retried.
    request.device = nullptr;
    request.signIn = false;
    request.state = kRequestIdle;
}

int32_t ProfileSlots::findEntry(const void* device, int32_t status) const
{
    for (uint32_t index = 0; index < kEntryCount; ++index)
        if (entries[index].user == device && entries[index].state == status)
            return int32_t(index);
    return -1;
}

} // namespace game
