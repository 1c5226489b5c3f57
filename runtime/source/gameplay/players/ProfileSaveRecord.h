// The profile's save record: a local player's profile components one after another, each exactly
// its own size, with no header, name or length of its own. The "Profile" collection holds it.
#pragma once
#include "gameplay/players/SaveCollection.h"

namespace game {

class Player;
class ProfileComponent;
class PlayerSystem;

class ProfileSaveRecord final : public SaveRecord {
public:
    static constexpr uint32_t kSizeMismatch = qevo::QE_EILSEQ; // a component moved the stream by other than its size

    // `players` gives the size before there is a player to ask; may be null.
    explicit ProfileSaveRecord(PlayerSystem* players);

    // `playerContext` is the Player; the first failing component's code, or 86.
    uint32_t write(int32_t platformIndex, qevo::QeStream& out, void* playerContext) override;
    // Empties the player's unlocks first, so a profile never keeps another's.
    uint32_t read(int32_t platformIndex, qevo::QeStream& in, void* playerContext, uint32_t version) override;
    // The unlock system re-checks the loaded player's career content: what was read may meet
    // rules the profile did not meet when its player joined.
    void onLoaded(int32_t platformIndex, void* playerContext) override;
    // The first occupied local profile player's payload; 0 when there is none.
    uint32_t getSize(uint32_t version) const override;

    static uint32_t payloadSizeOf(const Player& player);
    // The walks over any component list, in order; the first failure's code or 86.
    static uint32_t writeComponents(const ProfileComponent* const* components, uint32_t count, qevo::QeStream& out);
    static uint32_t readComponents(ProfileComponent* const* components, uint32_t count, qevo::QeStream& in);

private:
    PlayerSystem* players;
};

} // namespace game
