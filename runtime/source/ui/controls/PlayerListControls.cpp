// The shared player list and its populate control. A position's player is told apart by its
// local index and its player id together: remote players all have local index -1, so the index
// alone would never notice one remote player taking another's place.
#include "ui/controls/PlayerListControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/SignInControls.h"

#include <cstring>

namespace ui {

using game::Player;
using game::PlayerSystem;
using qevo::qeUIHashName;

namespace {

constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kGiftingPost = qeUIHashName("advantage_gifting_post");
constexpr uint32_t kAllPlayersReady = qeUIHashName("all_players_ready");
constexpr uint32_t kPlayersChanged = qeUIHashName("players_changed");
// The selection object, not the list itself, is registered under this name, and
// publishSharedPlayerList looks the same name up again to see whether that has been done.
constexpr const char* kSharedListName = "pl_results";

// Two kinds count as human, local profiles and remote players; a player of another kind fails both
// filters.
bool isHuman(const Player& player)
{
    return player.getKind() == Player::eTypeProfile || player.getKind() == Player::eTypeRemote;
}

// The gifting filter takes precedence and already demands a human, so humanOnly matters only when
// it is off. A human whose advantageGift is non-zero is dropped by it.
bool passes(const Player& player, const PlayerListFilters& filters)
{
    if (filters.advantageGift)
        return isHuman(player) && player.advantageGift == 0;
    return !filters.humanOnly || isHuman(player);
}

// Who stood at a position: an empty one matches nothing found there later.
struct Occupant {
    bool present;
    int32_t localIndex;
    uint16_t playerId;
};

// Copies the values instead of keeping the pointer, so a Player object that later carries another
// id still compares as different.
Occupant occupantOf(const Player* player)
{
    return player != nullptr ? Occupant{true, player->getLocalIndex(), player->playerId} : Occupant{false, -1, 0};
}

network::LobbySession* lobbySession()
{
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    return network != nullptr ? network->getLobbySession() : nullptr;
}

bool gameHasLobby(void*)
{
    return lobbySession() != nullptr;
}

// Writes the id only when it returns true; an empty or unbound slot leaves the caller's value
// alone.
bool gameLobbyMember(void*, uint32_t position, uint16_t* playerId)
{
    const network::LobbySession* session = lobbySession();
    const network::LobbyPlayerSlot* slot = session != nullptr ? session->getSlot(position) : nullptr;
    if (slot == nullptr || !slot->bound)
        return false;
    *playerId = slot->playerId;
    return true;
}

bool gameLobbyReady(void*)
{
    const network::LobbySession* session = lobbySession();
    return session != nullptr && session->isReady();
}

bool gameIsHost(void*)
{
    const network::LobbySession* session = lobbySession();
    return session != nullptr && session->isHost();
}

// Lists the player chosen in the manager's gifting data together with that player's team. The
// filters have no say here.
void fillGiftingResult(const PlayerListServices& services, SharedPlayerList& list)
{
    PlayerSystem& players = *services.players;
    // Without a manager the slot becomes kSlotCount, which the range test below rejects, so the
    // list stays empty.
    const uint32_t slot = services.manager != nullptr ? services.manager->getData().advantageGifting.playerSlot
                                                     : PlayerSystem::kSlotCount;
    if (slot >= PlayerSystem::kSlotCount || !players.isOccupied(slot))
        return;
    const int32_t team = players.findTeamOfSlot(slot);
    const game::PlayerGroups& groups = players.getGroups();
    // With team mode off, or for a player in no team, the chosen player is the only row.
    if (groups.getTeamMode() == 0 || team < 0) {
        list.push(players.getPlayer(slot));
        return;
    }
    // Vacant positions are skipped here, so the rows are packed, whereas fillTeams can keep gaps.
    for (uint32_t position = 0; position < groups.getGroupSize(uint32_t(team)); ++position)
        if (Player* member = groups.getGroupPlayer(uint32_t(team), position))
            list.push(member);
}

// Walks the teams in order, position by position. With the gifting filter, one team is left out
// and the remaining humans are packed; otherwise each position yields a row, even when vacant.
void fillTeams(const PlayerListServices& services, const PlayerListFilters& filters, SharedPlayerList& list)
{
    PlayerSystem& players = *services.players;
    const game::PlayerGroups& groups = players.getGroups();
    // Team numbers start at 0, so -1 matches none and no team is skipped unless the search finds
    // one.
    int32_t skippedTeam = -1;
    if (filters.advantageGift) {
        // The search ends at the first human with a non-zero advantageGift who belongs to a team;
        // one without a team leaves the value negative and the search goes on.
        for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount && skippedTeam < 0; ++slot) {
            const Player* player = players.isOccupied(slot) ? players.getPlayer(slot) : nullptr;
            if (player != nullptr && isHuman(*player) && player->advantageGift != 0)
                skippedTeam = players.findTeamOfSlot(slot);
        }
    }
    for (uint32_t team = 0; team < groups.getTeamCount(); ++team) {
        if (int32_t(team) == skippedTeam)
            continue;
        for (uint32_t position = 0; position < groups.getTeamSize(); ++position) {
            Player* player = groups.getGroupPlayer(team, position);
            if (filters.advantageGift) {
                if (player != nullptr && isHuman(*player))
                    list.push(player);
            } else {
                // A null row holds the place of a vacant or filtered position, which keeps the
                // teams aligned. With two teams of two and the second seat of team 0 vacant, the
                // rows are A, null, C, D, and team 1 still begins at row 2.
                list.push(player != nullptr && (!filters.humanOnly || isHuman(*player)) ? player : nullptr);
            }
        }
    }
}

void fillLobby(const PlayerListServices& services, const PlayerListFilters& filters, SharedPlayerList& list)
{
    for (uint32_t position = 0; position < PlayerListPopulate::kLobbyMembers; ++position) {
        // Starting from kNoPlayer means a callback that reports success without writing an id is
        // still skipped.
        uint16_t id = network::LobbyPlayerSlot::kNoPlayer;
        if (!services.lobbyMember(services.context, position, &id) || id == network::LobbyPlayerSlot::kNoPlayer)
            continue;
        Player* player = services.players->findPlayerById(id);
        // A lobby member whose id has no Player in the player system gets no row, so later members
        // move up.
        if (player != nullptr && passes(*player, filters))
            list.push(player);
    }
}

} // namespace

// A null entry is valid and takes up a row. When the list is full the player is refused; the fill
// functions ignore the result, so surplus rows are simply cut off.
bool SharedPlayerList::push(Player* player)
{
    if (count == kMaxEntries)
        return false;
    entries[count++] = player;
    return true;
}

SharedPlayerList& sharedPlayerList()
{
    static SharedPlayerList list;
    return list;
}

SharedPlayerSelection& sharedPlayerSelection()
{
    // Calling sharedPlayerList() in the initializer constructs the list before the selection that
    // is built on it, and so the list is also destroyed after it.
    static SharedPlayerSelection selection(sharedPlayerList());
    return selection;
}

// May be called repeatedly: once the name leads to this selection nothing more is registered.
// Comparing the address means a different buffer under the same name does not pass for ours.
qevo::QEerrno publishSharedPlayerList()
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    SharedPlayerSelection& selection = sharedPlayerSelection();
    if (registry.find(kSharedListName) == &selection)
        return qevo::QE_OK;
    return registry.addBuffer(kSharedListName, &selection);
}

// Fills *out only on success. The context is the event structure, which only the eventMode
// callback uses; the lobby callbacks ignore theirs and look the session up on each call.
qevo::QEerrno findPlayerListServices(PlayerListServices* out)
{
    SignInServices game;
    const qevo::QEerrno err = findSignInServices(&game);
    if (err != qevo::QE_OK)
        return err;
    PlayerListServices services;
    services.players = game.players;
    services.manager = game.manager;
    game::GameModule* module = game::GameModule::getInstance();
    if (game::GameEventStructureFacade* events = module != nullptr ? module->getEventStructure() : nullptr) {
        services.eventMode = &facadeEventMode;
        services.context = events;
    }
    services.hasLobby = &gameHasLobby;
    services.lobbyMember = &gameLobbyMember;
    services.lobbyReady = &gameLobbyReady;
    services.isHost = &gameIsHost;
    *out = services;
    return qevo::QE_OK;
}

// Rebuilds the list from the first source that applies: the gifting result, then teams, then the
// lobby, then the occupied slots in free play. If none applies, the list stays empty because it
// was cleared first.
void fillPlayerList(const PlayerListServices& services, const PlayerListFilters& filters, bool giftingResult,
                    SharedPlayerList& list)
{
    list.clear();
    if (services.players == nullptr)
        return;
    // "error" is merely a text that differs from "freeplay", so without a mode callback the last
    // branch adds nothing.
    const char* mode = services.eventMode != nullptr ? services.eventMode(services.context) : "error";
    if (giftingResult)
        fillGiftingResult(services, list);
    else if (services.players->getGroups().getTeamCount() != 0)
        fillTeams(services, filters, list);
    else if (services.hasLobby != nullptr && services.hasLobby(services.context) && services.lobbyMember != nullptr)
        fillLobby(services, filters, list);
    else if (mode != nullptr && strcmp(mode, "freeplay") == 0) {
        for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot) {
            Player* player = services.players->isOccupied(slot) ? services.players->getPlayer(slot) : nullptr;
            if (player != nullptr && passes(*player, filters))
                list.push(player);
        }
    }
}

const qevo::QeObjectTypeInfo PlayerListPopulate::typeInfo("PLPopulate", "PlayerListPopulate", &qevo::QeUIControl::typeInfo);

const char* PlayerListPopulate::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno PlayerListPopulate::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    PlayerListServices found;
    // Whatever the cause, a failed lookup is reported as QE_EINVAL, and configure is not reached.
    if (findPlayerListServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // Rows are shown whether or not the list could be published: the reading goes on.
    if (const qevo::QEerrno published = publishSharedPlayerList(); published != qevo::QE_OK) {
        qevo::qeSetErrno(qevo::QE_EINVAL);
        qevo::qeTraceChannel("UI", "PlayerListPopulate: \"pl_results\" is not published (%d)\n", int(published));
    }
    PlayerListFilters read;
    reader.getBool("adv_gift", &read.advantageGift);
    reader.getBool("human_only", &read.humanOnly);
    configure(found, read);
    return qevo::QE_OK;
}

void PlayerListPopulate::configure(const PlayerListServices& given, const PlayerListFilters& read)
{
    services = given;
    filters = read;
}

void PlayerListPopulate::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                     uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kActivate) {
        giftingResult = false;
        allReadySent = false;
        // Emptying the list makes the next update see each player it finds as new, so
        // "players_changed" goes out again even if the same players are present.
        sharedPlayerList().clear();
    } else if (pin.toPin == kGiftingPost) {
        // Stays set until the next "activate". Meanwhile update fills the list from the gifting
        // data and holds back "all_players_ready".
        giftingResult = true;
    }
}

void PlayerListPopulate::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (!isEffectivelyEnabled() || services.players == nullptr)
        return;
    SharedPlayerList& list = sharedPlayerList();
    // The old occupants must be noted before fillPlayerList, which overwrites the same shared
    // list.
    Occupant before[SharedPlayerList::kMaxEntries];
    const uint32_t beforeCount = list.size();
    for (uint32_t i = 0; i < beforeCount; ++i)
        before[i] = occupantOf(list.at(i));
    fillPlayerList(services, filters, giftingResult, list);
    // Only the host announces readiness, and once per activation: allReadySent blocks repeats
    // while the lobby stays ready. The list has already been refilled when the signal goes out.
    if (!giftingResult && !allReadySent && services.isHost != nullptr && services.isHost(services.context) &&
        services.lobbyReady != nullptr && services.lobbyReady(services.context)) {
        emitSignal(kAllPlayersReady);
        allReadySent = true;
    }
    for (uint32_t i = 0; i < list.size(); ++i) {
        const Player* player = list.at(i);
        if (player == nullptr)
            continue;
        // A row beyond the old count is treated as formerly empty, so a player appended to the
        // list counts as a change.
        const Occupant was = i < beforeCount ? before[i] : Occupant{false, -1, 0};
        // If remote player 7 gives way to remote player 9 in a row, both have local index -1 and
        // only the id reveals it. One difference is enough, so at most one signal is sent per
        // update.
        if (!was.present || was.localIndex != player->getLocalIndex() || was.playerId != player->playerId) {
            emitSignal(kPlayersChanged);
            break;
        }
    }
}

qevo::QEerrno PlayerListPopulate::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<PlayerListPopulate>(module, blockCount);
}

// The caller gets a one-letter string for the right or left page button. A null or unlisted device
// kind falls through to the last pair, so the result is never null.
const char* pageButtonGlyph(const char* kindName, bool right)
{
    if (kindName != nullptr && strcmp(kindName, "xinput_pad") == 0)
        return right ? "H" : "G";
    if (kindName != nullptr && strcmp(kindName, "xinput_wheel") == 0)
        return right ? "9" : "8";
    return right ? "d" : "c";
}

} // namespace ui
