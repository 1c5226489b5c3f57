// The player system's look-ups, counts, phases and profile-request helpers. Every walk goes
// over the twelve slots in slot order and skips free slots, so a stale player in a free slot
// never answers.
#include "gameplay/players/PlayerSystems.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "ui/UIManager.h"

#include "game_event_structure/ProfileComponents.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace game {

// A slot's player made anew: nothing of the slot's last player, unlocks included, carries over.
static void renewSlot(Player& player, Player::Kind kind, uint32_t slot)
{
    // The old player is destroyed and the new one built in the same storage, so the slot's address
    // stays the same and pointers to it, such as those in the race records, still point at a live
    // player.
    player.~Player();
    new (&player) Player(kind);
    // A fresh player does not know its slot, and the fallback names and the team calls rely on
    // this index.
    player.slotIndex = slot;
}

// "PLAYERADDED" or "PLAYERREMOVED" for one slot's player.
static void sendPlayerListMessage(const char* name, Player& player)
{
    // Without a bus the message is dropped, and adding or removing the player goes on as usual.
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    PlayerListMessage message{};
    message.player = &player;
    // The bus gets a pointer to the header but the size of the whole message, so the player
    // pointer behind the header counts as part of it.
    bus->send(&message.header, name, sizeof(message));
}

// Fills the lowest free slot and returns its player, or null when all slots are taken. With slots
// 0, 1 and 3 occupied, the new player lands in slot 2. Local index and local order are not worked
// out here.
Player* PlayerSystem::addPlayer(Player::Kind kind, const void* inputDevice)
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (isOccupied(slot))
            continue;
        Player& player = players[slot];
        renewSlot(player, kind, slot);
        player.inputDevice = inputDevice;
        player.phase = phase;
        // The slot counts as occupied before the message goes out, so a listener that looks the
        // player up by slot or id finds it. The team comes later, so listeners must not expect one
        // yet.
        occupied |= 1u << slot;
        ++numPlayers;
        sendPlayerListMessage("PLAYERADDED", player);
        // An online client leaves its teams alone here, because the host decides them and sends
        // the lists.
        if (groups.getRole() != network::kNetworkRoleClient)
            groups.addToFirstOpenTeam(player);
        return &player;
    }
    return nullptr;
}

// Empties one slot; null when it was already free. The pointer returned is the slot's address,
// which by then holds a newly made computer driver, so nothing about the removed player can be
// read through it.
Player* PlayerSystem::removePlayer(uint32_t slot)
{
    if (!isOccupied(slot))
        return nullptr;
    Player& player = players[slot];
    // Sent while the slot is still occupied and the player untouched, so listeners can read its
    // kart, race record and ids. Moving it below the renewal would hand them a blank computer
    // driver.
    sendPlayerListMessage("PLAYERREMOVED", player);
    if (groups.getRole() != network::kNetworkRoleClient)
        groups.removeFromTeam(player);
    player.setKart(nullptr);
    player.raceData = nullptr;
    player.setPad(nullptr, -1, -1); // withdraws the slot's banner and slogan lists
    // The bit must be cleared before the indices are recomputed, or the leaving player would still
    // be ranked among the local ones.
    occupied &= ~(1u << slot);
    if (mainLocalPlayer == &player)
        mainLocalPlayer = nullptr;
    // The slot's backing player is a plain computer driver until the slot is filled again.
    renewSlot(player, Player::eTypeAI, slot);
    numPlayers = numPlayers > 0 ? numPlayers - 1 : 0;
    // The order matters: assignTeamSlots ranks players by the local indices that this call has
    // just rewritten.
    recomputeLocalIndices();
    assignTeamSlots();
    return &player;
}

// Sets the players up once; later calls do nothing until releaseWhere clears playersSetUp.
// Offline, each free slot gets a computer driver; in an online role the slots stay as they are and
// just the team update runs.
void PlayerSystem::resetPlayers()
{
    if (playersSetUp)
        return;
    playersSetUp = true;
    if (groups.getRole() == network::kNetworkRoleOffline) {
        uint16_t added = 0;
        for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
            if (isOccupied(slot))
                continue;
            // addPlayer takes the lowest free slot, and the slots below this one are already
            // filled, so the player lands in exactly this slot.
            Player* player = addPlayer(Player::eTypeAI, nullptr);
            if (player == nullptr)
                break;
            // Computer drivers are numbered from 0x8000 in the order added, not by slot. With
            // humans in slots 0 and 1, slot 2 gets 0x8000 and slot 11 gets 0x8009.
            player->playerId = uint16_t(0x8000u + added++);
            player->assignedKartIndex = player->slotIndex;
            player->lobbySlot = -1;
            player->lobbyProfile = nullptr;
            if (UnlockablesProfileComponent* unlockables = player->getUnlockables()) {
                unlockables->selectBanner(int32_t(player->slotIndex));
                unlockables->selectSlogan(int32_t(player->slotIndex));
            }
        }
    }
    groups.update();
}

// Removes the players that pass the test. Removal never shifts players between slots, so the walk
// can carry on upwards without missing one. Clearing playersSetUp lets the next resetPlayers fill
// the gaps again.
void PlayerSystem::releaseWhere(bool (*match)(const Player&))
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (isOccupied(slot) && match(players[slot]))
            removePlayer(slot);
    playersSetUp = false;
}

void PlayerSystem::releaseAllPlayers()
{
    releaseWhere([](const Player&) { return true; });
    // Free slots are read as local profiles by the kart spawner and the crowd.
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        renewSlot(players[slot], Player::eTypeProfile, slot);
    occupied = 0;
    numPlayers = 0;
    mainLocalPlayer = nullptr;
}

void PlayerSystem::releaseAIPlayers()
{
    releaseWhere([](const Player& p) { return p.getKind() == Player::eTypeAI || p.getKind() == Player::eTypeRemoteAI; });
}

void PlayerSystem::releaseNonLocalPlayers()
{
    releaseWhere([](const Player& p) { return p.getKind() != Player::eTypeProfile; });
}

// Copies at most size - 1 bytes of a formatted text; an empty buffer stays untouched.
static void formatName(char* out, uint32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// With a buffer of at least one byte the result is terminated, and a text that is too long is cut
// off. Names from outside are passed as arguments to "%s", never as the format, so a percent sign
// in them stays plain text.
static void formatName(char* out, uint32_t size, const char* format, ...)
{
    if (out == nullptr || size == 0)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(out, size, format, args);
    va_end(args);
}

void PlayerSystem::getOnlineName(const Player&, char* out, uint32_t size) const
{
    // No lobby member list holds profile names yet: offline and online alike, the name is empty.
    formatName(out, size, "%s", "");
}

// Local players get their platform name, then a name built from the lead player, then an empty
// text. The other kinds get their driver's localised name, and "AI" with the slot number when no
// driver or key is known.
void PlayerSystem::getFallbackName(const Player& player, char* out, uint32_t size) const
{
    const uint32_t slot = player.slotIndex;
    switch (player.getKind()) {
    case Player::eTypeProfile: {
        const int32_t user = player.getLocalIndex();
        const char* name = localUserNames != nullptr && user >= 0 ? localUserNames(localUserNamesContext, user) : nullptr;
        if (name != nullptr) {
            formatName(out, size, "%s", name);
            return;
        }
        const Player* lead = mainLocalPlayer;
        if (lead == nullptr) {
            formatName(out, size, "Guest %d", int(slot));
            return;
        }
        const int32_t leadUser = lead->getLocalIndex();
        // The lead's name is borrowed just when it is known to exist. The nested call therefore
        // returns at the platform name and cannot recurse further. A lead named Sam and a player
        // with deviceIndex 1 give "Sam(2)".
        if (lead != &player && leadUser >= 1 && leadUser <= 3 && localUserNames != nullptr &&
            localUserNames(localUserNamesContext, leadUser) != nullptr) {
            char leadName[Player::kDisplayNameBytes];
            getFallbackName(*lead, leadName, sizeof(leadName));
            formatName(out, size, "%s(%d)", leadName, int(player.deviceIndex + 1));
            return;
        }
        formatName(out, size, "%s", "");
        return;
    }
    case Player::eTypeAI:
    case Player::eTypeRemote:
    case Player::eTypeRemoteAI: {
        if (player.driverChoice == Player::kNoDriver || player.driverChoice < 0) {
            formatName(out, size, "AI %d", int(slot));
            return;
        }
        const char* key = nameSources.driverKey != nullptr ? nameSources.driverKey(nameSources.context, player.driverChoice) : nullptr;
        if (key == nullptr) {
            formatName(out, size, "AI %d", int(slot));
            return;
        }
        const char* text = nameSources.text != nullptr ? nameSources.text(nameSources.context, key) : nullptr;
        if (text != nullptr)
            formatName(out, size, "%s", text);
        else
            formatName(out, size, "<%s>", key);
        return;
    }
    }
    formatName(out, size, "Player %d", int(slot));
}

bool PlayerSystem::getLocalUserName(const Player& player, char* out, uint32_t size) const
{
    const int32_t user = player.getLocalIndex();
    const char* name = localUserNames != nullptr && user >= 0 ? localUserNames(localUserNamesContext, user) : nullptr;
    if (name == nullptr || name[0] == '\0' || size == 0)
        return false;
    formatName(out, size, "%s", name);
    return true;
}

// A system set directly wins. Otherwise the table row whose class name matches gives the owner's
// system, and the cast relies on table rows and the owner's systems sharing one numbering.
UnlockSystem* PlayerSystem::getUnlockSystem() const
{
    if (unlockSystem != nullptr || owner == nullptr)
        return unlockSystem;
    uint32_t rows = 0;
    const GameSystemEntry* table = gameSystemTable(&rows);
    for (uint32_t row = 0; row < rows; ++row)
        if (std::strcmp(table[row].className, "UnlockSystem") == 0)
            return static_cast<UnlockSystem*>(owner->getSystemByRow(row));
    return nullptr;
}

void PlayerSystem::getDisplayName(const Player& player, char* out, uint32_t size) const
{
    // The online name is written first, even if empty, so the buffer is terminated before its
    // first byte decides whether the fallback is needed.
    getOnlineName(player, out, size);
    if (out != nullptr && size > 0 && out[0] == 0)
        getFallbackName(player, out, size);
}

// Resets the race record of each slot, free ones too, but links just the occupied slots to theirs.
// A player in a free slot has a null raceData.
void PlayerSystem::bindRaceData()
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        raceData[slot] = PlayerRaceData(&players[slot]);
        raceData[slot].resetRace();
        players[slot].raceData = isOccupied(slot) ? &raceData[slot] : nullptr;
    }
}

void PlayerSystem::clearRaceLists()
{
    for (Player& player : players)
        player.raceData = nullptr;
}

// The first occupied slot whose player passes `match`.
template <class Match>
static Player* findOccupied(Player* players, uint32_t occupied, Match match)
{
    // The shift binds tighter than the mask, so this tests bit `slot`. With occupied 0x5, just
    // slots 0 and 2 are offered to the match, and the lower one wins if both pass.
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot)
        if ((occupied >> slot & 1u) != 0 && match(players[slot]))
            return &players[slot];
    return nullptr;
}

Player* PlayerSystem::findPlayerByLocalIndex(int32_t index)
{
    return findOccupied(players, occupied, [index](const Player& p) {
        return p.getKind() == Player::eTypeProfile && p.getLocalIndex() == index;
    });
}

Player* PlayerSystem::findPlayerByPadSlot(int32_t padSlot)
{
    return findOccupied(players, occupied, [padSlot](const Player& p) {
        return p.getKind() == Player::eTypeProfile && p.getPadSlot() == padSlot;
    });
}

Player* PlayerSystem::findPlayerByLocalUser(int32_t localUser)
{
    return findOccupied(players, occupied, [localUser](const Player& p) {
        return p.getKind() == Player::eTypeProfile && p.getLocalUserIndex() == localUser;
    });
}

Player* PlayerSystem::findPlayerByController(int32_t order)
{
    return findOccupied(players, occupied, [order](const Player& p) {
        return p.getKind() == Player::eTypeProfile && p.localOrder == order;
    });
}

Player* PlayerSystem::findPlayerByInputDevice(const void* device)
{
    return findOccupied(players, occupied, [device](const Player& p) {
        return p.getKind() == Player::eTypeProfile && p.inputDevice == device;
    });
}

Player* PlayerSystem::findPlayerByInputController(int32_t controller)
{
    return findOccupied(players, occupied, [controller](const Player& p) {
        return p.getKind() == Player::eTypeProfile && p.inputController == controller;
    });
}

Player* PlayerSystem::findPlayerBySlotKey(int32_t key)
{
    return findOccupied(players, occupied, [key](const Player& p) {
        return p.getKind() == Player::eTypeProfile && p.slotKey == key;
    });
}

Player* PlayerSystem::findPlayerById(uint32_t id)
{
    // Ids are compared by their low 16 bits, so 0x18000 finds the player with id 0x8000. Unlike
    // the look-ups above, this one accepts players of every kind.
    const uint16_t low = static_cast<uint16_t>(id & 0xFFFFu);
    return findOccupied(players, occupied, [low](const Player& p) { return p.playerId == low; });
}

uint32_t PlayerSystem::countPlayersOfKind(Player::Kind kind) const
{
    uint32_t n = 0;
    // Free slots normally hold a computer driver as backing player, so without the occupied test a
    // count of eTypeAI would come out too high.
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (isOccupied(slot) && players[slot].getKind() == kind)
            ++n;
    return n;
}

bool PlayerSystem::isDriverTaken(int32_t driverChoice) const
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        const Player& p = players[slot];
        // Only local and remote humans reserve a driver; one chosen by a computer driver still
        // counts as free.
        const bool human = p.getKind() == Player::eTypeProfile || p.getKind() == Player::eTypeRemote;
        if (isOccupied(slot) && human && p.driverChoice == driverChoice)
            return true;
    }
    return false;
}

bool PlayerSystem::hasSpecialDriver(const Player& player)
{
    // An override with an index other than 0xFFFF replaces the chosen driver, so the choice no
    // longer decides the answer.
    if (player.overrideData != nullptr && player.overrideIndex != 0xFFFF)
        return false;
    return player.driverChoice >= 24 && player.driverChoice <= 26;
}

// Ranks local players by local index into localOrder, closing gaps: indices 0, 2 and 3 become
// orders 0, 1 and 2. Ranks above 3 and players who are not local get -1, which
// findPlayerByController relies on.
void PlayerSystem::assignTeamSlots()
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (!isOccupied(slot))
            continue;
        Player& p = players[slot];
        if (p.getKind() != Player::eTypeProfile) {
            p.localOrder = -1;
            continue;
        }
        int32_t rank = 0;
        for (uint32_t other = 0; other < kSlotCount; ++other) {
            const Player& o = players[other];
            if (isOccupied(other) && o.getKind() == Player::eTypeProfile && o.getLocalIndex() >= 0 &&
                o.getLocalIndex() < p.getLocalIndex())
                ++rank;
        }
        p.localOrder = rank > 3 ? -1 : rank;
    }
}

// One changed pad slot can shift the rank of the other local players, so the indices of all of
// them are worked out again.
void PlayerSystem::setPad(Player& player, const void* device, int32_t padSlot, int32_t localUser)
{
    player.setPad(device, padSlot, localUser);
    recomputeLocalIndices();
}

// A local player's index is the number of local players with a lower pad slot, not counting those
// without a pad (-1). Pad slots 4, 1 and 6 give indices 1, 0 and 2. Four is the limit; a fifth
// gets -1.
void PlayerSystem::recomputeLocalIndices()
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (!isOccupied(slot))
            continue;
        Player& p = players[slot];
        if (p.getKind() != Player::eTypeProfile) {
            p.setLocalIndex(-1);
            continue;
        }
        int32_t below = 0;
        for (uint32_t other = 0; other < kSlotCount; ++other) {
            const Player& o = players[other];
            if (isOccupied(other) && o.getKind() == Player::eTypeProfile && o.getPadSlot() != -1 &&
                o.getPadSlot() < p.getPadSlot())
                ++below;
        }
        p.setLocalIndex(below > 3 ? -1 : below);
    }
}

void PlayerSystem::copyPhase()
{
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (isOccupied(slot))
            players[slot].phase = phase;
}

// Only players in state 0 move on to state 1; other states are kept. The phase itself is copied to
// all occupied slots.
void PlayerSystem::enterFrontEndPhase()
{
    phase = 0;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (isOccupied(slot) && players[slot].state == 0)
            players[slot].state = 1;
    copyPhase();
}

void PlayerSystem::enterRacePhase()
{
    phase = 1;
    // Unlike the front end phase, this starts just the players that follow the race phase; the
    // rest keep their state but still receive the phase.
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (isOccupied(slot) && players[slot].followsRacePhase && players[slot].state == 0)
            players[slot].state = 1;
    copyPhase();
}

void PlayerSystem::enterTimeTrialPhase()
{
    phase = 2;
    copyPhase();
}

void PlayerSystem::leavePhase()
{
    // Each player's own leavePhase runs while the system's phase still has its old value;
    // copyPhase then gives them all phase 4.
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (isOccupied(slot))
            players[slot].leavePhase();
    phase = 4;
    copyPhase();
}

void PlayerSystem::requestProfile(int32_t kind, int32_t value)
{
    profiles.startRequest(invitedInputPlayer, kind, value);
    // The invited input player serves one request; the next starts without one unless it is set
    // again.
    invitedInputPlayer = nullptr;
}

void PlayerSystem::releaseOtherLocalUsers()
{
    signOutOtherPlayer();
    flags[0] = 0;
}

void PlayerSystem::signOutOtherPlayer()
{
    // The entries belong to devices: a player's platform user would match none of them.
    Player* other = findOccupied(players, occupied, [this](const Player& p) { return &p != mainLocalPlayer; });
    if (other != nullptr)
        profiles.releaseUser(other->inputDevice);
}

void PlayerSystem::requestSignIn(bool exclusive, int32_t kind)
{
    profiles.startSignIn(pendingSignInDevice, pendingSignInUser, exclusive, kind);
    // The pending device and user are used up by this request, so a later sign-in cannot pick them
    // up by accident. The sign-in is completed in update.
    pendingSignInDevice = nullptr;
    pendingSignInUser = -1;
}

qevo::QEerrno PlayerSystem::update(float)
{
    profiles.completeSignIn();
    return qevo::QE_OK;
}

void PlayerSystem::setLeadPlayer()
{
    // The player in slot 0 leads, whatever its kind. With slot 0 free there is no lead, and
    // getFallbackName then calls unnamed local players "Guest" and their slot.
    mainLocalPlayer = isOccupied(0) ? &players[0] : nullptr;
}

void PlayerSystem::clearOverrides()
{
    // Free slots are included. With no override data, hasSpecialDriver goes by the chosen driver
    // again, whatever overrideIndex still holds.
    for (Player& player : players)
        player.overrideData = nullptr;
}

void PlayerSystem::onEnterMainMenu()
{
    // onFlowReady sets its state only while the second and third flags are zero, so clearing them
    // here enables it again.
    flags[0] = flags[1] = flags[2] = 0;
    qevo::qeTrace("PlayerSystem::onEnterMainMenu, clearGameEventMode\n");
    if (owner != nullptr && owner->getEventStructure() != nullptr)
        owner->getEventStructure()->clearCurrentMode();
    if (network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance())
        network->getSessionManager().reset();
    // Cancels a quit that onPlayerPhaseChanged may have requested, so it does not carry over into
    // the menu.
    if (ui::Manager* manager = GameEventStructureFacade::findUIManager(owner))
        manager->quitRequested = false;
}

void PlayerSystem::onFlowReady()
{
    if (mainLocalPlayer != nullptr && flags[1] == 0 && flags[2] == 0)
        stateWord = 3;
}

void PlayerSystem::onPlayerPhaseChanged(Player& player, int32_t newPhase, int32_t raceFlowPhase)
{
    const network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    const bool client = network != nullptr && network->getNetworkRole() == network::kNetworkRoleClient;
    // Only an online client asks the interface to quit, and only when phase 17 arrives during race
    // flow phases 1 to 3. The player's phase is stored in every case.
    if (newPhase == 17 && client && raceFlowPhase >= 1 && raceFlowPhase <= 3)
        if (ui::Manager* manager = GameEventStructureFacade::findUIManager(owner))
            manager->quitRequested = true;
    player.phase = newPhase;
}

void PlayerSystem::setOverrideName(const char* name)
{
    qevo::qeStringCopy(overrideName, name, sizeof(overrideName));
}

} // namespace game
