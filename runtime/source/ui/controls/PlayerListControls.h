// The menus' player list: "PlayerListPopulate" refills the program's one shared list every update
// (the gifting result, the teams of a team event, the lobby's members or the free-play slots, by
// the first that applies), says "all_players_ready" once per activation when the lobby is ready on
// the host, and "players_changed" when a position holds another player than before. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
}
namespace game {
class Player;
class PlayerSystem;
} // namespace game

namespace ui {

class Manager;

// The one list of the program ("pl_results"): player references, an entry may be empty.
class SharedPlayerList {
public:
    static constexpr uint32_t kMaxEntries = 24; // twelve slots, and an empty entry for each
    void clear() { count = 0; }
    bool push(game::Player* player); // false when full: the entry is skipped
    uint32_t size() const { return count; }
    game::Player* at(uint32_t index) const { return index < count ? entries[index] : nullptr; }
    // The entry's own address (what a row marshal reads); null past the end.
    game::Player* const* entryAddress(uint32_t index) const { return index < count ? &entries[index] : nullptr; }

private:
    game::Player* entries[kMaxEntries] = {};
    uint32_t count = 0;
};
SharedPlayerList& sharedPlayerList();

// The shared list's cursor, published as "pl_results": it starts at 0 and does not wrap.
class SharedPlayerSelection final : public qevo::QeSelection {
public:
    explicit SharedPlayerSelection(const SharedPlayerList& players) : list(&players) { wrap = false; }
    uint32_t count() const override { return list->size(); }
    const void* getCurrent() const override { return list->entryAddress(getIndex()); }

private:
    const SharedPlayerList* list;
};
SharedPlayerSelection& sharedPlayerSelection();
// Registers the shared selection as "pl_results" with the UI's bound data unless it is there
// already (a UI system made anew starts without it); the registry's error otherwise.
qevo::QEerrno publishSharedPlayerList();

struct PlayerListServices {
    game::PlayerSystem* players = nullptr;
    Manager* manager = nullptr;
    const char* (*eventMode)(void* context) = nullptr; // "error" for none
    // The lobby: whether a session exists, member `position`'s player id (false when the member's
    // profile is not loaded), whether every member is ready, whether this machine hosts.
    bool (*hasLobby)(void* context) = nullptr;
    bool (*lobbyMember)(void* context, uint32_t position, uint16_t* playerId) = nullptr;
    bool (*lobbyReady)(void* context) = nullptr;
    bool (*isHost)(void* context) = nullptr;
    void* context = nullptr;
};
// The game's: 22 without the game module or its player system.
qevo::QEerrno findPlayerListServices(PlayerListServices* out);

struct PlayerListFilters {
    bool advantageGift = false; // "adv_gift"
    bool humanOnly = false;     // "human_only"
};

// Fills `list` by the first rule that applies (gifting result, team event, lobby, free play).
void fillPlayerList(const PlayerListServices& services, const PlayerListFilters& filters, bool giftingResult,
                    SharedPlayerList& list);

class PlayerListPopulate final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PLPopulate", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("PLPO");
    static constexpr uint32_t kLobbyMembers = 12;
    explicit PlayerListPopulate(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "adv_gift" and "human_only" (false); 22 without the game's services.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate" empties the list and re-arms "all_players_ready"; "advantage_gifting_post" shows the gifting result.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    void configure(const PlayerListServices& services, const PlayerListFilters& filters);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    PlayerListServices services;
    PlayerListFilters filters;
    bool allReadySent = false;
    bool giftingResult = false;
};

// The page buttons' glyph of a device kind: "G"/"H" for a pad, "8"/"9" for a wheel, "c"/"d" else.
const char* pageButtonGlyph(const char* kindName, bool right);

} // namespace ui
