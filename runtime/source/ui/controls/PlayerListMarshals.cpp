// The player-list row marshals. Only the shared list ("pl_results") holds player references, so a
// row reads a player only through that selection; any other bound value shows an empty row.
#include "ui/controls/PlayerListMarshals.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/controls/MarshalFactory.h"
#include "ui/controls/PlayerListControls.h"
#include "ui/controls/SignInControls.h"

#include <cstdio>
#include <cstring>

namespace ui {

using game::Player;
using qevo::qeUIHashName;

namespace {

// These hashes are compared with the `field` argument of the text and visibility queries, so the
// quoted names must match those the UI data uses. A name nothing here matches gives an empty text
// and, in the visibility query, a part that shows.
constexpr uint32_t kTeam = qeUIHashName("player_team");
constexpr uint32_t kName = qeUIHashName("player_name");
constexpr uint32_t kReady = qeUIHashName("player_ready");
constexpr uint32_t kNotReady = qeUIHashName("player_not_ready");
constexpr uint32_t kQuadrant = qeUIHashName("player_quadrant");
constexpr uint32_t kListRoot = qeUIHashName("list_root");
constexpr uint32_t kSingleBackground = qeUIHashName("bg_single");
constexpr uint32_t kTeamBackground = qeUIHashName("bg_team");
constexpr uint32_t kRow = qeUIHashName("row");
constexpr uint32_t kPortrait = qeUIHashName("player_portrait");
constexpr uint32_t kBanner = qeUIHashName("player_banner");
constexpr uint32_t kModifier = qeUIHashName("player_modifier");
constexpr uint32_t kNameBytes = 256; // 255 characters and the end

// Remote players count as human as well as profile ones, so both show their display name instead
// of the numbered "player" text.
bool isHuman(const Player& player)
{
    return player.getKind() == Player::eTypeProfile || player.getKind() == Player::eTypeRemote;
}

// The kind alone is not enough: a profile player with a negative local index has no local number
// to show, and "player_quadrant" prints that index plus one.
bool isLocal(const Player& player)
{
    return player.getKind() == Player::eTypeProfile && player.getLocalIndex() >= 0;
}

// The three lists are summed, so a single modifier in any of them is enough to show
// "player_modifier".
bool hasModifiers(const Player& player)
{
    const game::PlayModifierList& modifiers = player.getPlayModifiers();
    return modifiers.count(game::PlayModifierList::kOwn) + modifiers.count(game::PlayModifierList::kPinned) +
               modifiers.count(game::PlayModifierList::kGlobalList) !=
           0;
}

// May be null, which callers test. The cast checks nothing, so callers compare the address with
// the shared selection before they touch the shared list.
qevo::QeSelection* boundSelection(qevo::QeUIDataBinding& binding)
{
    return static_cast<qevo::QeSelection*>(binding.value(sizeof(qevo::QeSelection)));
}

// Reads `currentRow`, not the cursor that getIndex() gives, so the result does not depend on where
// the cursor stands. `row` is set to 0 without a selection, so it is valid even when no player
// comes back.
const Player* rowPlayer(qevo::QeUIDataBinding& binding, uint32_t* row)
{
    const qevo::QeSelection* selection = boundSelection(binding);
    *row = selection != nullptr ? selection->currentRow : 0;
    return playerAtRow(selection, *row);
}

} // namespace

// Gathered anew for each query, so a change of event shows at the next one. Without a game module
// the defaults stand: no player system, no team event, not public. `readyPhase` is not set here
// and keeps its default of true.
PlayerRowServices gamePlayerRowServices()
{
    PlayerRowServices services;
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return services;
    services.players = game->getPlayerSystem();
    if (game::GameEventStructureFacade* events = game->getEventStructure()) {
        services.teamEvent = events->currentTeamMode != 0;
        services.onlinePublic = strcmp(facadeEventMode(events), "online_public") == 0;
    }
    return services;
}

const Player* playerAtRow(const qevo::QeSelection* selection, uint32_t row)
{
    // Comparing addresses is what proves that the rows are player references. A row past the
    // list's end gives null through at(), just like an empty entry.
    if (selection == nullptr || selection != &sharedPlayerSelection())
        return nullptr;
    return sharedPlayerList().at(row);
}

void playerRowText(const PlayerRowServices& services, const Player* player, uint32_t row, uint32_t field,
                   qevo::QeUIString& out)
{
    out.assign("");
    if (player == nullptr)
        return;
    char text[kNameBytes + 24];
    if (field == kTeam) {
        // Without a player system the team counts as -1 and takes the "-|" form; team 0 is a real
        // team and prints "0|".
        const int32_t team = services.players != nullptr ? services.players->findTeamOfSlot(player->slotIndex) : -1;
        if (team >= 0)
            snprintf(text, sizeof(text), "%i|", int(team));
        else
            snprintf(text, sizeof(text), "-|");
    } else if (field == kName) {
        // Names are right-aligned in 16 columns: "Ann" gets 13 spaces before it, while a longer
        // name is kept whole. Other players are told apart by list row, not slot, so row 3 ends in
        // "player 3".
        if (isHuman(*player)) {
            char name[kNameBytes] = {};
            if (services.players != nullptr)
                services.players->getDisplayName(*player, name, sizeof(name));
            snprintf(text, sizeof(text), "%16s", name);
        } else {
            snprintf(text, sizeof(text), "%16s %d", "player", int(row));
        }
    } else if (field == kReady) {
        // Nine columns is the length of "Not Ready", so "Ready" gets four spaces and both texts
        // take the same width.
        snprintf(text, sizeof(text), "%9s", player->ready != 0 ? "Ready" : "Not Ready");
    } else if (field == kQuadrant && isLocal(*player)) {
        snprintf(text, sizeof(text), "lng_player%i", int(player->getLocalIndex()) + 1);
    } else {
        // Unknown fields land here, and so does "player_quadrant" for a player who is not local;
        // the text stays as emptied above.
        return;
    }
    out.assign(text);
}

// Every field but "list_root" starts as visible, so one without a rule below shows even on an
// empty row. For the two readiness fields the equality picks exactly one: a ready player shows
// "player_ready" and hides "player_not_ready".
void playerRowVisible(const PlayerRowServices& services, const Player* player, uint32_t field, bool* visible)
{
    if (field == kListRoot)
        return;
    *visible = true;
    if (field == kTeamBackground)
        *visible = services.teamEvent;
    else if (field == kSingleBackground)
        *visible = !services.teamEvent;
    else if (field == kPortrait || field == kBanner || field == kRow)
        *visible = player != nullptr;
    else if (field == kReady || field == kNotReady) {
        // Readiness shows only in a public lobby that asks for it.
        const bool asked = services.onlinePublic && player != nullptr && services.readyPhase;
        *visible = asked && (player->ready != 0) == (field == kReady);
    } else if (field == kModifier)
        *visible = player != nullptr && hasModifiers(*player);
    else if (field == kQuadrant)
        *visible = player != nullptr && isLocal(*player);
}

bool stepToPlayer(qevo::QeSelection& selection, const SharedPlayerList& list, bool forward)
{
    const uint32_t start = selection.getIndex();
    bool moved = false;
    // With entries A, empty, B and the cursor on A, a forward step passes index 1 and stops at 2.
    // The comparison with `start` ends the loop on a selection that wraps; without it a list of
    // empty entries would loop forever.
    do {
        moved = forward ? selection.next() : selection.previous();
    } while (moved && selection.getIndex() != start && list.at(selection.getIndex()) == nullptr);
    // The cursor may have moved over trailing empty entries before the end stopped it, so it is
    // put back rather than left on an empty row.
    if (!moved || list.at(selection.getIndex()) == nullptr) {
        selection.setIndex(start);
        return false;
    }
    // Wrapping all the way round to the same player does not count as a step.
    return selection.getIndex() != start;
}

void PlayerListRowMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    uint32_t row = 0;
    const Player* player = rowPlayer(binding, &row);
    playerRowText(gamePlayerRowServices(), player, row, field, out);
}

void PlayerListRowMarshal::adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible)
{
    uint32_t row = 0;
    const Player* player = rowPlayer(binding, &row);
    playerRowVisible(gamePlayerRowServices(), player, field, visible);
}

// Only the shared selection can be checked for empty entries; any other falls back to the paged
// list's own step. decrement() mirrors this.
bool PlayerListRowMarshal::increment(qevo::QeUIDataBinding& binding)
{
    qevo::QeSelection* selection = boundSelection(binding);
    if (selection == nullptr || selection != &sharedPlayerSelection())
        return PagedListSource::increment(binding);
    return stepToPlayer(*selection, sharedPlayerList(), true);
}

bool PlayerListRowMarshal::decrement(qevo::QeUIDataBinding& binding)
{
    qevo::QeSelection* selection = boundSelection(binding);
    if (selection == nullptr || selection != &sharedPlayerSelection())
        return PagedListSource::decrement(binding);
    return stepToPlayer(*selection, sharedPlayerList(), false);
}

qevo::QEerrno PlayerListRowMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    // Inside a member function `kName` is the class's type name, which hides the field hash of the
    // same name at the top of the file.
    return registerMarshalClass<PlayerListRowMarshal>(module, kName, made);
}

// Its type name differs from the row marshal's by a single "l" ("UIMarshal" against "UIMarshall"),
// and the two register separately, so the spellings must stay distinct.
qevo::QEerrno EmptyPlayerListMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<EmptyPlayerListMarshal>(module, kName, made);
}

} // namespace ui
