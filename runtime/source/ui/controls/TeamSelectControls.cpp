// The team-select data source and the team-size decision. The field names of every team cell are
// hashed once into one sorted table that all instances share.
#include "ui/controls/TeamSelectControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/GamerPictureSystem.h"
#include "gameplay/players/PlayerGroups.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/ManagerData.h"
#include "ui/UIManager.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/MarshalFactory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ui {

using game::Player;
using game::PlayerGroups;
using qevo::qeUIHashName;

namespace {

// Pins and fields arrive as hashes, so the fixed names are hashed at compile time and compared as
// integers.
constexpr uint32_t kTeamName = qeUIHashName("team_name");
constexpr uint32_t kFirstInitialise = qeUIHashName("first_initialise");
// Indexed by the player's local index, so local player 0 plays "play_anim_1".
constexpr uint32_t kPlayAnimations[] = {qeUIHashName("play_anim_1"), qeUIHashName("play_anim_2"),
                                        qeUIHashName("play_anim_3"), qeUIHashName("play_anim_4")};
constexpr uint32_t kPlayAnimNone = qeUIHashName("play_anim_none");
constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kDeactivate = qeUIHashName("deactivate");
constexpr uint32_t kTeamSelectInitialise = qeUIHashName("team_select_initialise");
constexpr uint32_t kQuery = qeUIHashName("query");
constexpr uint32_t kDelayedQuery = qeUIHashName("delayed_query");
constexpr uint32_t kTeamSizeChanged = qeUIHashName("team_size_changed");
constexpr uint32_t kSpectator = qeUIHashName("spectator");
constexpr uint32_t kPlayer = qeUIHashName("player");
constexpr uint32_t kInParty = qeUIHashName("in_party");
constexpr uint32_t kNotInParty = qeUIHashName("not_in_party");
constexpr uint32_t kUpdated = qeUIHashName("updated");
constexpr uint32_t kLobbyMembers = 12;
// Indexed by team mode, which is not the number of teams: mode 1 is "team_2" and mode 4 is
// "team_6". The order must stay that of the modes.
constexpr const char* kTeamModeSignals[] = {"team_off", "team_2", "team_3", "team_4", "team_6"};
constexpr uint32_t kTwoTeams = 1;
constexpr uint32_t kTextBytes = 256;

struct FieldEntry {
    uint32_t hash;
    TeamSelectField field;
};
// One entry for each of the three kinds in each team and position; a new kind in the constructor's
// list needs a larger factor here, or the entries overflow.
constexpr uint32_t kFieldCount = PlayerGroups::kMaxTeams * PlayerGroups::kMaxMembers * 3;

struct FieldTable {
    FieldEntry entries[kFieldCount];
    // Writes out each cell's field name, such as "player_number[1][0]", and stores its hash with
    // the kind, team and position it stands for. A field can then be decoded by its hash without
    // parsing text.
    FieldTable()
    {
        static const struct {
            const char* format;
            TeamSelectField::Kind kind;
        } kinds[] = {{"player_number[%d][%d]", TeamSelectField::kPlayerNumber},
                     {"player_portrait[%d][%d]", TeamSelectField::kPlayerPortrait},
                     {"player_bg[%d][%d]", TeamSelectField::kPlayerBackground}};
        uint32_t at = 0;
        for (const auto& kind : kinds)
            for (uint32_t team = 0; team < PlayerGroups::kMaxTeams; ++team)
                for (uint32_t position = 0; position < PlayerGroups::kMaxMembers; ++position) {
                    // The longest name, "player_portrait" with two three-digit numbers, takes 25
                    // characters and the terminator, so the buffer holds any pair that fits the
                    // entry's 8-bit members.
                    char name[32];
                    std::snprintf(name, sizeof(name), kind.format, int(team), int(position));
                    entries[at++] = {qeUIHashName(name), {kind.kind, uint8_t(team), uint8_t(position)}};
                }
        // findTeamSelectField searches by halves and relies on this ascending order.
        std::sort(entries, entries + kFieldCount,
                  [](const FieldEntry& a, const FieldEntry& b) { return a.hash < b.hash; });
    }
};

// Built by the first reader, for the rest of the program.
const FieldTable& fieldTable()
{
    // The language builds a local static once, on the first call, even if several threads arrive
    // together; afterwards the table is only read.
    static const FieldTable table;
    return table;
}

// The owner is fetched at each call instead of being kept, so the context is unused. Null means no
// text, and the caller then shows the key.
const char* ownerLocalise(void*, const char* key)
{
    qevo::QeUIOwner* owner = qevo::qeUIContext().owner;
    return owner != nullptr ? owner->localise(key) : nullptr;
}

// Answers the picture's index only when the slot's picture has finished loading. A missing system,
// a missing slot or a picture still on its way gives -1, for which getObject shows the empty
// portrait.
int32_t gamePictureIndex(void* context, const Player& player)
{
    auto* pictures = static_cast<game::GamerPictureSystem*>(context);
    const game::GamerPictureSlot* slot = pictures != nullptr ? pictures->getSlot(player.slotIndex) : nullptr;
    return slot != nullptr && slot->fetchState == game::GAMER_PICTURE_LOADED ? int32_t(slot->playerIndex) : -1;
}

// Writes "[index]" of `text` as `number`; the rest is copied as it stands, cut to fit.
void fillIndexToken(const char* text, int32_t number, char* out, uint32_t capacity)
{
    static constexpr char kToken[] = "[index]";
    const char* token = std::strstr(text, kToken);
    if (token == nullptr) {
        std::snprintf(out, capacity, "%s", text);
        return;
    }
    // Copies the part before the token, the number and the part after it: "Team [index]" with 2
    // gives "Team 2". The token is 7 characters long, its array 8 with the terminator, hence the
    // -1. Only the first token is replaced. The text is passed as an argument, so a percent sign
    // in it is copied as it is.
    std::snprintf(out, capacity, "%.*s%d%s", int(token - text), text, int(number), token + sizeof(kToken) - 1);
}

} // namespace

bool findTeamSelectField(uint32_t field, TeamSelectField* out)
{
    const FieldTable& table = fieldTable();
    const FieldEntry* end = table.entries + kFieldCount;
    const FieldEntry* found = std::lower_bound(table.entries, end, field,
                                               [](const FieldEntry& entry, uint32_t hash) { return entry.hash < hash; });
    // The search gives the first entry whose hash is not below the field's, which may be a
    // different one, so equality must still be tested. `out` stays untouched for a field that
    // names no team cell.
    if (found == end || found->hash != field)
        return false;
    *out = found->field;
    return true;
}

qevo::QEerrno findTeamSelectServices(TeamSelectServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // Gathered in a local first, so `out` is unchanged on failure. The picture system may be null,
    // which gamePictureIndex answers with -1.
    TeamSelectServices services;
    services.players = game->getPlayerSystem();
    services.localise = &ownerLocalise;
    services.pictureIndex = &gamePictureIndex;
    services.pictureContext = game->findSystem<game::GamerPictureSystem>();
    *out = services;
    return qevo::QE_OK;
}

// ---- TeamSelectPlayerControl

const qevo::QeObjectTypeInfo TeamSelectPlayerControl::typeInfo("TeamSelectPlayerControl", "TeamSelectPlayerControl",
                                                               &qevo::QeUIControl::typeInfo);

const char* TeamSelectPlayerControl::className() const
{
    return typeInfo.getClassName();
}

// Sends one signal on each call. An empty position, a player without a local index and a local
// index above 3 all give "play_anim_none", which clears the animation of a player who has left the
// position.
void TeamSelectPlayerControl::showPlayer(const Player* player)
{
    const int32_t localIndex = player != nullptr ? player->getLocalIndex() : -1;
    const bool shown = localIndex >= 0 && localIndex < int32_t(sizeof(kPlayAnimations) / sizeof(kPlayAnimations[0]));
    emitSignal(shown ? kPlayAnimations[localIndex] : kPlayAnimNone);
}

qevo::QEerrno TeamSelectPlayerControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<TeamSelectPlayerControl>(module, blockCount);
}

// ---- TeamSelectControl

const qevo::QeObjectTypeInfo TeamSelectControl::typeInfo("TeamSelectControl", "TeamSelectControl",
                                                         &MultiUserGrid::typeInfo);

const char* TeamSelectControl::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno TeamSelectControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = MultiUserGrid::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    // The grid works on the player system directly, so loading fails without one; the other
    // methods still test the pointer, as it may be null on an instance that did not load.
    game::GameModule* game = game::GameModule::getInstance();
    players = game != nullptr ? game->getPlayerSystem() : nullptr;
    return players != nullptr ? qevo::QE_OK : qevo::qeSetErrno(qevo::QE_EINVAL);
}

void TeamSelectControl::showTeam(uint32_t team)
{
    // The grid's child of the same number is the team's cell. A team without a cell is skipped.
    qevo::QeUINodeBase* cell = team < getChildCount() ? getChild(team) : nullptr;
    if (cell == nullptr || players == nullptr)
        return;
    const PlayerGroups& groups = players->getGroups();
    uint32_t position = 0;
    for (uint32_t i = 0; i < cell->getChildCount(); ++i) {
        qevo::QeUINodeBase* node = cell->getChild(i);
        // Other nodes in the cell are passed over without using up a position: with the children
        // text, player, player, the two player controls show positions 0 and 1. The tag test is
        // also what makes the cast below valid.
        if (node == nullptr || node->typeTag() != TeamSelectPlayerControl::kTag)
            continue;
        static_cast<TeamSelectPlayerControl*>(node)->showPlayer(groups.getGroupPlayer(team, position++));
    }
}

// Refreshes as many cells as there are teams now; cells past that number keep what they last
// showed.
void TeamSelectControl::showTeams()
{
    const uint32_t teams = players != nullptr ? players->getGroups().getTeamCount() : 0u;
    for (uint32_t team = 0; team < teams; ++team)
        showTeam(team);
}

void TeamSelectControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                    uint32_t sourceSignal)
{
    MultiUserGrid::onLinkEvent(pin, sender, node, sourceSignal);
    // The first set-up fills the cells but leaves the grid without focus, so update does not
    // follow changes until "activate" arrives.
    if (pin.toPin == kFirstInitialise) {
        setFocused(false);
        showTeams();
    } else if (pin.toPin == kActivate) {
        setFocused(true);
        showTeams();
    } else if (pin.toPin == kDeactivate) {
        setFocused(false);
    }
}

void TeamSelectControl::update(float frameTime)
{
    MultiUserGrid::update(frameTime);
    // Changes are not followed while the grid is out of focus. Nothing is lost by that, because
    // "activate" shows the teams afresh.
    if (!isFocused() || players == nullptr)
        return;
    PlayerGroups& groups = players->getGroups();
    for (uint32_t team = 0; team < groups.getTeamCount(); ++team)
        if (groups.takeChangedFlag(team))
            showTeam(team);
}

qevo::QEerrno TeamSelectControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<TeamSelectControl>(module, blockCount);
}

// ---- UIMarshalTeamSelectGrid

qevo::QEerrno UIMarshalTeamSelectGrid::configure(const qevo::QeUIPropertySet&)
{
    // Builds the shared table now, so that the hashing and sorting do not fall on the first field
    // read while drawing.
    fieldTable();
    TeamSelectServices found;
    if (findTeamSelectServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    services = found;
    return qevo::QE_OK;
}

// The pointer is not const because a change of selection moves a player within the bound groups.
// Null means that no usable groups are bound, and callers check for it.
static PlayerGroups* groupsOf(qevo::QeUIDataBinding& binding)
{
    return static_cast<PlayerGroups*>(binding.value(sizeof(PlayerGroups)));
}

uint32_t UIMarshalTeamSelectGrid::getItemCount(qevo::QeUIDataBinding& binding)
{
    const PlayerGroups* groups = groupsOf(binding);
    return groups != nullptr ? groups->getTeamCount() : 0;
}

Player* UIMarshalTeamSelectGrid::localPlayerOfQuadrant() const
{
    // A quadrant's number is taken as the local index of the player who steers it.
    return services.players != nullptr ? services.players->findPlayerByLocalIndex(int32_t(getQuadrant())) : nullptr;
}

bool UIMarshalTeamSelectGrid::getIndex(qevo::QeUIDataBinding& binding, uint32_t* row)
{
    // The highlighted row is worked out from the groups, not from what was last selected. Without
    // groups, a player or a team it answers false and leaves both `row` and the stored selection
    // alone.
    const PlayerGroups* groups = groupsOf(binding);
    const Player* player = localPlayerOfQuadrant();
    const int32_t team = groups != nullptr && player != nullptr ? groups->findTeamOfSlot(player->slotIndex) : -1;
    if (team < 0)
        return false;
    // The cursor follows the player's team; filing the player again would reorder the team on
    // every read of the highlight.
    selected[getQuadrant()] = team;
    *row = uint32_t(team);
    return true;
}

void UIMarshalTeamSelectGrid::onSelectionChanged(qevo::QeUIDataBinding& binding, int32_t index)
{
    PlayerGroups* groups = groupsOf(binding);
    const Player* player = localPlayerOfQuadrant();
    // Indexes that name no present team are dropped, so moveToTeam gets a valid one. The stored
    // selection is not set here; getIndex takes it from the groups on its next read.
    if (groups == nullptr || player == nullptr || index < 0 || uint32_t(index) >= groups->getTeamCount())
        return;
    groups->moveToTeam(*player, uint32_t(index));
}

void UIMarshalTeamSelectGrid::localised(const char* key, qevo::QeUIString& out) const
{
    const char* text = services.localise != nullptr ? services.localise(services.localiseContext, key) : nullptr;
    // The buffer is declared outside the branch because `text` may point into it until assign has
    // run.
    char shown[kTextBytes];
    if (text == nullptr) {
        std::snprintf(shown, sizeof(shown), "<%s>", key);
        text = shown;
    }
    out.assign(text);
}

void UIMarshalTeamSelectGrid::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const PlayerGroups* groups = groupsOf(binding);
    if (groups == nullptr)
        return;
    if (field == kTeamName) {
        static constexpr const char* kKey = "lng_lobbyscreen_team";
        const char* text = services.localise != nullptr ? services.localise(services.localiseContext, kKey) : nullptr;
        // Without a translation there is no token to fill, so the shared fallback writes the key
        // in angle brackets.
        if (text == nullptr) {
            localised(kKey, out);
            return;
        }
        char filled[kTextBytes];
        // Rows count from 0 and the teams on screen from 1, so row 0 shows team 1.
        fillIndexToken(text, currentRow + 1, filled, sizeof(filled));
        out.assign(filled);
        return;
    }
    TeamSelectField at;
    if (!findTeamSelectField(field, &at) || at.kind != TeamSelectField::kPlayerNumber)
        return;
    const Player* player = groups->getGroupPlayer(at.team, at.position);
    // Only players at this console have a number. For a remote player or an empty position the
    // text is left as it was.
    if (player == nullptr || player->getLocalIndex() == -1)
        return;
    char key[32];
    // Local index 0 asks for "lng_player1".
    std::snprintf(key, sizeof(key), "lng_player%i", int(player->getLocalIndex()) + 1);
    localised(key, out);
}

// In a team event the member at the position; otherwise the player slot of that number.
Player* UIMarshalTeamSelectGrid::portraitPlayer(const PlayerGroups& groups, const TeamSelectField& at) const
{
    // Without teams the field's team part is ignored and its position is read as a player slot.
    // The slot must be occupied before its player is asked for.
    if (groups.getTeamMode() != 0)
        return groups.getGroupPlayer(at.team, at.position);
    if (services.players == nullptr || !services.players->isOccupied(at.position))
        return nullptr;
    return services.players->getPlayer(at.position);
}

void UIMarshalTeamSelectGrid::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const PlayerGroups* groups = groupsOf(binding);
    TeamSelectField at;
    if (groups == nullptr || !findTeamSelectField(field, &at))
        return;
    char name[64];
    // Both kinds write a resource name's hash; without a player `out` is left unchanged. A player
    // whose picture is not loaded gets the empty portrait, so the cell still shows that somebody
    // is there.
    if (at.kind == TeamSelectField::kPlayerPortrait) {
        const Player* player = portraitPlayer(*groups, at);
        if (player == nullptr)
            return;
        const int32_t picture = services.pictureIndex != nullptr ? services.pictureIndex(services.pictureContext, *player) : -1;
        if (picture >= 0)
            std::snprintf(name, sizeof(name), "GamerPics.%d", int(picture));
        else
            std::snprintf(name, sizeof(name), "DriverPortraits.Null");
        *out = qeUIHashName(name);
    } else if (at.kind == TeamSelectField::kPlayerBackground) {
        // The background always comes from the team's member, also without a team event, where the
        // portrait comes from the player slot. Local index 0 gives "QuadrantColour.1"; remote
        // players have no colour.
        const Player* player = groups->getGroupPlayer(at.team, at.position);
        if (player == nullptr || player->getLocalIndex() < 0)
            return;
        std::snprintf(name, sizeof(name), "QuadrantColour.%i", int(player->getLocalIndex()) + 1);
        *out = qeUIHashName(name);
    }
}

void UIMarshalTeamSelectGrid::adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible)
{
    const PlayerGroups* groups = groupsOf(binding);
    TeamSelectField at;
    if (groups == nullptr || !findTeamSelectField(field, &at))
        return;
    // A portrait shows when it has a player, by the same choice as in getObject. A background also
    // marks free places: with a team size of 2, positions 0 and 1 are visible even when empty, and
    // position 2 only when somebody is in it. Player numbers keep the visibility they came with.
    if (at.kind == TeamSelectField::kPlayerPortrait)
        *visible = portraitPlayer(*groups, at) != nullptr;
    else if (at.kind == TeamSelectField::kPlayerBackground)
        *visible = at.position < groups->getTeamSize() || groups->getGroupPlayer(at.team, at.position) != nullptr;
}

qevo::QEerrno UIMarshalTeamSelectGrid::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIMarshalTeamSelectGrid>(module, kName, made);
}

// ---- TeamSizeDecision

const qevo::QeObjectTypeInfo TeamSizeDecision::typeInfo("TeamSizeDecision", "TeamSizeDecision",
                                                        &qevo::QeUIControl::typeInfo);

const char* TeamSizeDecision::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno TeamSizeDecision::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    TeamSelectServices found;
    if (findTeamSelectServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(found);
    return qevo::QE_OK;
}

// Puts the control back to rest: a running delayed query is dropped, and changes are not reported
// until the next "activate".
void TeamSizeDecision::configure(const TeamSelectServices& given)
{
    services = given;
    active = false;
    queryCountdown = 0;
}

PlayerGroups* TeamSizeDecision::groups() const
{
    return services.players != nullptr ? &services.players->getGroups() : nullptr;
}

// Without a player system the mode reads as 0, the same as having no teams.
uint32_t TeamSizeDecision::currentMode() const
{
    const PlayerGroups* teams = groups();
    return teams != nullptr ? teams->getTeamMode() : 0;
}

void TeamSizeDecision::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                   uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // "query" is answered at once even when inactive. "delayed_query" only starts the countdown,
    // which runs in update while the control is active; sending it again starts the wait anew.
    if (pin.toPin == kActivate)
        active = true;
    else if (pin.toPin == kDeactivate)
        active = false;
    else if (pin.toPin == kTeamSelectInitialise)
        initialiseTeams();
    else if (pin.toPin == kQuery)
        report();
    else if (pin.toPin == kDelayedQuery)
        queryCountdown = kQueryDelay;
}

// A team screen entered without teams starts with two, unless the host decides them.
void TeamSizeDecision::initialiseTeams()
{
    lastMode = currentMode();
    PlayerGroups* teams = groups();
    // Teams that are already set are kept, and a network client changes nothing, since its teams
    // come from the host.
    if (lastMode != 0 || teams == nullptr || teams->getRole() == network::kNetworkRoleClient)
        return;
    // The new mode is noted along with the change, so the next update does not report the
    // control's own choice as "team_size_changed".
    lastMode = kTwoTeams;
    teams->setTeamMode(kTwoTeams);
}

void TeamSizeDecision::report()
{
    // Reporting also brings the remembered mode up to date, so a change that a report has just
    // announced is not announced again by update. Mode 2 sends "team_3"; a mode past the list
    // sends nothing.
    lastMode = currentMode();
    if (lastMode < sizeof(kTeamModeSignals) / sizeof(kTeamModeSignals[0]))
        emitSignal(qeUIHashName(kTeamModeSignals[lastMode]));
}

void TeamSizeDecision::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (!active)
        return;
    // 0 means that no query is waiting. A count of 1 drops to 0 and reports in this frame. This
    // must come before the comparison below, so that a change falling in the same frame goes out
    // once, as the team signal.
    if (queryCountdown != 0 && --queryCountdown == 0)
        report();
    const uint32_t mode = currentMode();
    if (mode != lastMode) {
        emitSignal(kTeamSizeChanged);
        lastMode = mode;
    }
}

qevo::QEerrno TeamSizeDecision::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<TeamSizeDecision>(module, blockCount);
}

// ---- the lobby decisions

static const network::LobbySession* networkLobby(void* context)
{
    // The session is asked for at each call instead of being stored, as a lobby can begin or end
    // while the control lives. A null network counts as no lobby.
    const auto* network = static_cast<const network::NetworkSystemModule*>(context);
    return network != nullptr ? network->getLobbySession() : nullptr;
}

LobbyDecisionServices gameLobbyDecisionServices()
{
    LobbyDecisionServices services;
    game::GameModule* game = game::GameModule::getInstance();
    const Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    // Points at the manager's own data, so a flag changed later is seen by the decisions without
    // configuring them again. Null without a UI manager.
    services.data = manager != nullptr ? &manager->getData() : nullptr;
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    services.hasNetwork = network != nullptr;
    services.lobby = &networkLobby;
    services.lobbyContext = network;
    return services;
}

const qevo::QeObjectTypeInfo SpectatorDecision::typeInfo("SpectatorDecision", "SpectatorDecision",
                                                         &qevo::QeUIControl::typeInfo);

const char* SpectatorDecision::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno SpectatorDecision::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    if (game::GameModule::getInstance() == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // The network and the UI manager may be missing here; decide handles both cases, so the game
    // module is the one requirement.
    configure(gameLobbyDecisionServices());
    return qevo::QE_OK;
}

void SpectatorDecision::configure(const LobbyDecisionServices& given)
{
    services = given;
    // A decision still waiting belongs to the former services and is dropped.
    pending = false;
}

void SpectatorDecision::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                    uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // The pin only asks for a decision. It is made in update, possibly many frames later, because
    // the session's members may not be known yet.
    if (pin.toPin == kActivate)
        pending = true;
}

void SpectatorDecision::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (pending)
        decide();
}

// A joining player watches when a member already in the session is racing; the decision waits
// until every member of the session has a complete slot.
void SpectatorDecision::decide()
{
    // The debug flag comes before the lobby and makes the player a spectator whatever the session
    // says. Each path that sends a signal clears `pending` first, so one activation gives one
    // answer.
    if (services.data != nullptr && services.data->holdingPenDebug) {
        pending = false;
        emitSignal(kSpectator);
        return;
    }
    const network::LobbySession* lobby = services.lobby != nullptr ? services.lobby(services.lobbyContext) : nullptr;
    // Without a lobby there is nobody to wait for, so the answer is to play.
    if (lobby == nullptr) {
        pending = false;
        emitSignal(kPlayer);
        return;
    }
    uint32_t counted = 0;
    bool listed = false;
    bool racing = false;
    for (uint32_t position = 0; position < kLobbyMembers; ++position) {
        const network::LobbyPlayerSlot* member = lobby->getSlot(position);
        if (member == nullptr)
            continue;
        // A slot that is present marks the session as listed even if it is not counted below.
        // Otherwise an empty list with a member count of 0 would match and decide too early.
        listed = true;
        if (member->excluded == 0 || !member->isComplete())
            continue;
        ++counted;
        bool inRace = false;
        // One racing member is enough, and the result then stays true. A member whose flag cannot
        // be read counts as not racing.
        racing = racing || (member->getFlag(&inRace) && inRace);
    }
    // Returning with `pending` still set tries again on the next update. With 3 members in the
    // session and 2 counted, nothing is sent; once the third is counted, the decision falls.
    if (!listed || counted != lobby->getMemberCount())
        return;
    pending = false;
    emitSignal(racing ? kSpectator : kPlayer);
}

qevo::QEerrno SpectatorDecision::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<SpectatorDecision>(module, blockCount);
}

const qevo::QeObjectTypeInfo PartyDecision::typeInfo("PartyDecision", "PartyDecision", &qevo::QeUIControl::typeInfo);

const char* PartyDecision::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno PartyDecision::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    if (game::GameModule::getInstance() == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(gameLobbyDecisionServices());
    return qevo::QE_OK;
}

void PartyDecision::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kActivate)
        active = true;
    else if (pin.toPin == kDeactivate)
        active = false;
    else if (pin.toPin == kQuery && services.hasNetwork)
        emitSignal(inParty() ? kInParty : kNotInParty);
}

void PartyDecision::update(float frameTime)
{
    QeUIControl::update(frameTime);
    // The remembered state does not move while the control is inactive, so a change made in that
    // time is reported by the first update after "activate".
    if (!active || !services.hasNetwork || inParty() == lastInParty)
        return;
    lastInParty = inParty();
    // The signal says that the state changed but not to what; "query" gives the answer.
    emitSignal(kUpdated);
}

qevo::QEerrno PartyDecision::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<PartyDecision>(module, blockCount);
}

} // namespace ui
