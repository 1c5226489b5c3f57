// The player's unlockables, a short list scanned in order, and its display name.
#include "game_event_structure/Player.h"

#include <cstring>

namespace game {

qevo::QEerrno Player::addUnlockable(int32_t unlockKind, int32_t value)
{
    if (hasUnlockable(unlockKind, value))
        return qevo::QE_OK;
    if (unlockCount == kUnlockCapacity)
        return qevo::QE_ENOMEM;
    unlocks[unlockCount][0] = unlockKind;
    unlocks[unlockCount][1] = value;
    ++unlockCount;
    return qevo::QE_OK;
}

bool Player::hasUnlockable(int32_t unlockKind, int32_t value) const
{
    for (uint32_t i = 0; i < unlockCount; ++i)
        if (unlocks[i][0] == unlockKind && unlocks[i][1] == value)
            return true;
    return false;
}

void Player::setDisplayName(const char* name)
{
    std::strncpy(displayName, name != nullptr ? name : "", kDisplayNameBytes - 1);
    displayName[kDisplayNameBytes - 1] = 0;
}

} // namespace game
