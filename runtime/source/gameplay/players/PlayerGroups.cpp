// Team membership as slot lists; a list holds each slot at most once and its humans first.
#include "gameplay/players/PlayerGroups.h"

#include "base/core/QeTrace.h"
#include "game_event_structure/Player.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"

namespace game {

// The mode that update() last acted on. It is static, so it is shared by all PlayerGroups objects
// and outlives each of them.
uint32_t PlayerGroups::lastAppliedMode = 0;

TeamMessageSink::~TeamMessageSink() = default;

PlayerGroups::PlayerGroups(PlayerSystem& players) : players(players) {}

const char* PlayerGroups::modeText(uint32_t mode)
{
    // The tables of texts, team counts and signals share one index order and must change together:
    // mode 3 is the four-team text, the count 4 and the signal "Four".
    static const char* const texts[kModeCount] = {"lng_lobbyscreen_teams_count_none", "lng_lobbyscreen_teams_2",
                                                  "lng_lobbyscreen_teams_3", "lng_lobbyscreen_teams_4",
                                                  "lng_lobbyscreen_teams_6"};
    return mode < kModeCount ? texts[mode] : "-INVALID-";
}

uint32_t PlayerGroups::teamCountOfMode(uint32_t mode)
{
    // A mode is an index and not a team count: mode 4 stands for six teams. An invalid mode counts
    // as no teams.
    static const uint32_t counts[kModeCount] = {0, 2, 3, 4, 6};
    return mode < kModeCount ? counts[mode] : 0;
}

uint32_t PlayerGroups::toggledTeamMode(uint32_t mode, uint32_t localPlayers)
{
    if (mode != 0)
        return 0;
    // Indexed by the number of local players, giving a mode: 2 players get mode 4 (six teams), 3
    // get mode 3 (four teams), 4 get mode 2 (three teams). With 0, 1 or more than 4 the teams stay
    // off.
    static const uint32_t byLocalPlayers[] = {0, 0, 4, 3, 2};
    return localPlayers < sizeof(byLocalPlayers) / sizeof(byLocalPlayers[0]) ? byLocalPlayers[localPlayers] : 0;
}

const char* PlayerGroups::teamModeSignal(uint32_t mode)
{
    static const char* const signals[kModeCount] = {"TeamOff", "Two", "Three", "Four", "Six"};
    return mode < kModeCount ? signals[mode] : nullptr;
}

uint32_t PlayerGroups::getTeamSize() const
{
    const uint32_t count = getTeamCount();
    // The size is 0 while teams are off, which also guards the division; callers then find no open
    // place in any team.
    return count != 0 ? kMaxMembers / count : 0;
}

int32_t PlayerGroups::getRole() const
{
    // An override of 0 or more wins over the network's role; a negative one means there is none.
    // Without a network module the game counts as offline.
    if (roleOverride >= 0)
        return roleOverride;
    const network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    return network != nullptr ? network->getNetworkRole() : network::kNetworkRoleOffline;
}

uint32_t PlayerGroups::getGroupSlot(uint32_t team, uint32_t position) const
{
    // kMaxMembers means "no slot" here. It cannot be mistaken for a member, because insertSlot
    // refuses slots from that value up.
    return team < kMaxTeams && position < groups[team].count ? groups[team].slots[position] : kMaxMembers;
}

Player* PlayerGroups::getGroupPlayer(uint32_t team, uint32_t position) const
{
    const uint32_t slot = getGroupSlot(team, position);
    return slot < PlayerSystem::kSlotCount ? players.getPlayer(slot) : nullptr;
}

int32_t PlayerGroups::findTeamOfSlot(uint32_t slot) const
{
    // Searches the lists of all possible teams, not just those of the current mode.
    for (uint32_t team = 0; team < kMaxTeams; ++team)
        for (uint32_t k = 0; k < groups[team].count; ++k)
            if (groups[team].slots[k] == slot)
                return int32_t(team);
    return -1;
}

bool PlayerGroups::isComputerSlot(uint32_t slot) const
{
    const Player* player = players.getPlayer(slot);
    // A slot without a player is not a computer's, so addToTeam would not put a human in front of
    // it.
    return player != nullptr && (player->getKind() == Player::eTypeAI || player->getKind() == Player::eTypeRemoteAI);
}

void PlayerGroups::appendSlot(uint32_t team, uint32_t slot)
{
    insertSlot(team, groups[team].count, slot);
}

// Needs a position no greater than the count and a slot not yet listed, as neither is checked. A
// full list or a slot out of range is ignored without a word.
void PlayerGroups::insertSlot(uint32_t team, uint32_t position, uint32_t slot)
{
    Group& group = groups[team];
    if (group.count >= kMaxMembers || slot >= kMaxMembers)
        return;
    // Shifts from the end so nothing is overwritten before it is copied: inserting at 1 into {4,
    // 7, 9} moves 9 to index 3, then 7 to index 2.
    for (uint32_t k = group.count; k > position; --k)
        group.slots[k] = group.slots[k - 1];
    group.slots[position] = uint8_t(slot);
    ++group.count;
    group.flags |= kFlagSend | kFlagChanged;
}

// The position must hold a member; on an empty list the unsigned count would wrap.
void PlayerGroups::eraseAt(uint32_t team, uint32_t position)
{
    Group& group = groups[team];
    for (uint32_t k = position; k + 1 < group.count; ++k)
        group.slots[k] = group.slots[k + 1];
    --group.count;
    group.flags |= kFlagSend | kFlagChanged;
}

void PlayerGroups::emptyAll()
{
    // The flags stay as they are, and a refill through insertSlot marks the teams it touches.
    // clearTeams is the variant that marks every team.
    for (Group& group : groups)
        group.count = 0;
}

void PlayerGroups::setTeamMode(uint32_t mode)
{
    if (getRole() == network::kNetworkRoleClient)
        return;
    // A mode past the end becomes the last one, six teams, and not "off".
    teamMode = mode < kModeCount ? mode : kModeCount - 1;
    rebalance();
}

void PlayerGroups::resetTeamMode()
{
    // The lists are emptied on a client too; only the mode change after it is kept from clients.
    // With the lists empty and the mode 0, rebalance has nobody to move.
    emptyAll();
    if (getRole() == network::kNetworkRoleClient)
        return;
    teamMode = 0;
    rebalance();
}

// Does not look in other teams and does not apply the mode's team size, so a caller that moves a
// player must remove it first, as moveToTeam does.
void PlayerGroups::addToTeam(uint32_t team, const Player& player)
{
    if (team >= kMaxTeams || player.slotIndex >= kMaxMembers)
        return;
    const Group& group = groups[team];
    uint32_t position = group.count;
    const bool computer = player.getKind() == Player::eTypeAI || player.getKind() == Player::eTypeRemoteAI;
    if (!computer)
        for (uint32_t k = 0; k < group.count; ++k)
            if (isComputerSlot(group.slots[k])) {
                // The first computer driver marks the end of the humans. With humans 2 and 3 ahead
                // of computers 5 and 6, a new human 4 goes to position 2 and gives {2, 3, 4, 5,
                // 6}.
                position = k;
                break;
            }
    insertSlot(team, position, player.slotIndex);
}

void PlayerGroups::addToFirstOpenTeam(const Player& player)
{
    const uint32_t size = getTeamSize();
    // When every team is full, or teams are off, the player is left without a team.
    for (uint32_t team = 0; team < getTeamCount(); ++team)
        if (groups[team].count < size) {
            addToTeam(team, player);
            return;
        }
}

qevo::QEerrno PlayerGroups::removeFromTeam(const Player& player)
{
    for (uint32_t team = 0; team < kMaxTeams; ++team)
        for (uint32_t k = 0; k < groups[team].count; ++k)
            if (groups[team].slots[k] == player.slotIndex) {
                // Returning at once is enough for a slot listed once, and it also avoids walking
                // on through a list that has just been shifted.
                eraseAt(team, k);
                return qevo::QE_OK;
            }
    return qevo::qeSetErrno(qevo::QE_ENOENT);
}

void PlayerGroups::moveToTeam(const Player& player, uint32_t team)
{
    // The result is ignored on purpose of the flow: a player without a team simply joins the new
    // one. A client shows the move at once and then asks the host, whose next list for the team
    // replaces the local one.
    removeFromTeam(player);
    addToTeam(team, player);
    if (getRole() == network::kNetworkRoleClient && messageSink != nullptr)
        messageSink->sendTeamRequest(team, player.playerId);
}

void PlayerGroups::clearTeams()
{
    for (Group& group : groups) {
        group.count = 0;
        group.flags |= kFlagSend | kFlagChanged;
    }
}

void PlayerGroups::assignInSlotOrder()
{
    if (teamMode == 0)
        return;
    emptyAll();
    const uint32_t size = getTeamSize();
    uint32_t team = 0;
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount && team < getTeamCount(); ++slot) {
        if (!players.isOccupied(slot))
            continue;
        addToTeam(team, *players.getPlayer(slot));
        // A team is filled before the next one starts: with a size of 4, the first four occupied
        // slots make up team 0 and the fifth opens team 1.
        if (groups[team].count >= size)
            ++team;
    }
}

void PlayerGroups::shuffleTeams()
{
    if (teamMode == 0)
        return;
    emptyAll();
    // Only occupied slots go into the list, so the dealing below can use each player without a
    // null test.
    uint32_t order[PlayerSystem::kSlotCount];
    uint32_t n = 0;
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot)
        if (players.isOccupied(slot))
            order[n++] = slot;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t other = uint32_t(random.rangeInt(0, int32_t(n)));
        const uint32_t held = order[k];
        order[k] = order[other];
        order[other] = held;
    }
    // Dealing in turn keeps the team sizes within one of each other: 7 players in 3 teams give 3,
    // 2 and 2.
    for (uint32_t k = 0; k < n; ++k)
        addToTeam(k % getTeamCount(), *players.getPlayer(order[k]));
}

// Fits the present lists to the current mode while moving as few members as it can. Those within
// the first `size` places of a remaining team stay; the others are taken out and given the free
// places. With 12 members in all, two full teams of 6 becoming three of 4 displace two members
// from each, and these four fill the third team.
void PlayerGroups::rebalance()
{
    const uint32_t teams = getTeamCount();
    const uint32_t size = getTeamSize();
    uint32_t freePlaces[kMaxTeams * kMaxMembers];
    uint32_t freeCount = 0;
    uint32_t displaced[kMaxMembers * kMaxTeams];
    uint32_t displacedCount = 0;
    for (uint32_t team = 0; team < kMaxTeams; ++team) {
        // Runs past the team size up to kMaxMembers, since the members to displace sit there.
        // Within a remaining team erasing starts only beyond the size, so it opens no gap among
        // the places already counted.
        for (uint32_t k = 0; k < kMaxMembers;) {
            const bool inLayout = team < teams && k < size;
            const bool held = k < groups[team].count;
            if (inLayout && !held)
                freePlaces[freeCount++] = team;
            if (!inLayout && held) {
                displaced[displacedCount++] = groups[team].slots[k];
                eraseAt(team, k);
                continue; // the next member moved into this position
            }
            ++k;
        }
    }
    // Too few places means everyone is dealt out anew. With teams off there are no places at all:
    // the members are already erased, and assignInSlotOrder returns at once, leaving the lists
    // empty.
    if (freeCount < displacedCount) {
        assignInSlotOrder();
        return;
    }
    // Each entry of freePlaces is one place and names its team, so a team with two places appears
    // twice. A displaced slot that no longer has a player is dropped.
    for (uint32_t i = 0; i < displacedCount; ++i)
        if (const Player* player = players.getPlayer(displaced[i]))
            addToTeam(freePlaces[i], *player);
}

uint32_t PlayerGroups::applyTeamsToRace()
{
    const uint32_t teams = getTeamCount();
    const uint32_t size = getTeamSize();
    // Players in no list keep the team index they had. The result is the team count, 0 when teams
    // are off.
    for (uint32_t team = 0; team < teams; ++team)
        for (uint32_t k = 0; k < groups[team].count && k < size; ++k) {
            Player* player = players.getPlayer(groups[team].slots[k]);
            if (player != nullptr && player->raceData != nullptr)
                player->raceData->teamIndex = int32_t(team);
        }
    return teams;
}

bool PlayerGroups::applyChosenTeamsToRace(uint32_t raceTeams)
{
    // The lobby's teams are used only when their number matches the race's; otherwise no race data
    // is touched and the caller gets false.
    if (raceTeams == 0 || getTeamCount() != raceTeams)
        return false;
    // The computer drivers are placed as well at first, then set back to -1 below, so only the
    // players' own choices count in the sizes.
    applyTeamsToRace();
    // The computer drivers fill the teams round the players' choices, evenly.
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot)
        if (Player* player = players.isOccupied(slot) && isComputerSlot(slot) ? players.getPlayer(slot) : nullptr)
            if (player->raceData != nullptr)
                player->raceData->teamIndex = -1;
    uint32_t sizes[kMaxTeams] = {};
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot) {
        const Player* player = players.isOccupied(slot) ? players.getPlayer(slot) : nullptr;
        const int32_t team = player != nullptr && player->raceData != nullptr ? player->raceData->teamIndex : -1;
        if (team >= 0 && uint32_t(team) < raceTeams)
            ++sizes[team];
    }
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot) {
        Player* player = players.isOccupied(slot) ? players.getPlayer(slot) : nullptr;
        // A human who chose no team also passes this test and is placed like a computer driver.
        if (player == nullptr || player->raceData == nullptr ||
            (player->raceData->teamIndex >= 0 && uint32_t(player->raceData->teamIndex) < raceTeams))
            continue;
        // Ties go to the lower team, and the size is raised after each driver: sizes {2, 1, 1}
        // send the next driver to team 1 and the one after to team 2.
        uint32_t fewest = 0;
        for (uint32_t team = 1; team < raceTeams; ++team)
            if (sizes[team] < sizes[fewest])
                fewest = team;
        player->raceData->teamIndex = int32_t(fewest);
        ++sizes[fewest];
    }
    return true;
}

void PlayerGroups::update()
{
    const bool client = getRole() == network::kNetworkRoleClient;
    if (teamMode != lastAppliedMode) {
        if (!client) {
            // Between two team modes the present lists are kept as far as they fit; coming from
            // "off" there is nothing to keep, so the slots are dealt in order. A client does
            // neither, as its lists come from the host.
            if (lastAppliedMode != 0)
                rebalance();
            else
                assignInSlotOrder();
        }
        if (teamMode == 0)
            clearTeams();
        lastAppliedMode = teamMode;
    }
    // Only a host with teams on sends lists. Elsewhere the send flags stay set and wait.
    if (getTeamCount() == 0 || getRole() != network::kNetworkRoleHost)
        return;
    for (uint32_t team = 0; team < kMaxTeams; ++team) {
        Group& group = groups[team];
        if ((group.flags & kFlagSend) == 0)
            continue;
        uint16_t ids[kMaxMembers];
        for (uint32_t k = 0; k < group.count; ++k) {
            const Player* player = players.getPlayer(group.slots[k]);
            // A slot without a player is sent as id 0, so the ids still match the count passed
            // with them.
            ids[k] = player != nullptr ? player->playerId : 0;
        }
        if (messageSink != nullptr)
            messageSink->sendTeamList(team, ids, group.count);
        // Cleared per team, so a list goes out again only after its next change or after
        // markAllForSending.
        group.flags &= uint8_t(~kFlagSend);
    }
}

void PlayerGroups::markAllForSending()
{
    // Makes the host send every list again at its next update. The changed flag is left alone,
    // because the lists are the same.
    for (Group& group : groups)
        group.flags |= kFlagSend;
}

Player* PlayerGroups::findByRemoteId(uint16_t remoteId) const
{
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot)
        if (players.isOccupied(slot) && players.getPlayer(slot)->playerId == remoteId)
            return players.getPlayer(slot);
    return nullptr;
}

void PlayerGroups::onTeamRequest(uint32_t team, uint16_t remoteId, int32_t senderPeer)
{
    // Runs only on the host and only for teams of the current mode. The move marks the old and the
    // new team, so update() then sends both lists out.
    if (getRole() != network::kNetworkRoleHost || team >= getTeamCount())
        return;
    Player* player = findByRemoteId(remoteId);
    if (player == nullptr)
        return;
    // A machine moves only its own players.
    if (player->peer != senderPeer) {
        qevo::qeTraceChannel("GAME", "PlayerGroups: peer %d asked to move player %u of peer %d\n", int(senderPeer),
                             unsigned(remoteId), int(player->peer));
        return;
    }
    moveToTeam(*player, team);
}

void PlayerGroups::onTeamList(uint32_t team, const uint16_t* remoteIds, uint32_t count, int32_t senderPeer,
                              int32_t hostPeer)
{
    // Only a client takes lists, and only from the host's own peer.
    if (getRole() != network::kNetworkRoleClient || team >= getTeamCount() || senderPeer != hostPeer)
        return;
    if (remoteIds == nullptr || count > kMaxMembers)
        return;
    Group& group = groups[team];
    // The list is replaced whole and in the order sent, so the host's humans-first order carries
    // over without addToTeam. Ids that match no player here are skipped and can leave the list
    // shorter.
    group.count = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const Player* player = findByRemoteId(remoteIds[k]);
        if (player == nullptr || player->slotIndex >= kMaxMembers)
            continue;
        bool listed = false;
        // Keeps a repeated id from listing a slot twice. As `count` is at most kMaxMembers, the
        // appended slots also stay inside the array.
        for (uint32_t j = 0; j < group.count; ++j)
            listed = listed || group.slots[j] == player->slotIndex;
        if (!listed)
            group.slots[group.count++] = uint8_t(player->slotIndex);
    }
    // Only the changed flag is set, since sending lists is the host's part.
    group.flags |= kFlagChanged;
}

} // namespace game
