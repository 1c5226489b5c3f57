// The results screen's control, team pill and marshal. Row texts are written into a caller's
// buffer and copied into the UI string once, so twelve rows of fields a frame make no formatting
// allocations of their own.
#include "ui/controls/ResultsControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/animation/QeUIXAnimDatabase.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "databases/BannerDatabaseEntries.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/DriverInfoDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/GamerPictureSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/unlocks/UnlockSystem.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceResultLists.h"
#include "gameplay/race/RaceSystemTeam.h"
#include "tasks/console/QeDebugConsole.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/MarshalFactory.h"

#include <cstdio>
#include <cstring>

namespace ui {

using game::ScoreResultRow;
using qevo::qeUIHashName;

namespace {

// Fills and steps through the three stages of the race results. A start signal makes
// ResultsControl rebuild its rows from the race's result lists, and update then runs the points
// counter over them. The control publishes its row selection and the team rankings in the
// bound-data registry; the marshal reads the selection for texts and pictures, and the pill reads
// the rankings to choose its colour. The control and the marshal reach the game through
// ResultsScreenServices, a set of function pointers with one shared context, so configure must run
// before a stage can fill.
constexpr uint32_t kStart = qeUIHashName("start");
constexpr uint32_t kStartStage2 = qeUIHashName("start_stage_2");
constexpr uint32_t kStartStage3 = qeUIHashName("start_stage_3");
constexpr uint32_t kProceed = qeUIHashName("proceed");
constexpr uint32_t kQueryUnlocks = qeUIHashName("query_unlocks");
constexpr uint32_t kRestartChamp = qeUIHashName("restart_champ");
constexpr uint32_t kRefreshTeams = qeUIHashName("refresh_teams");
constexpr uint32_t kUnlocksPresent = qeUIHashName("unlocks_present");
constexpr uint32_t kUnlocksAbsent = qeUIHashName("unlocks_absent");
constexpr uint32_t kRefresh = qeUIHashName("refresh");
// Indexed by a player's local index: index 0 sends "player_1". markLocalPlayerRows takes its upper
// bound from the size of this table, so adding an entry is enough to extend it.
constexpr uint32_t kPlayerRowSignals[] = {qeUIHashName("player_1"), qeUIHashName("player_2"), qeUIHashName("player_3"),
                                          qeUIHashName("player_4")};

constexpr uint32_t kPlayerIdField = qeUIHashName("player_id");
constexpr uint32_t kPositionField = qeUIHashName("position");
constexpr uint32_t kPlayerNameField = qeUIHashName("player_name");
constexpr uint32_t kPlayerSloganField = qeUIHashName("player_slogan");
constexpr uint32_t kRaceTimeField = qeUIHashName("race_time");
constexpr uint32_t kRacePointsField = qeUIHashName("race_points");
constexpr uint32_t kChampPointsField = qeUIHashName("champ_points");
constexpr uint32_t kDriverField = qeUIHashName("driver");
constexpr uint32_t kPlayerBannerField = qeUIHashName("player_banner");

constexpr const char* kUnlocksCommand = "prunlocks_show";
// An exclusive limit: valid ids run from 0 to 11. It also bounds the display rows that get a
// position text.
constexpr uint32_t kMaxPlayerId = 12;
constexpr uint32_t kTextBytes = 288; // a display name of 256 characters and its end fit
constexpr uint32_t kPillPlaces = 6;
// gameFacts reports new unlocks when the unlock system counts at least one of these kinds; other
// kinds do not make "query_unlocks" answer "unlocks_present".
constexpr uint32_t kUnlockKindsShown[] = {game::UnlockLogEntry::eChampionship, game::UnlockLogEntry::eDriverTrio,
                                          game::UnlockLogEntry::eBannerPack};

// The control the console command shows the unlocks of: the first live one.
ResultsControl* s_unlocksTarget = nullptr;

// The target is read when the command runs, not when it is registered. ResultsControl's destructor
// clears it, so the command does nothing once that control has gone.
qevo::QEerrno onShowUnlocks(const qevo::QeConsoleArgList&, void*)
{
    if (s_unlocksTarget != nullptr)
        s_unlocksTarget->showUnlocks();
    return qevo::QE_OK;
}

// Once for the program while a results control lives; a console not up yet is asked again by
// the next control.
void registerUnlocksCommand()
{
    // The check keeps a second control from registering the command again. The address of
    // s_unlocksTarget goes in with the command and is what the destructor passes to
    // unregisterCommands, so the two must stay the same.
    if (!qevo::QeDebugConsole::hasCommand(kUnlocksCommand))
        qevo::QeDebugConsole::registerCommand(kUnlocksCommand, "Show post-race unlocks screen", "", &onShowUnlocks,
                                              &s_unlocksTarget);
}

// ---- the game's side

game::RaceManagerSystem* raceOf(void* context)
{
    auto* game = static_cast<game::GameModule*>(context);
    return game != nullptr ? game->getRaceManager() : nullptr;
}

game::CustomChampionship* championshipOf(void* context)
{
    auto* game = static_cast<game::GameModule*>(context);
    const game::GameEventStructureFacade* events = game != nullptr ? game->getEventStructure() : nullptr;
    game::EventStructureMode* mode = events != nullptr ? events->getCurrentMode() : nullptr;
    return mode != nullptr ? mode->getCurrentChampionship() : nullptr;
}

// Gathers the facts afresh on each call, from the race manager, the championship and the unlock
// system. They are built in a local and copied at the end, so out is untouched when there is no
// race manager and the result is false.
bool gameFacts(void* context, ResultsFacts* out)
{
    game::RaceManagerSystem* race = raceOf(context);
    if (race == nullptr)
        return false;
    ResultsFacts facts;
    const game::RaceSystemTeam* teams = race->getLinks().team;
    // A missing team system and a mode of zero or less both become 0, which stands for a race
    // without teams in the line below and in the pill.
    facts.teamMode = teams != nullptr && teams->teamMode > 0 ? uint32_t(teams->teamMode) : 0u;
    facts.setting.teams = facts.teamMode != 0;
    facts.setting.raceMode = race->getActiveSettings().mode;
    const game::CustomChampionship* championship = championshipOf(context);
    // A championship of a single event does not count as one, so its results show no championship
    // points. With two events or more the setting is on.
    facts.setting.championship = championship != nullptr && championship->getEventCount() > 1;
    facts.firstEvent = championship != nullptr && championship->getCurrentIndex() == 0;
    facts.client = race->getNetworkRole() == network::kNetworkRoleClient;
    const game::UnlockSystem* unlocks = static_cast<game::GameModule*>(context)->findSystem<game::UnlockSystem>();
    // The flag is tested before the count, so the unlock system is not asked again once one kind
    // has been found.
    for (uint32_t kind : kUnlockKindsShown)
        facts.newUnlocks = facts.newUnlocks || (unlocks != nullptr && unlocks->countUnlocks(int32_t(kind), nullptr) != 0);
    *out = facts;
    return true;
}

void gameResults(void* context, game::RaceResultLists* out)
{
    game::RaceManagerSystem* race = raceOf(context);
    // The lists are cleared when there is no race manager, so the caller does not go on to build a
    // stage from old standings.
    if (race != nullptr)
        game::collectRaceResultLists(race->getStandings(), out);
    else
        *out = game::RaceResultLists();
}

template <class Entry>
const Entry* storeEntry(const game::DatabaseStore* store, int32_t index)
{
    // A negative index must be turned away before the cast below, which would make a huge unsigned
    // number of it.
    if (store == nullptr || index < 0)
        return nullptr;
    return static_cast<const Entry*>(store->getAt(&Entry::typeInfo, uint32_t(index)));
}

bool gamePlayer(void* context, int32_t playerId, ResultsPlayer* out)
{
    auto* game = static_cast<game::GameModule*>(context);
    game::PlayerSystem* players = game->getPlayerSystem();
    // The order matters: the id is checked for sign and range before it is cast and handed to
    // isOccupied, and an empty slot returns before getPlayer's result is dereferenced.
    if (players == nullptr || playerId < 0 || uint32_t(playerId) >= kMaxPlayerId || !players->isOccupied(uint32_t(playerId)))
        return false;
    game::Player& player = *players->getPlayer(uint32_t(playerId));
    const game::DatabasesSystem* databases = game->getDatabases();
    const game::DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    const auto* driver = player.driverChoice != game::Player::kNoDriver
                             ? storeEntry<game::DriverInfoDatabaseEntry>(store, player.driverChoice)
                             : nullptr;
    ResultsPlayer shown;
    players->getDisplayName(player, shown.name, sizeof(shown.name));
    shown.localIndex = player.getLocalIndex();
    // Profile and remote players count as human. The flag decides where the slogan and banner come
    // from here, and how resultsRowText and resultsRowPicture present them.
    shown.human = player.getKind() == game::Player::eTypeProfile || player.getKind() == game::Player::eTypeRemote;
    shown.driver = driver != nullptr ? driver->getName() : nullptr;
    // A human's slogan and banner are the ones selected among the player's unlocks. Any other
    // player is shown with the kart name and the first entry of the driver's kartNames. What
    // cannot be found is left as ResultsPlayer sets it up.
    if (shown.human) {
        game::UnlockablesProfileComponent* unlockables = player.getUnlockables();
        if (unlockables != nullptr && store != nullptr) {
            shown.slogan = game::getSelectedSloganText(*unlockables, *store);
            shown.banner = game::getSelectedBannerPicture(*unlockables, *store);
        }
    } else if (driver != nullptr && store != nullptr) {
        shown.slogan = game::getDriverKartName(player, *store);
        shown.banner = driver->kartNames.size() != 0 ? driver->kartNames[0] : nullptr;
    }
    if (shown.localIndex >= 0) {
        auto* pictures = game->findSystem<game::GamerPictureSystem>();
        const game::GamerPictureSlot* slot = pictures != nullptr ? pictures->getSlot(player.slotIndex) : nullptr;
        // Having a slot and having its picture loaded are kept apart. With a slot still loading,
        // usesGamerPicture is true and gamerPicture is -1, which resultsRowPicture shows as the
        // empty portrait instead of the driver's.
        shown.usesGamerPicture = slot != nullptr;
        shown.gamerPicture =
            slot != nullptr && slot->fetchState == game::GAMER_PICTURE_LOADED ? int32_t(slot->playerIndex) : -1;
    }
    *out = shown;
    return true;
}

void gameRestartChampionship(void* context)
{
    auto* game = static_cast<game::GameModule*>(context);
    const game::GameEventStructureFacade* events = game->getEventStructure();
    if (game::EventStructureMode* mode = events != nullptr ? events->getCurrentMode() : nullptr)
        mode->setRestartChampionship();
}

const char* ownerLocalise(void*, const char* key)
{
    qevo::QeUIOwner* owner = qevo::qeUIContext().owner;
    return owner != nullptr ? owner->localise(key) : nullptr;
}

// Takes no context: the game module is looked up on each call, and 0 is returned without a module
// or without a race.
uint32_t gameTeamMode(void*)
{
    ResultsFacts facts;
    game::GameModule* game = game::GameModule::getInstance();
    return game != nullptr && gameFacts(game, &facts) ? facts.teamMode : 0u;
}

// ---- row texts

// The key's text, or "<key>" when the table has none.
void localised(const ResultsScreenServices& services, const char* key, char* out, uint32_t capacity)
{
    const char* text = services.localise != nullptr ? services.localise(services.context, key) : nullptr;
    if (text != nullptr)
        std::snprintf(out, capacity, "%s", text);
    else
        std::snprintf(out, capacity, "<%s>", key);
}

uint32_t whole(float value)
{
    // Drops the fraction, so 12.9 gives 12. Negative values and NaN give 0, because neither passes
    // the comparison; this keeps them away from the cast to unsigned.
    return value > 0.0f ? uint32_t(value) : 0u;
}

void raceTimeText(float seconds, char* out, uint32_t capacity)
{
    // Works in whole hundredths and cuts the rest. 83.456 seconds gives 8345: 8345 / 6000 is 1
    // minute, 83 % 60 is 23 seconds and 45 is left, shown as "01:23.45". Zero and negative times
    // take the branch below and show "00:00.00".
    const uint32_t hundredths = whole(seconds * 100.0f);
    if (hundredths == 0) {
        std::snprintf(out, capacity, "00%s00%s00", ":", ".");
        return;
    }
    std::snprintf(out, capacity, "%02d%s%02d%s%02d", int(hundredths / 6000), ":", int(hundredths / 100 % 60), ".",
                  int(hundredths % 100));
}

// "%u %s" of the total, or "%u + %u %s" while points are still to come in.
void totalText(const ResultsScreenServices& services, float counting, float total, bool showCounting, char* out,
               uint32_t capacity)
{
    char unit[64];
    // The unit follows the settled total, not the points still counting. With 4 counting and a
    // total of 1 the text is "4 + 1" and the singular unit. Once less than one whole point is left
    // to count, the first part disappears.
    const uint32_t last = whole(total);
    localised(services, last == 1 ? "lng_point" : "lng_points", unit, sizeof(unit));
    if (showCounting && whole(counting) != 0)
        std::snprintf(out, capacity, "%u + %u %s", whole(counting), last, unit);
    else
        std::snprintf(out, capacity, "%u %s", last, unit);
}

// Picks the points text by stage and setting. In team modes the row with member slot 0 speaks for
// its team, and from stage 1 on no other row shows points. The text starts out empty, so a
// combination without a branch leaves the cell blank; the result is still true because the field
// itself is known.
bool racePointsText(const ResultsFacts& facts, const ScoreResultRow& row, char* out, uint32_t capacity)
{
    const game::ResultsSetting& s = facts.setting;
    const bool teamHead = s.teams && row.memberSlot == 0;
    out[0] = '\0';
    if (row.stage == 0) {
        if (!s.teams) {
            // Without teams the points gained show as "+25", and just in a championship. A gain of
            // zero is left blank here, whereas a team race outside the score modes shows "+0" in
            // the branch below.
            if (s.championship && whole(row.points) != 0)
                std::snprintf(out, capacity, "+%u", whole(row.points));
        } else if (!s.scoreMode()) {
            std::snprintf(out, capacity, "+%u", whole(row.points));
        } else if (teamHead) {
            std::snprintf(out, capacity, "%u", whole(row.points));
        }
    } else if (row.stage == 1) {
        if (teamHead)
            std::snprintf(out, capacity, "%u", whole(row.points));
    } else if (teamHead && s.championship && !s.scoreMode()) {
        std::snprintf(out, capacity, "%u", whole(row.points));
    }
    return true;
}

// The championship column, with the same stage and team-head rules as racePointsText. When
// totalText is asked to show counting, champPoints is the part still coming in and champBase the
// total it is added to; in the other branches champPoints is itself the total.
bool champPointsText(const ResultsScreenServices& services, const ResultsFacts& facts, const ScoreResultRow& row,
                     char* out, uint32_t capacity)
{
    const game::ResultsSetting& s = facts.setting;
    const bool teamHead = s.teams && row.memberSlot == 0;
    out[0] = '\0';
    if (row.stage == 0) {
        // Without teams the total stands alone from the first stage. For teams, the score modes
        // already count in stage 0 and settle in stage 1, while the other modes count in stage 1
        // and settle in stage 2.
        if (!s.teams && s.championship)
            totalText(services, 0.0f, row.champPoints, false, out, capacity);
        else if (teamHead && s.championship && s.scoreMode())
            totalText(services, row.champPoints, row.champBase, true, out, capacity);
    } else if (row.stage == 1) {
        if (!s.teams)
            totalText(services, 0.0f, row.champPoints, false, out, capacity);
        else if (teamHead && s.championship && s.scoreMode())
            totalText(services, 0.0f, row.champPoints, false, out, capacity);
        else if (teamHead && s.championship)
            totalText(services, row.champPoints, row.champBase, true, out, capacity);
    } else if (teamHead && s.championship && !s.scoreMode()) {
        totalText(services, 0.0f, row.champPoints, false, out, capacity);
    }
    return true;
}

bool lookUpPlayer(const ResultsScreenServices& services, int32_t playerId, ResultsPlayer* out)
{
    // The id is checked before the call, so rows without a player never reach the service. A false
    // result means out must not be relied on.
    return services.player != nullptr && playerId >= 0 && uint32_t(playerId) < kMaxPlayerId &&
           services.player(services.context, playerId, out);
}

} // namespace

qevo::QEerrno findResultsScreenServices(ResultsScreenServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // Filled in a local and copied once complete. On the failure path above, out keeps what it
    // held. The context is the game module, which is what the functions set here cast it back to.
    ResultsScreenServices services;
    services.context = game;
    services.facts = &gameFacts;
    services.results = &gameResults;
    services.player = &gamePlayer;
    services.restartChampionship = &gameRestartChampionship;
    services.localise = &ownerLocalise;
    *out = services;
    return qevo::QE_OK;
}

// Tells an unknown field from an empty one: false means the field is not a row text and out is
// unwritten, true means out holds the text, possibly empty. The points and position fields come
// first because they need no player lookup.
bool resultsRowText(const ResultsScreenServices& services, const ResultsFacts& facts, const ScoreResultRow& row,
                    uint32_t displayRow, uint32_t field, char* out, uint32_t capacity)
{
    const game::ResultsSetting& s = facts.setting;
    if (field == kRacePointsField)
        return racePointsText(facts, row, out, capacity);
    if (field == kChampPointsField)
        return champPointsText(services, facts, row, out, capacity);
    if (field == kPositionField) {
        out[0] = '\0';
        // Positions are hidden for teams in the score modes and, in the other team modes, after
        // stage 0. Display row 0 asks for "lng_hud_pos1"; the longest key, "lng_hud_pos12", takes
        // 14 of the 16 bytes.
        if (!(s.teams && (row.stage != 0 || s.scoreMode())) && displayRow < kMaxPlayerId) {
            char key[16];
            std::snprintf(key, sizeof(key), "lng_hud_pos%u", displayRow + 1);
            localised(services, key, out, capacity);
        }
        return true;
    }
    if (field == kRaceTimeField) {
        out[0] = '\0';
        // Disqualification comes before any value, except in elimination, where the row keeps its
        // time. Score modes show the value as a whole number. The top row of an elimination race
        // is left blank, and the remaining rows show a race time.
        if (row.disqualified != 0 && s.raceMode != game::eModeElimination)
            localised(services, "lng_resultsscreen_disqualified", out, capacity);
        else if (s.scoreMode())
            std::snprintf(out, capacity, "%u", whole(row.value));
        else if (!(s.raceMode == game::eModeElimination && displayRow == 0))
            raceTimeText(row.value, out, capacity);
        return true;
    }
    if (field != kPlayerIdField && field != kPlayerNameField && field != kPlayerSloganField)
        return false;
    out[0] = '\0';
    ResultsPlayer player;
    // A row whose player is gone still returns true with an empty text, so the caller clears the
    // cell.
    if (!lookUpPlayer(services, row.playerId, &player))
        return true;
    if (field == kPlayerIdField) {
        // The text is the key itself, "lng_player1" for local index 0, and is not translated here.
        // Players without a local index get an empty text.
        if (player.localIndex >= 0)
            std::snprintf(out, capacity, "lng_player%i", int(player.localIndex) + 1);
    } else if (field == kPlayerNameField) {
        std::snprintf(out, capacity, "%s", player.name);
    } else if (player.slogan != nullptr && player.slogan[0] != '\0') {
        // Translated into its own buffer, as the prefix for human players has to go in front of
        // it. The prefix uses up part of capacity, so a very long slogan loses its end.
        char slogan[kTextBytes];
        localised(services, player.slogan, slogan, sizeof(slogan));
        if (player.human)
            std::snprintf(out, capacity, "{s:results_gamertag_text}%s", slogan);
        else
            std::snprintf(out, capacity, "%s", slogan);
    }
    return true;
}

uint32_t resultsRowPicture(const ResultsScreenServices& services, const ScoreResultRow& row, uint32_t field)
{
    ResultsPlayer player;
    if ((field != kDriverField && field != kPlayerBannerField) || !lookUpPlayer(services, row.playerId, &player))
        return qeUIHashName("");
    char name[96];
    if (field == kDriverField) {
        // A local player with a gamer picture slot is handled completely in this block, so the
        // driver's portrait is not shown even while the picture loads. A loaded picture of player
        // index 2 gives "GamerPics.2".
        if (player.localIndex >= 0 && player.usesGamerPicture) {
            if (player.gamerPicture >= 0)
                std::snprintf(name, sizeof(name), "GamerPics.%d", int(player.gamerPicture));
            else
                std::snprintf(name, sizeof(name), "DriverPortraits.Null");
            return qeUIHashName(name);
        }
        if (player.driver == nullptr)
            return qeUIHashName("");
        std::snprintf(name, sizeof(name), "DriverPortraits.%s", player.driver);
        return qeUIHashName(name);
    }
    if (player.banner == nullptr)
        return qeUIHashName("");
    // A human's banner is already a full picture name and is hashed as it is; for other players
    // the name needs the "ManufacturerBanner." prefix.
    if (player.human)
        return qeUIHashName(player.banner);
    std::snprintf(name, sizeof(name), "ManufacturerBanner.%s", player.banner);
    return qeUIHashName(name);
}

// ---- ResultsControl

const qevo::QeObjectTypeInfo ResultsControl::typeInfo("ResultsControl", "UIResultsControl", &qevo::QeUIList::typeInfo);

ResultsControl::~ResultsControl()
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // The registry holds pointers to this object's members, so they have to come out before it
    // ends. Each flag is set just when this control's own add succeeded, so entries published by
    // another control under the same name are left alone.
    if (rowsPublished)
        registry.remove(kRowsName);
    if (rankingsPublished)
        registry.remove(kRankingsName);
    // The command goes away together with the control it points at; other results controls leave
    // both as they are.
    if (s_unlocksTarget == this) {
        s_unlocksTarget = nullptr;
        qevo::QeDebugConsole::unregisterCommands(&s_unlocksTarget);
    }
}

const char* ResultsControl::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno ResultsControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = readPropertiesWithServices<QeUIList>(*this, reader, recordType, &findResultsScreenServices);
    if (err != qevo::QE_OK)
        return err;
    float value = 0.0f;
    // The counter is changed just when the property was read, so without one it keeps the rate or
    // delay it had.
    if (reader.getFloat("count_rate", &value) == qevo::QE_OK)
        counter.countRate = value;
    if (reader.getFloat("count_delay", &value) == qevo::QE_OK)
        counter.countDelay = value;
    return qevo::QE_OK;
}

void ResultsControl::configure(const ResultsScreenServices& given)
{
    services = given;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // The flags make repeated calls harmless: what is already published is skipped, and an add
    // that failed is tried again. The size given must match the one the readers pass to value(),
    // ResultsRowSelection here and ResultsTeamRankings below.
    if (!rowsPublished)
        rowsPublished = registry.add(kRowsName, &selection, sizeof(selection)) == qevo::QE_OK;
    if (!rankingsPublished)
        rankingsPublished = registry.add(kRankingsName, &rankings, sizeof(rankings)) == qevo::QE_OK;
    // The first control configured keeps the console command; later ones do not take it over while
    // it lives.
    if (s_unlocksTarget == nullptr)
        s_unlocksTarget = this;
    registerUnlocksCommand();
}

bool ResultsControl::readFacts(ResultsFacts* out) const
{
    return services.facts != nullptr && services.facts(services.context, out);
}

void ResultsControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                 uint32_t sourceSignal)
{
    QeUIList::onLinkEvent(pin, sender, node, sourceSignal);
    // The stage numbers count from 0, so "start_stage_2" sets up stage 1 and "start_stage_3" stage
    // 2.
    if (pin.toPin == kStart) {
        setupStage(0, pin, sourceSignal);
    } else if (pin.toPin == kStartStage2) {
        setupStage(1, pin, sourceSignal);
    } else if (pin.toPin == kStartStage3) {
        setupStage(2, pin, sourceSignal);
    } else if (pin.toPin == kProceed) {
        proceed();
    } else if (pin.toPin == kQueryUnlocks) {
        ResultsFacts facts;
        // Unknown facts answer "unlocks_absent", so each query gets one of the two signals and the
        // layout does not wait in vain.
        emitSignal(readFacts(&facts) && facts.newUnlocks ? kUnlocksPresent : kUnlocksAbsent);
    } else if (pin.toPin == kRestartChamp) {
        if (services.restartChampionship != nullptr)
            services.restartChampionship(services.context);
    }
}

void ResultsControl::setupStage(int32_t number, const qevo::QeUIPin& pin, uint32_t sourceSignal)
{
    // Stopped before the rows are rebuilt, so the counter does not carry on from the previous
    // stage.
    counter.stop();
    counter.stage = number;
    ResultsFacts facts;
    if (!readFacts(&facts)) {
        // With no rows and a stopped counter, update returns early, so the control stays idle
        // until the next start signal.
        stage.rowCount = 0;
        return;
    }
    game::RaceResultLists lists;
    if (services.results != nullptr)
        services.results(services.context, &lists);
    game::buildResultsStage(number, lists, facts.setting, stage);
    selection.setIndex(selection.getIndex());
    // The rankings are copied into the published block before "refresh_teams" is emitted further
    // down. A pill refreshed by that signal reads the block, so emitting first would give it the
    // old order.
    if (stage.refreshTeams) {
        for (uint32_t i = 0; i < stage.rankingCount; ++i)
            rankings.ids[i] = stage.rankings[i];
        rankings.count = stage.rankingCount;
    }
    if (stage.startsDelay)
        counter.startDelay();
    if (stage.refreshTeams)
        emitSignal(kRefreshTeams);
    markLocalPlayerRows(pin, sourceSignal);
}

void ResultsControl::markLocalPlayerRows(const qevo::QeUIPin& pin, uint32_t sourceSignal)
{
    // Bounded by both counts, since a stage can hold more rows than the list has nodes, and
    // getRowNode is asked just for nodes within the list.
    for (uint32_t i = 0; i < stage.rowCount && i < getRowCount(); ++i) {
        ResultsPlayer player;
        // The lookup has to succeed before localIndex is read. Remote and computer players have no
        // local index and are skipped, as is an index beyond the signals in the table.
        if (!lookUpPlayer(services, stage.rows[i].playerId, &player) || player.localIndex < 0 ||
            player.localIndex >= int32_t(sizeof(kPlayerRowSignals) / sizeof(kPlayerRowSignals[0])))
            continue;
        qevo::QeUINodeBase* row = getRowNode(i);
        qevo::QeUIPin record;
        record.set(kPlayerRowSignals[player.localIndex], row->getId());
        record.attributes = pin.attributes;
        // Given straight to the one row's node instead of being emitted, so the other rows do not
        // react. The attributes of the start signal travel along.
        row->onLinkEvent(record, this, this, sourceSignal);
    }
}

void ResultsControl::update(float frameTime)
{
    QeUIList::update(frameTime);
    // Saves reading the facts in each frame while there is nothing to count or show. With rows
    // present the counter still runs, as it may have to wait out its delay.
    if (!counter.isCounting() && stage.rowCount == 0)
        return;
    ResultsFacts facts;
    if (!readFacts(&facts))
        return;
    const game::ResultsCount how = game::resultsCountOf(counter.stage, facts.setting.teams, facts.setting.scoreMode());
    // The counter hands back a signal name at the moments it wants one sent, and null in the other
    // frames.
    if (const char* signal = counter.update(frameTime, stage.rows, stage.rowCount, how, facts.firstEvent))
        emitSignal(qeUIHashName(signal));
}

void ResultsControl::proceed()
{
    ResultsFacts facts;
    if (!readFacts(&facts))
        return;
    const game::ResultsSetting& s = facts.setting;
    // The next step depends on the stage the counter is at, the kind of race and whether this
    // machine is a client. Null means there is nothing to send, and "proceed" then has no effect.
    if (const char* signal = game::resultsProceedSignal(counter.stage, s.teams, s.championship, s.scoreMode(), facts.client))
        emitSignal(qeUIHashName(signal));
}

void ResultsControl::showUnlocks()
{
    // Emitted without looking at newUnlocks, so the console command brings the signal even when
    // nothing was unlocked.
    emitSignal(kUnlocksPresent);
}

qevo::QEerrno ResultsControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<ResultsControl>(module, blockCount);
}

// ---- ResultsTeamPill

const qevo::QeObjectTypeInfo ResultsTeamPill::typeInfo("ResultsTeamPill", "UIResultsTeamPill",
                                                       &qevo::QeUIXAnimNode::typeInfo);

ResultsTeamPill::~ResultsTeamPill()
{
    // The binding is fetched by the first refresh that finds one, so a pill that was never
    // refreshed has none to give back.
    if (rankings != nullptr)
        qevo::qeUIBoundDataRegistry().releaseBinding(rankings);
}

const char* ResultsTeamPill::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno ResultsTeamPill::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIXAnimNode::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    if (owner == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // Each property read puts the game's team mode back in place, so a source given through
    // setTeamMode has to be set after the read.
    setTeamMode(&gameTeamMode, nullptr);
    char context[16] = {};
    // Place 0 means no pill. The context is compared with "pill_1" to "pill_6", so "pill_3" gives
    // place 3 and any other name leaves 0.
    place = 0;
    if (reader.readString("context", context, sizeof(context)) == qevo::QE_OK)
        for (uint32_t p = 1; p <= kPillPlaces; ++p) {
            char name[8];
            std::snprintf(name, sizeof(name), "pill_%u", p);
            if (std::strcmp(context, name) == 0)
                place = p;
        }
    return qevo::QE_OK;
}

void ResultsTeamPill::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                  uint32_t sourceSignal)
{
    QeUIXAnimNode::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kRefresh)
        refresh();
}

void ResultsTeamPill::refresh()
{
    // Looked up at the first refresh and kept until the destructor. When no binding is found the
    // pointer stays null and the next refresh asks again.
    if (rankings == nullptr)
        rankings = qevo::qeUIBoundDataRegistry().getBinding(ResultsControl::kRankingsName, nullptr);
    const auto* ranked =
        rankings != nullptr ? static_cast<const ResultsTeamRankings*>(rankings->value(sizeof(ResultsTeamRankings))) : nullptr;
    if (ranked == nullptr || findDatabase() != qevo::QE_OK)
        return;
    const uint32_t teamMode = readTeamMode != nullptr ? readTeamMode(teamModeContext) : 0u;
    // This test must come before ids[place - 1] is read below: the place may be 0 or lie beyond
    // the number of ranked teams.
    if (!game::resultsPillShown(teamMode, ranked->count, place))
        return;
    char name[16];
    // The pill at place 1 with team 3 ranked first looks for the sequence "team_3_colour". When
    // the database has none, the animation is left as it is.
    std::snprintf(name, sizeof(name), "team_%u_colour", unsigned(ranked->ids[place - 1]));
    const qevo::QeUIXAnimDatabase* database = getDatabase();
    const int32_t sequence = database != nullptr ? database->findSequence(int32_t(qeUIHashName(name))) : -1;
    if (sequence >= 0)
        startSequence(sequence);
}

qevo::QEerrno ResultsTeamPill::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<ResultsTeamPill>(module, blockCount);
}

// ---- UIResultsMarshal

qevo::QEerrno UIResultsMarshal::configure(const qevo::QeUIPropertySet&)
{
    // Found into a local, so a failed call leaves the services from an earlier configure in place.
    ResultsScreenServices found;
    if (findResultsScreenServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    services = found;
    return qevo::QE_OK;
}

const ScoreResultRow* UIResultsMarshal::currentRow(qevo::QeUIDataBinding& binding, uint32_t* displayRow) const
{
    const auto* rows = static_cast<const ResultsRowSelection*>(binding.value(sizeof(ResultsRowSelection)));
    // displayRow is not written on this path, which is why the callers set it to 0 beforehand. The
    // row itself may also be null when the selection has none at its current index.
    if (rows == nullptr)
        return nullptr;
    *displayRow = rows->currentRow;
    return rows->rowAt(rows->currentRow);
}

void UIResultsMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    // Cleared before anything can fail, so a list row without data shows an empty text instead of
    // what it showed before.
    out.assign("");
    ResultsFacts facts;
    uint32_t displayRow = 0;
    const ScoreResultRow* row = currentRow(binding, &displayRow);
    if (row == nullptr || services.facts == nullptr || !services.facts(services.context, &facts))
        return;
    char text[kTextBytes];
    // An unknown field returns false with the buffer unwritten, so it must not be assigned then.
    if (resultsRowText(services, facts, *row, displayRow, field, text, sizeof(text)))
        out.assign(text);
}

void UIResultsMarshal::getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    uint32_t displayRow = 0;
    // Pictures need no facts about the race, so unlike getText this works from the row and the
    // player alone.
    const ScoreResultRow* row = currentRow(binding, &displayRow);
    *out = row != nullptr ? resultsRowPicture(services, *row, field) : qeUIHashName("");
}

qevo::QEerrno UIResultsMarshal::registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made)
{
    return registerMarshalClass<UIResultsMarshal>(module, kName, made);
}

} // namespace ui
