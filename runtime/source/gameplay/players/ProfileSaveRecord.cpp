// Walks the player's component list in order; the stream's position checks every component's size.
#include "gameplay/players/ProfileSaveRecord.h"

#include "base/core/streams/QeStream.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponent.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/unlocks/UnlockSystem.h"

namespace game {

// Saves and loads a player's profile by handing the stream to each of its components in turn.
// Nothing in the stream separates or tags them, so the order and sizes of the components are the
// whole format, and a load must walk the same list as the save did. getSize works from a player it
// finds in the player system, while write, read and onLoaded use the player passed as context.
ProfileSaveRecord::ProfileSaveRecord(PlayerSystem* players) : SaveRecord("ProfileComponent"), players(players) {}

uint32_t ProfileSaveRecord::payloadSizeOf(const Player& player)
{
    uint32_t size = 0;
    for (uint32_t i = 0; i < player.getProfileComponentCount(); ++i)
        size += player.getProfileComponent(i)->getSaveSize();
    return size;
}

// The version is ignored: the components' current sizes answer for every format.
uint32_t ProfileSaveRecord::getSize(uint32_t) const
{
    if (players == nullptr)
        return 0;
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot) {
        const Player* player = players->getPlayer(slot);
        // getPlayer returns the slot's object even when the slot is free, so occupancy has to be
        // tested as well as the kind.
        if (players->isOccupied(slot) && player->getKind() == Player::eTypeProfile)
            return payloadSizeOf(*player);
    }
    return 0;
}

uint32_t ProfileSaveRecord::writeComponents(const ProfileComponent* const* components, uint32_t count, qevo::QeStream& out)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t start = out.tell();
        const uint32_t err = components[i]->write(out);
        if (err != qevo::QE_OK)
            return err;
        // A component of size 40 that starts at 100 must leave the stream at 140; otherwise the
        // components after it would be misplaced.
        if (out.tell() - start != components[i]->getSaveSize())
            return kSizeMismatch;
    }
    return qevo::QE_OK;
}

uint32_t ProfileSaveRecord::readComponents(ProfileComponent* const* components, uint32_t count, qevo::QeStream& in)
{
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t start = in.tell();
        const uint32_t err = components[i]->read(in);
        if (err != qevo::QE_OK)
            return err;
        if (in.tell() - start != components[i]->getSaveSize())
            return kSizeMismatch;
    }
    return qevo::QE_OK;
}

uint32_t ProfileSaveRecord::write(int32_t, qevo::QeStream& out, void* playerContext)
{
    const Player& player = *static_cast<const Player*>(playerContext);
    return writeComponents(player.getProfileComponents(), player.getProfileComponentCount(), out);
}

uint32_t ProfileSaveRecord::read(int32_t, qevo::QeStream& in, void* playerContext, uint32_t)
{
    Player& player = *static_cast<Player*>(playerContext);
    // Runs before any component is read, so a failed load still leaves the unlocks emptied, and
    // the components read before the failure keep their new data.
    player.resetUnlockables();
    return readComponents(player.getProfileComponents(), player.getProfileComponentCount(), in);
}

void ProfileSaveRecord::onLoaded(int32_t, void* playerContext)
{
    Player* player = static_cast<Player*>(playerContext);
    UnlockSystem* unlocks = players != nullptr ? players->getUnlockSystem() : nullptr;
    if (player != nullptr && unlocks != nullptr && player->getKind() == Player::eTypeProfile)
        unlocks->checkAllContentUnlocks(player);
}

} // namespace game
