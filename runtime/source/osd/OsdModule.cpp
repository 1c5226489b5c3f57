// The HUD module: its elements per local player, the race-flow handlers, the deferred messages,
// the interference levels and the HUD console commands.
#include "osd/OsdModule.h"

#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/QeConfig.h"
#include "tasks/modules/QeApplicationServices.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/services/QeUIModule.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/DriverInfoDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/GameMessage.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/GameModule.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "base/core/maths/QeTransform.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "osd/kart/PlayerHudData.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/ghosts/RaceSystemGhost.h"
#include "gameplay/pickups/NemesisSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/unlocks/UnlockSystem.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceStartGridSequence.h"
#include "gameplay/race/RaceSystemElimination.h"
#include "gameplay/race/RaceSystemPointsGate.h"
#include "audio/GameAudioPlayer.h"
#include "gameplay/race/RaceSystemOwnTheCorners.h"
#include "gameplay/race/RaceSystemTeam.h"
#include "osd/controls/OsdControl.h"
#include "osd/controls/OsdControlTable.h"
#include "osd/HudSystems.h"
#include "osd/elements/OsdElementsBadges.h"
#include "osd/elements/OsdElementsBoard.h"
#include "osd/elements/OsdElementsGauges.h"
#include "osd/elements/OsdElementsMarkers.h"
#include "osd/elements/OsdElementsScoring.h"
#include "osd/elements/OsdElementsPowerup.h"
#include "osd/elements/OsdElementsStandings.h"
#include "osd/elements/OsdElementsTeam.h"
#include "tasks/console/QeDebugConsole.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace game {

using namespace qevo;

namespace {

// The stage control the HUD scenes hang from. openHudScenes attaches to it and closeHudScenes
// detaches from it, so both have to name the same control.
constexpr const char* kStage = "main_stage";
// Room for a scene, layout or entry-point name. The longest built here is "hud_scene[3]", 12
// characters and a terminator, and snprintf cuts anything longer to fit.
constexpr uint32_t kSceneNameBytes = 32;
// The race-flow state in which update lets deferred messages out; in other states they stay
// queued.
constexpr int32_t kFlowRunning = 2;
// The split screen's routing category of the HUD's own sounds.
constexpr uint32_t kHudSoundCategory = 3;

// Indexed by element kind, so the order has to follow the kind numbering in OsdModule. Slot 11 is
// left without a name, and kindName returns null for it just as it does for a kind out of range.
constexpr const char* kKindNames[OsdModule::kKindCount] = {
    "hud_right_pill",     "hud_left_pill",           "hud_on_screen_message", "hud_powerup_indicator",
    "hud_ingameid",       "hud_award_badges",        "hud_badge_result",      "hud_king_of_screen",
    "hud_live_position",  "hud_powerup_warning",     "hud_scoring_widget",    nullptr,
    "hud_team_icon",      "hud_racing_line_message", "hud_pitwarning",        "hud_team_modifier",
    "hud_screen_fade",    "hud_time_trial_bar",      "hud_fuel_pump",         "hud_safety_car",
};

// The race-flow messages the module follows, in subscription order.
enum RaceFlowListener : uint32_t {
    // These values index both kRaceFlowNames and the raceFlow subscriptions, so a new listener
    // needs a name below and a bind in the constructor.
    kListenBegin,
    kListenStart,
    kListenRestart,
    kListenFinished,
    kListenQuit,
    kListenConnection,
    kListenCount,
};
// The order has to match the enum above, because subscribeRaceFlow pairs name i with subscription
// i. A swapped pair would compile and call the wrong handler.
constexpr const char* kRaceFlowNames[kListenCount] = {"RACE_FLOW_BEGIN",    "RACE_FLOW_START", "RACE_FLOW_RESTART",
                                                      "RACE_FLOW_FINISHED", "RACE_FLOW_QUIT",  "IXONETCONNECTIONCHANGED"};
// The connection status that counts as online in onConnectionChanged; changes to another status
// are ignored.
constexpr int32_t kConnected = 3;
constexpr int32_t kModeTimeTrial = 8;
// The on-screen message type sent when the connection comes up during a Time Trial. It has no
// entry in kNamedMessages, so the console can't trigger it by name.
constexpr uint32_t kMessageTimeTrialOnline = 27;

// The on-screen messages the console names.
struct NamedMessage {
    const char* name;
    uint32_t type;
    bool untriggerable; // "osd_untrigger_message" takes it
};
// The type numbers are what goes out in OSDONSCREENMESSAGE. The gaps, such as 5, 8 and 11, are
// types the console has no word for. Four entries can also be withdrawn again: get_ready,
// wrong_way, downloading_ghost and reverse.
constexpr NamedMessage kNamedMessages[] = {
    {"go", 0, false},
    {"get_ready", 1, true},
    {"finish", 2, false},
    {"wrong_way", 3, true},
    {"final_lap", 4, false},
    {"you_eliminated", 6, false},
    {"other_eliminated", 7, false},
    {"nemesis", 9, false},
    {"you_own_corner", 10, false},
    {"approaching_corner", 12, false},
    {"corner_stolen", 13, false},
    {"out_of_fuel", 15, false},
    {"downloading_ghost", 16, true},
    {"downloaded_ghost", 17, false},
    {"download_failed", 18, false},
    {"new_personal_best", 19, false},
    {"reverse", 24, true},
};

// "OSDAWARDBADGE" as the console sends it.
struct AwardBadgeCommand {
    GameMessageHeader header;
    int32_t quadrant;
    int32_t badge;
    int32_t show;
    // Brings the record to the 28 bytes asserted below: 20 bytes for the five 32-bit fields, which
    // leaves 8 for the header.
    int32_t pad[2];
};
static_assert(sizeof(AwardBadgeCommand) == 28, "the badges read 28-byte records");


// Returns one of its two pointers and copies nothing, so the fallback must live as long as the
// result is used.
const char* textOr(const char* text, const char* fallback)
{
    return text != nullptr ? text : fallback;
}

} // namespace

// Set by the constructor and cleared by the destructor. It lets free functions such as
// osdWritePositionText reach the module without being handed a pointer.
OsdModule* OsdModule::instance = nullptr;

// Takes a zero-based position and writes it one-based: position 0 is written as 1 with the suffix
// looked up under index 0. Without a module, or with a negative position, the suffix is null and
// the number is still written, so -1 comes out as 0.
void osdWritePositionText(int32_t position, char* out, uint32_t capacity)
{
    const OsdModule* module = OsdModule::instance;
    const char* suffix = module != nullptr && position >= 0 ? module->getPositionSuffix(uint32_t(position)) : nullptr;
    osdWriteNumber(nullptr, position + 1, suffix, out, capacity);
}

const char* OsdModule::kindName(uint32_t kind)
{
    return kind < kKindCount ? kKindNames[kind] : nullptr;
}

// The game's race as the HUD reads it. Lap times are timed here from the laps the race data
// reports, against the race clock.
class OsdModule::GameRaceView final : public OsdRaceView {
public:
    // Stores the module by reference and looks up its links again on each call. This is why the
    // constructor can make the view before bindLinks has filled them in.
    explicit GameRaceView(const OsdModule& hud) : module(hud) {}

    // Stamps the race clock whenever a quadrant's lap number differs from the one last seen. If
    // the lap goes from 1 to 2 at 62.5 s, lapStart becomes 62.5, and at 70.0 s currentLapMs gives
    // 7500. Start times are therefore only as fine as one frame, and update must call this before
    // the elements read lap times.
    void refresh()
    {
        const RaceManagerSystem* race = module.links.race;
        const float now = race != nullptr ? race->raceTime : 0.0f;
        for (uint32_t q = 0; q < kQuadrants; ++q) {
            const int32_t lap = currentLap(int32_t(q));
            if (lap != laps[q]) {
                laps[q] = lap;
                lapStart[q] = now;
            }
        }
    }
    int32_t raceFlowState() const override
    {
        return module.links.flow != nullptr ? int32_t(module.links.flow->getState()) : 0;
    }
    uint32_t localPlayerCount() const override
    {
        const PlayerSystem* players = module.links.players;
        return players != nullptr ? players->countPlayersOfKind(Player::eTypeProfile) : 0;
    }
    // Searches the player slots instead of indexing them, since a local player's quadrant need not
    // equal its slot. A match must be occupied, be a profile player and carry the quadrant as its
    // local index; an unused quadrant gives null.
    Player* localPlayer(uint32_t quadrant) const override
    {
        PlayerSystem* players = module.links.players;
        if (players == nullptr)
            return nullptr;
        for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot) {
            Player* player = players->getPlayer(slot);
            if (players->isOccupied(slot) && player->getKind() == Player::eTypeProfile &&
                player->getLocalIndex() == int32_t(quadrant))
                return player;
        }
        return nullptr;
    }
    int32_t raceMode() const override
    {
        return module.links.race != nullptr ? module.links.race->getActiveSettings().mode : 0;
    }
    // Gives -1 when the race has no start sequence or one of another kind, which keeps "no lights"
    // apart from a light count of 0.
    int32_t startLightStep() const override
    {
        const RaceManagerSystem* race = module.links.race;
        const RaceStartSequenceGameSubsystem* start = race != nullptr ? race->getModeSubsystem() : nullptr;
        // The type pointer is compared before the static_cast, because the subsystem link is typed
        // only as the base class. The test is for this exact type; the same pattern guards the
        // other race subsystems below.
        if (start == nullptr || start->getType() != &RaceStartGridSequence::typeInfo)
            return -1;
        return static_cast<const RaceStartGridSequence*>(start)->lightCount;
    }
    // One local player's race data with the flag set is enough; players outside the four quadrants
    // are not asked.
    bool isSafetyCarOut() const override
    {
        for (uint32_t q = 0; q < kQuadrants; ++q) {
            const PlayerRaceData* data = raceData(int32_t(q));
            if (data != nullptr && data->safetyCar != 0)
                return true;
        }
        return false;
    }
    uint32_t currentLapMs(int32_t q) const override
    {
        const RaceManagerSystem* race = module.links.race;
        if (race == nullptr || q < 0 || q >= int32_t(kQuadrants))
            return 0;
        // If the race clock has gone back behind the stamped lap start, the difference is
        // negative. It is then reported as 0, since a negative float can't be converted to an
        // unsigned number.
        const float seconds = race->raceTime - lapStart[q];
        return seconds > 0.0f ? uint32_t(seconds * 1000.0f) : 0u;
    }
    int32_t currentLap(int32_t q) const override
    {
        const PlayerRaceData* data = raceData(q);
        return data != nullptr ? data->lap : 0;
    }
    int32_t lapCount() const override
    {
        return module.links.race != nullptr ? module.links.race->getActiveSettings().laps : 0;
    }
    // Returns -1 when there is no race data, because 0 is itself a position: osdWritePositionText
    // writes it as 1.
    int32_t racePosition(int32_t q) const override
    {
        const PlayerRaceData* data = raceData(q);
        return data != nullptr ? data->racePosition : -1;
    }
    // Fills out with the bronze, silver and gold times in that order, the same order
    // attachElements uses for the medal names. It returns false and leaves out untouched unless
    // the race has a ghost system with three times that are not zero.
    bool parTimesMs(uint32_t out[3]) const override
    {
        const RaceManagerSystem* race = module.links.race;
        const RaceGameSubsystem* ghost = race != nullptr ? race->getLinks().ghost : nullptr;
        if (ghost == nullptr || ghost->getType() != &RaceSystemGhost::typeInfo)
            return false;
        const uint32_t* times = static_cast<const RaceSystemGhost*>(ghost)->getMedalTimes();
        // Sorting a copy leaves the ghost system's own times as they are and means their order
        // doesn't matter here. For example 60000, 75000, 67000 becomes 75000, 67000, 60000.
        uint32_t sorted[3] = {times[0], times[1], times[2]};
        if (sorted[0] == 0 || sorted[1] == 0 || sorted[2] == 0)
            return false;
        // Bronze is the slowest of the three, gold the fastest.
        std::sort(sorted, sorted + 3, [](uint32_t a, uint32_t b) { return a > b; });
        std::copy(sorted, sorted + 3, out);
        return true;
    }
    // A player without race data is treated as absent, so a caller may read raceData from a result
    // that is not null.
    Player* participant(uint32_t slot) const override
    {
        const RaceManagerSystem* race = module.links.race;
        Player* player = race != nullptr && slot < RaceManagerSystem::kSlots ? race->getPlayer(slot) : nullptr;
        return player != nullptr && player->raceData != nullptr ? player : nullptr;
    }
    // The team mode counts only while the race has a team system linked; otherwise the answer is 0
    // teams, whatever the settings say.
    uint32_t teamCount() const override
    {
        const RaceManagerSystem* race = module.links.race;
        return race != nullptr && race->getLinks().team != nullptr
                   ? RaceSystemTeam::mapTeamModeRace(race->getActiveSettings().teamMode)
                   : 0u;
    }
    uint32_t teamMembers(uint32_t index, Player** out, uint32_t capacity) const override
    {
        const RaceManagerSystem* race = module.links.race;
        const RaceTeam* team = race != nullptr && race->getLinks().team != nullptr ? race->getLinks().team->getTeam(index)
                                                                                    : nullptr;
        if (team == nullptr)
            return 0;
        // Limited by the team's size, the caller's array and the team's own storage. A team of 5
        // read into an array of 4 writes 4 pointers and returns 4.
        const uint32_t count = std::min(team->memberCount, std::min(capacity, RaceTeam::kMaxMembers));
        std::copy(team->members, team->members + count, out);
        return count;
    }
    int32_t scoreLimit() const override
    {
        return module.links.race != nullptr ? module.links.race->getActiveSettings().scoreLimit : 0;
    }
    float trackLength() const override
    {
        return module.links.race != nullptr ? module.links.race->getTrackLength() : 0.0f;
    }
    float raceTime() const override { return module.links.race != nullptr ? module.links.race->raceTime : 0.0f; }
    // Reports -1 without a race, so that it can be told from a countdown that has reached 0.
    float eliminationCountdown() const override
    {
        return module.links.race != nullptr ? module.links.race->eliminationCountdown : -1.0f;
    }
    int32_t kartsRemaining() const override
    {
        return module.links.race != nullptr ? module.links.race->playersRemaining : 0;
    }
    // Tries the online name first and the fallback name when that comes back empty. The capacity
    // is checked beforehand because out[0] is read whichever path is taken. False means both names
    // were empty, or there was no player system or no room.
    bool playerName(const Player& player, char* out, uint32_t capacity) const override
    {
        const PlayerSystem* players = module.links.players;
        if (players == nullptr || capacity == 0)
            return false;
        players->getOnlineName(player, out, capacity);
        if (out[0] == '\0')
            players->getFallbackName(player, out, capacity);
        return out[0] != '\0';
    }
    bool powerupsEnabled() const override
    {
        RaceManagerSystem* race = module.links.race;
        if (race == nullptr)
            return false;
        const uint8_t* kinds = race->getSetupManager().active.powerups;
        return std::any_of(kinds, kinds + ActiveRaceSetup::kPowerupKinds, [](uint8_t on) { return on != 0; });
    }
    bool isFemale(const Player& player) const override
    {
        // A gender the player has chosen wins over the driver's; the driver database is consulted
        // only when no choice was made.
        if (player.genderChosen)
            return player.chosenGender == 1;
        GameModule* game = module.owner;
        const DatabasesSystem* databases = game != nullptr ? game->getDatabases() : nullptr;
        const DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
        // A negative driverChoice means no driver, and has to be caught before the cast to an
        // unsigned index. Each missing link on the way to the record ends in null, which the
        // return below reports as not female.
        const auto* driver = store != nullptr && player.driverChoice >= 0
                                 ? static_cast<const DriverInfoDatabaseEntry*>(
                                       store->getAt(&DriverInfoDatabaseEntry::typeInfo, uint32_t(player.driverChoice)))
                                 : nullptr;
        return driver != nullptr && driver->isFemale != nullptr && driver->isFemale->asBool();
    }
    // Returns null when there is no UI module; localiseTexts and attachElements cover their own
    // lookups with textOr.
    const char* localise(const char* key) const override
    {
        return module.links.ui != nullptr ? module.links.ui->localise(key) : nullptr;
    }
    // The kart's holder and fuel tank write the player's HUD blocks; the HUD reads them.
    bool kartState(const Player& player, OsdKartState* out) const override
    {
        GameModule* game = module.owner;
        KartGameServices* karts = game != nullptr ? game->getKartServices() : nullptr;
        // The cast is there for getHudData's parameter, which is not const. This method itself
        // only reads from the block it gets back.
        const PlayerHudData* hud = karts != nullptr ? karts->getHudData(const_cast<Player&>(player)) : nullptr;
        // Both the HUD block and a kart are needed. On failure out keeps whatever the caller had
        // in it.
        if (hud == nullptr || player.getKart() == nullptr)
            return false;
        *out = OsdKartState{};
        // The whole state has just been reset, so the threat list and the bounce fields keep their
        // defaults unless the two helpers at the end fill them.
        out->powerupState = hud->powerup.shownState;
        out->heldId = hud->powerup.shownKind;
        out->heldCount = hud->powerup.shownCount;
        out->cannotUse = hud->powerup.locked;
        out->fuel = hud->fuelLevel;
        out->mirrored = module.links.race != nullptr && module.links.race->getActiveSettings().mirrored ? 1 : 0;
        const Kart& kart = *player.getKart();
        out->speedFraction = kart.getSpeedFraction();
        readThreats(kart.powerupWarning, out);
        readEliminationBounce(kart, out);
        return true;
    }
    // Viewport q shows local player q's camera; the viewport manager keeps its rectangle with
    // the origin at the bottom of the screen, the HUD counts from the top.
    bool playerView(int32_t q, OsdViewData* out) const override
    {
        GameModule* game = module.owner;
        const CameraSystemModule* cameras = game != nullptr ? game->getCameraSystem() : nullptr;
        QeViewportManagerModule* viewports = cameras != nullptr ? cameras->getEngineServices().viewports : nullptr;
        // A negative quadrant is refused before it turns into a huge unsigned viewport index.
        const QeViewport* port = viewports != nullptr && q >= 0 ? viewports->viewport(uint32_t(q)) : nullptr;
        if (port == nullptr)
            return false;
        const QeCameraView& view = port->view;
        const float depth = view.distanceA - view.distanceB;
        // Written as a negated test so that a NaN depth is refused along with zero and negative
        // ones. The field of view below divides by it.
        if (!(depth > 0.0f))
            return false;
        *out = OsdViewData{};
        QeMatrix4 world;
        QeTransform::fromPositionRotation(view.position, view.orientation).toMatrix(&world);
        // Half the width over the depth is the tangent of half the angle. A width of 2 at depth 1
        // gives 2 * atan(1), which is about 1.571 radians or 90 degrees.
        copyMatrix(world, out->camera);
        // The renderer takes this angle as the vertical field of view.
        out->fovY = 2.0f * std::atan(view.width * 0.5f / depth);
        out->nearClip = view.nearClip;
        out->farClip = view.farClip;
        const QeViewportRect& r = port->rectangle;
        // Turns the bottom-based y into a top-based one. A viewport on the upper half has y 0.5
        // and height 0.5, giving 1 - 0.5 - 0.5 = 0; the lower half has y 0 and gives 0.5.
        const float viewport[4] = {r.x, 1.0f - r.y - r.height, r.width, r.height};
        std::copy(viewport, viewport + 4, out->viewport);
        return true;
    }
    bool kartTransform(const Player& player, OsdTransform* out) const override
    {
        const Kart* kart = player.getKart();
        if (kart == nullptr)
            return false;
        // Uses the transform the kart is drawn with, so that markers placed from it line up with
        // the kart on screen.
        copyMatrix(kart->renderTransform, out->m);
        return true;
    }
    bool isNemesis(const Player& local, const Player& other) const override
    {
        const RaceManagerSystem* race = module.links.race;
        const RaceGameSubsystem* nemesis = race != nullptr ? race->getLinks().nemesis : nullptr;
        if (nemesis == nullptr || nemesis->getType() != &NemesisSystem::typeInfo)
            return false;
        return static_cast<const NemesisSystem*>(nemesis)->isNemesis(local, other);
    }
    // Finds the corner's name and its owner. The owner is null when nobody holds the corner or the
    // recorded slot is out of range, and that still counts as success. False means there is no
    // such corner, and the outputs are not written.
    bool corner(int32_t id, const char** name, const Player** owner) const override
    {
        const RaceManagerSystem* race = module.links.race;
        const RaceGameSubsystem* corners = race != nullptr ? race->getLinks().ownTheCorners : nullptr;
        // The sign test comes first because findCorner takes an unsigned id, and -1 would
        // otherwise be looked up as a very large one.
        if (id < 0 || corners == nullptr || corners->getType() != &RaceSystemOwnTheCorners::typeInfo)
            return false;
        const RaceSystemOwnTheCorners::Corner* found =
            static_cast<const RaceSystemOwnTheCorners*>(corners)->findCorner(uint32_t(id));
        if (found == nullptr)
            return false;
        *name = found->name;
        *owner = found->owned != 0 && found->owner < RaceManagerSystem::kSlots ? race->getPlayer(found->owner) : nullptr;
        return true;
    }
    // Like the other elimination queries, this falls back to zero when eliminationRules finds no
    // elimination system, so callers need no check of their own.
    float eliminationInterval() const override
    {
        const RaceSystemElimination* elimination = eliminationRules();
        return elimination != nullptr ? elimination->getRoundLength() : 0.0f;
    }
    int32_t eliminationState() const override
    {
        const RaceSystemElimination* elimination = eliminationRules();
        return elimination != nullptr ? int32_t(elimination->getState()) : 0;
    }
    int32_t eliminatedCount() const override
    {
        const RaceSystemElimination* elimination = eliminationRules();
        return elimination != nullptr ? int32_t(elimination->getEliminatedCount()) : 0;
    }
    float lastEliminationTime() const override
    {
        const RaceSystemElimination* elimination = eliminationRules();
        return elimination != nullptr ? elimination->getRoundStart() : 0.0f;
    }
    // Reports when the player's multiplier runs out and how long a full chain lasts, which is
    // enough to work out the share that is left. It returns false outside Points Gate races and
    // for a kart without a record, leaving the outputs unwritten.
    bool gateChain(const Player& player, float* end, float* length) const override
    {
        const RaceManagerSystem* race = module.links.race;
        const RaceGameSubsystem* rules = race != nullptr ? race->getLinks().pointsGate : nullptr;
        if (rules == nullptr || rules->getType() != &RaceSystemPointsGate::typeInfo)
            return false;
        const auto* gates = static_cast<const RaceSystemPointsGate*>(rules);
        const RaceSystemPointsGate::KartRecord* record = gates->getRecord(player.assignedKartIndex);
        if (record == nullptr)
            return false;
        *end = record->multiplierExpiry;
        *length = gates->getChainTime();
        return true;
    }
    void playPlayerSound(uint32_t hash, int32_t localPlayer) const override
    {
        GameModule* game = module.owner;
        HudAudioSystem* audio = game != nullptr ? game->findSystem<HudAudioSystem>() : nullptr;
        GameAudioPlayer* player = audio != nullptr ? audio->getPlayer() : nullptr;
        QeSoundEventDescriptionHandle event;
        // The checks run left to right, so the event is looked up only when there is a player to
        // sound it. A negative local player or an unknown hash plays nothing and reports nothing.
        if (player != nullptr && localPlayer >= 0 && qeSoundFindEvent(event, hash) == QE_OK)
            player->play(event, uint32_t(localPlayer), kHudSoundCategory);
    }
    float eliminationPowerupRespawnTime() const override
    {
        const RaceSystemElimination* elimination = eliminationRules();
        return elimination != nullptr ? elimination->getPowerupRespawnTime() : 0.0f;
    }
    // Looks a badge up by its index in the game values. An index outside the collection returns
    // false; a record that lacks a field still returns true with null for that field, so callers
    // must check both strings.
    bool badgeRecord(int32_t badge, const char** image, const char** name) const override
    {
        GameValueCollection badges("unlocks.unlockables.Badge", "Badge");
        const int32_t count = badges.getCount();
        if (badge < 0 || badge >= count)
            return false;
        const GameValueCollection entry = badges.getRecord(badge);
        const GameValue* imageValue = entry.findValue("image");
        const GameValue* nameValue = entry.findValue("name");
        *image = imageValue != nullptr ? imageValue->asText() : nullptr;
        *name = nameValue != nullptr ? nameValue->asText() : nullptr;
        return true;
    }
    bool badgeResult(const Player& player, OsdBadgeResult* out) const override
    {
        GameModule* game = module.owner;
        const UnlockSystem* unlocks = game != nullptr ? game->findSystem<UnlockSystem>() : nullptr;
        const BadgeTitleResult* result = unlocks != nullptr ? unlocks->getTitleResult(&player) : nullptr;
        // A negative title means no title was awarded, and is reported the same way as having no
        // result.
        if (result == nullptr || result->title < 0)
            return false;
        out->title = result->title;
        // The two records have their own sizes, so the copy stops at the shorter one.
        for (uint32_t e = 0; e < BadgeTitleResult::kPlaces && e < BadgeResultRecord::kEntries; ++e) {
            out->badges[e] = result->badge[e];
            out->counts[e] = result->count[e];
        }
        return true;
    }
    // Works as badgeRecord does: false for an index out of range, and true with a null name when
    // the record has no "name" value.
    bool badgeTitle(int32_t title, const char** name) const override
    {
        GameValueCollection titles("unlocks.badge_titles", "BadgeTitle");
        if (title < 0 || title >= titles.getCount())
            return false;
        const GameValue* value = titles.getRecord(title).findValue("name");
        *name = value != nullptr ? value->asText() : nullptr;
        return true;
    }
    void playPlayerCue(uint32_t cue, int32_t localPlayer, uint32_t category) const override
    {
        GameModule* game = module.owner;
        if (HudAudioSystem* audio = game != nullptr ? game->findSystem<HudAudioSystem>() : nullptr)
            audio->playPlayerCue(cue, localPlayer, category);
    }
    bool powerupEnabled(uint32_t id) const override
    {
        RaceManagerSystem* race = module.links.race;
        // The id is checked against the table size before it is used as an index, so an unknown
        // power-up counts as disabled.
        return race != nullptr && id < ActiveRaceSetup::kPowerupKinds && race->getSetupManager().active.powerups[id] != 0;
    }

private:
    // Copies element by element into plain floats, keeping row r of the engine matrix as row r of
    // the HUD's array.
    static void copyMatrix(const QeMatrix4& from, float to[4][4])
    {
        for (uint32_t r = 0; r < 4; ++r) {
            const QeVector4& row = from.row[r];
            const float values[4] = {row.x, row.y, row.z, row.w};
            std::copy(values, values + 4, to[r]);
        }
    }
    // The kart's incoming weapons, most urgent first: across the view by their angle from
    // straight behind (negative on the right, so it changes sign for the screen).
    static void readThreats(const KartPowerupWarning& warning, OsdKartState* out)
    {
        // The list is ordered by urgency, so when there are more threats than the HUD has room
        // for, the least urgent ones are left out.
        const uint32_t count = std::min(warning.getThreatCount(), OsdKartState::kThreats);
        for (uint32_t i = 0; i < count; ++i) {
            const KartPowerupWarning::Threat& threat = warning.getOrdered(i);
            OsdThreat& shown = out->threats[i];
            shown.powerupId = threat.kind;
            shown.threatId = threatIdOf(threat.weapon);
            // A weapon to the right at angle -0.3 becomes x = 0.3, so positive x is the right side
            // of the screen.
            shown.x = -threat.angle;
            shown.y = 0.0f;
            shown.distance = threat.distance;
        }
        out->threatCount = count;
    }
    // A weapon's identity folded into the warning's 32-bit id; 0 is left for no weapon.
    static uint32_t threatIdOf(const void* weapon)
    {
        const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(weapon));
        // Mixes the upper half of a 64-bit address into the lower. For 0x00007F1234567890 that is
        // 0x34567890 ^ 0x00007F12 = 0x34560782. With 32-bit addresses the upper half is 0 and the
        // id is the address itself. It serves to tell weapons apart and can't be turned back into
        // a pointer.
        const uint32_t id = uint32_t(address ^ (address >> 32));
        return id != 0 ? id : 1u;
    }
    // The one place that finds the elimination system and checks its type. It returns null in
    // races of other kinds, which is what gives the elimination queries their zero results.
    const RaceSystemElimination* eliminationRules() const
    {
        const RaceManagerSystem* race = module.links.race;
        const RaceGameSubsystem* rules = race != nullptr ? race->getLinks().elimination : nullptr;
        return rules != nullptr && rules->getType() == &RaceSystemElimination::typeInfo
                   ? static_cast<const RaceSystemElimination*>(rules)
                   : nullptr;
    }
    // An eliminated kart drives on with the bounce meter counting to its next Bounce power-up.
    void readEliminationBounce(const Kart& kart, OsdKartState* out) const
    {
        const RaceSystemElimination* elimination = eliminationRules();
        // All three conditions are needed: the system is there, the race mode is Elimination, and
        // this kart is out. Otherwise the bounce fields keep the defaults set by kartState.
        if (elimination == nullptr || raceMode() != eModeElimination || kart.deactivated == 0)
            return;
        out->bounceActive = 1;
        out->powerupRespawnTimer = elimination->getRespawnTimer(elimination->kartIndexOf(kart));
    }
    // Race data of a local player. It is null for a negative or empty quadrant, and for a player
    // who has no race data, so callers test a single pointer.
    const PlayerRaceData* raceData(int32_t q) const
    {
        const Player* player = q >= 0 ? localPlayer(uint32_t(q)) : nullptr;
        return player != nullptr ? player->raceData : nullptr;
    }
    // A reference that is not owned. The module creates this view and deletes it in its
    // destructor, so the module outlives it.
    const OsdModule& module;
    // The lap last seen for each quadrant, compared in refresh. It starts at 0, which is also what
    // currentLap reports when there is no race data, so an empty quadrant never looks like a new
    // lap.
    int32_t laps[kQuadrants] = {};
    float lapStart[kQuadrants] = {};
};

const QeObjectTypeInfo OsdModule::typeInfo("OsdModule", "OsdModule", &RaceGameSubsystem::typeInfo);
const GameSubsystemPools OsdModule::pools = {nullptr, 0};

// Ties the handlers to their subscription objects, but nothing is delivered until
// subscribeRaceFlow hands those to the message bus. Links are not available yet; bindLinks fetches
// them in initialise.
OsdModule::OsdModule()
{
    for (uint32_t q = 0; q < kQuadrants; ++q)
        staticEffects[q].quadrant = uint8_t(q);
    // A fixed seed makes the sequence the same on each run. The power-up elements of all quadrants
    // are given this one generator, so they draw from a single sequence.
    random.seed(kRouletteSeed);
    raceFlow[kListenBegin].bind<OsdModule, &OsdModule::onRaceBegin>(this);
    raceFlow[kListenStart].bind<OsdModule, &OsdModule::onRaceStart>(this);
    // A restart needs the same clean slate as a new race, so both messages share one handler.
    raceFlow[kListenRestart].bind<OsdModule, &OsdModule::onRaceBegin>(this);
    raceFlow[kListenFinished].bind<OsdModule, &OsdModule::onRaceFinished>(this);
    raceFlow[kListenQuit].bind<OsdModule, &OsdModule::onRaceQuit>(this);
    raceFlow[kListenConnection].bind<OsdModule, &OsdModule::onConnectionChanged>(this);
    gameView = new GameRaceView(*this);
    instance = this;
}

// The order matters. Callbacks are removed first so that none arrives while the elements are being
// destroyed, and the race view goes after the elements because they were given its address.
OsdModule::~OsdModule()
{
    unsubscribeRaceFlow();
    destroyElements();
    // The commands were registered with this object as their context, so they have to go before it
    // does.
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
    delete gameView;
    // Another module may have taken over the pointer since, and in that case it is left alone.
    if (instance == this)
        instance = nullptr;
}

const QeObjectTypeInfo* OsdModule::getType() const
{
    return &typeInfo;
}

// Fills in only the links that are still null, so a link set beforehand is kept and a repeated
// call can pick up what was missing earlier. Without an owner nothing changes.
void OsdModule::bindLinks()
{
    GameModule* game = owner;
    if (game == nullptr)
        return;
    if (links.race == nullptr)
        links.race = game->getRaceManager();
    if (links.flow == nullptr)
        links.flow = game->getRaceFlowSystem();
    if (links.players == nullptr)
        links.players = game->getPlayerSystem();
    if (links.ui == nullptr && game->getUIModule() != nullptr)
        links.ui = static_cast<QeUIModule*>(game->getUIModule());
    if (links.config == nullptr && game->getApplication() != nullptr)
        links.config = game->getApplication()->getConfig();
    if (links.pool == nullptr)
        links.pool = findPool("UPDATE", "UI");
}

// Links come first, since the configuration, the UI and the pool are all reached through them. The
// tuning is read before the elements are made. With "Hud.visible" off or no configuration, no
// elements are made and activate, update and deactivate return at once, but the console commands
// are still registered.
QEerrno OsdModule::initialise()
{
    bindLinks();
    bool visible = false;
    if (links.config != nullptr)
        links.config->getBool("Hud.visible", &visible, false);
    hudVisible = visible;
    onGameValuesChanged();
    registerControlFactories();
    if (hudVisible) {
        clearTextEntries();
        createElements();
    }
    registerDebugCommands();
    return QE_OK;
}

void OsdModule::onGameValuesChanged()
{
    // Read into the same object, because createElements passes its address on to the elements.
    readOsdTuning(tuning);
}

// A race view set from outside takes precedence over the game's own. Code in this module should
// read the race through here, so that such a replacement is respected.
const OsdRaceView& OsdModule::getRaceView() const
{
    return raceView != nullptr ? *raceView : *static_cast<const OsdRaceView*>(gameView);
}

uint32_t OsdModule::getLocalPlayerCount() const
{
    return getRaceView().localPlayerCount();
}

Player* OsdModule::localPlayerOf(uint32_t quadrant) const
{
    return getRaceView().localPlayer(quadrant);
}

// Makes the elements once; later calls return at once until destroyElements clears the flag.
// Without a pool the flag stays clear, so a later call can try again.
void OsdModule::createElements()
{
    if (elementsMade)
        return;
    QeIAllocPool* pool = links.pool;
    if (pool == nullptr) {
        qeTraceChannel("GAME", "OsdModule: no \"UI\" pool; the HUD has no elements\n");
        return;
    }
    elementsMade = true;
    // Carries the address of the race view in force at this moment, together with that of the
    // tuning.
    const OsdElementLinks shared{&getRaceView(), &tuning};
    startingLights = qeNewFromPool<OsdElementStartingLights>(pool, shared);
    progressBar = qeNewFromPool<OsdElementProgressBar>(pool, shared);
    for (uint32_t q = 0; q < kQuadrants; ++q) {
        // Made first in each quadrant because the time trial bar takes it as an argument and the
        // scoring widget is linked to it at the end of the loop.
        auto* rightPill = qeNewFromPool<OsdElementRightPill>(pool, shared);
        elements[kRightPill][q] = rightPill;
        elements[kLeftPill][q] = qeNewFromPool<OsdElementLeftPill>(pool, shared);
        elements[kOnScreenMessage][q] = qeNewFromPool<OsdElementOnScreenMessage>(pool, shared);
        elements[kLivePosition][q] = qeNewFromPool<OsdElementLivePosition>(pool, shared);
        elements[kTeamIcon][q] = qeNewFromPool<OsdElementTeamIcon>(pool, shared);
        elements[kTeamModifier][q] = qeNewFromPool<OsdElementTeamModifier>(pool, shared, views);
        elements[kPlain][q] = qeNewFromPool<OsdElement>(pool, nullptr, nullptr, 0u);
        elements[kScreenFade][q] = qeNewFromPool<OsdElementScreenFade>(pool);
        elements[kTimeTrialBar][q] = qeNewFromPool<OsdElementTimeTrial>(pool, shared, rightPill);
        elements[kSafetyCar][q] = qeNewFromPool<OsdElementSafetyCar>(pool, shared);
        // Passes the module's generator by address, so the module has to outlive the element.
        elements[kPowerupIndicator][q] = qeNewFromPool<OsdElementPowerup>(pool, shared, &random);
        elements[kPowerupWarning][q] = qeNewFromPool<OsdElementPowerupWarning>(pool, shared);
        elements[kFuelPump][q] = qeNewFromPool<OsdElementFuel>(pool, shared);
        elements[kKingOfScreen][q] = qeNewFromPool<OsdElementKingOfScreen>(pool, shared);
        elements[kRacingLineMessage][q] = qeNewFromPool<OsdElementRacingLine>(pool, shared);
        elements[kIngameId][q] = qeNewFromPool<OsdElementIngameId>(pool, shared, views);
        elements[kAwardBadges][q] = qeNewFromPool<OsdElementAwardBadges>(pool, shared);
        elements[kBadgeResult][q] = qeNewFromPool<OsdElementBadgeResult>(pool, shared);
        elements[kPitWarning][q] = qeNewFromPool<OsdElementPitWarning>(pool, shared, views);
        auto* scoring = qeNewFromPool<OsdElementScoringWidget>(pool, shared, OsdScoringLinks{views});
        elements[kScoringWidget][q] = scoring;
        // The allocation may have failed, so the pill is checked before it is linked to the
        // scoring widget.
        if (rightPill != nullptr)
            rightPill->setScoringWidget(scoring);
    }
}

// Returns the elements to the pool they came from, which is why the pool link must not change
// between creation and this call. Each pointer is nulled on the way, so the null checks elsewhere
// hold and the elements can be made again.
void OsdModule::destroyElements()
{
    QeIAllocPool* pool = links.pool;
    if (!elementsMade || pool == nullptr)
        return;
    for (auto& kind : elements) {
        for (OsdElement*& element : kind)
            qeDeleteFromPoolAndNull(pool, element);
    }
    qeDeleteFromPoolAndNull(pool, startingLights);
    qeDeleteFromPoolAndNull(pool, progressBar);
    elementsMade = false;
}

// A race that is still active is closed first, so that elements leave and detach before they are
// destroyed.
QEerrno OsdModule::shutdown()
{
    if (raceActive != 0)
        deactivate();
    destroyElements();
    clearTextEntries();
    return QE_OK;
}

// Null has three sources here: a kind out of range, a quadrant out of range, or an element that
// has not been made.
OsdElement* OsdModule::getElement(uint32_t kind, uint32_t quadrant) const
{
    return kind < kKindCount && quadrant < kQuadrants ? elements[kind][quadrant] : nullptr;
}

// Registers the controls with the UI once. While the UI is missing or not initialised it returns
// without setting the flag, which lets activate try again later.
void OsdModule::registerControlFactories()
{
    if (factoriesRegistered || links.ui == nullptr || links.ui->getUISystem() == nullptr ||
        !links.ui->getUISystem()->isInitialised())
        return;
    factoriesRegistered = true;
    registerOsdControls(*links.ui);
    registerOsdMarshal(*links.ui);
}

// ---- Activation

void OsdModule::activate()
{
    // The steps below build on each other: attachElements hands out the texts that localiseTexts
    // has just fetched, and the race-flow messages are subscribed last, once elements and scenes
    // are in place to react to them.
    if (!hudVisible)
        return;
    raceClock = 0.0f;
    paused = 0;
    raceActive = 1;
    registerControlFactories(); // the UI may have come up after initialise
    localiseTexts();
    attachElements();
    openHudScenes();
    subscribeRaceFlow();
}

// Fetches the texts the elements show. The pointers are kept rather than copied, and clearTexts
// drops them at deactivation.
void OsdModule::localiseTexts()
{
    QeUIModule* ui = links.ui;
    for (uint32_t i = 0; i < kSuffixes; ++i) {
        // Index 0 makes "lng_hud_pos1_suffix", so suffixes are stored by zero-based position. The
        // key is kept in a member because it doubles as the text when no translation is found.
        std::snprintf(suffixKeys[i], sizeof(suffixKeys[i]), "lng_hud_pos%u_suffix", i + 1);
        const char* text = ui != nullptr ? ui->localise(suffixKeys[i]) : nullptr;
        suffixes[i] = textOr(text, suffixKeys[i]);
    }
    // Left null when there is no translation, unlike the separators below, which fall back to ":"
    // and ".".
    lapTimeText = ui != nullptr ? ui->localise("lng_laptime") : nullptr;
    minuteSeparator = textOr(ui != nullptr ? ui->localise("lng_time_separator_mintosec") : nullptr, ":");
    decimalSeparator = textOr(ui != nullptr ? ui->localise("lng_time_separator_sectomillisec") : nullptr, ".");
}

// Run after the elements have detached, since the left pills were given the suffix array.
void OsdModule::clearTexts()
{
    for (const char*& suffix : suffixes)
        suffix = nullptr;
    lapTimeText = nullptr;
    minuteSeparator = nullptr;
    decimalSeparator = nullptr;
}

// Joins the elements to the local players. Each is attached, then given its texts and shared
// values, and entered last, so enter already finds them in place.
void OsdModule::attachElements()
{
    OsdRaceSetup setup;
    setup.raceMode = getRaceView().raceMode();
    if (links.race != nullptr)
        setup.mirrored = links.race->getActiveSettings().mirrored;
    if (startingLights != nullptr) {
        // The lights and the progress bar belong to the whole screen, hence quadrant -1 and no
        // player.
        startingLights->attach(-1, nullptr);
        startingLights->enter(setup);
    }
    if (progressBar != nullptr) {
        progressBar->attach(-1, nullptr);
        progressBar->enter(setup);
    }
    const TextSeparators separators{minuteSeparator, decimalSeparator};
    for (uint32_t kind = 0; kind < kKindCount; ++kind) {
        for (uint32_t q = 0; q < kQuadrants; ++q) {
            Player* player = localPlayerOf(q);
            OsdElement* element = elements[kind][q];
            // Elements of a quadrant without a player are left unattached, and update passes over
            // elements whose local player is negative.
            if (player == nullptr || element == nullptr)
                continue;
            element->attach(int32_t(q), player);
            // Passes the address of the level, so the changes runStaticEffects makes from frame to
            // frame reach the pill without another call. The cast holds because these two kinds
            // are the pills made in createElements.
            if (kind == kLeftPill || kind == kRightPill)
                static_cast<OsdPillElement*>(element)->setInterference(&staticEffects[q].level);
            if (kind == kLeftPill)
                static_cast<OsdElementLeftPill*>(element)->setSuffixes(suffixes);
            if (kind == kRightPill) {
                auto* pill = static_cast<OsdElementRightPill*>(element);
                pill->setSeparators(separators);
                pill->setLapText(getRaceView().localise("lng_hud_lap"));
            }
            if (kind == kTimeTrialBar) {
                auto* table = static_cast<OsdElementTimeTrial*>(element);
                table->setSeparators(separators);
                const char* medals[3] = {nullptr, nullptr, nullptr};
                // Bronze, silver, gold: the same order in which parTimesMs returns the times. The
                // keys are static, so they can stand in for a missing translation for as long as
                // needed.
                static const char* const keys[3] = {"lng_finish_bronze", "lng_finish_silver", "lng_finish_gold"};
                for (uint32_t m = 0; m < 3; ++m)
                    medals[m] = textOr(links.ui != nullptr ? links.ui->localise(keys[m]) : nullptr, keys[m]);
                char name[TimeTrialRow::kTagBytes];
                if (links.players != nullptr)
                    links.players->getOnlineName(*player, name, sizeof(name));
                else
                    name[0] = '\0';
                table->setTexts(name, medals);
            }
            element->enter(setup);
        }
    }
}

// Attaches one scene for each local player. Quadrant 1 puts layout "hud[1]" on the stage as
// "hud_scene[1]" and then triggers "hud_enter[1]".
void OsdModule::openHudScenes()
{
    QeUISystem* system = links.ui != nullptr ? links.ui->getUISystem() : nullptr;
    if (system == nullptr)
        return;
    for (uint32_t q = 0; q < kQuadrants; ++q) {
        if (localPlayerOf(q) == nullptr)
            continue;
        char layout[kSceneNameBytes], scene[kSceneNameBytes], entry[kSceneNameBytes];
        std::snprintf(layout, sizeof(layout), "hud[%u]", q);
        std::snprintf(scene, sizeof(scene), "hud_scene[%u]", q);
        std::snprintf(entry, sizeof(entry), "hud_enter[%u]", q);
        // The entry point belongs to the scene, so it is triggered only once the scene is
        // attached.
        if (system->attachToControl(kStage, scene, layout) == QE_OK)
            system->activateEntryPoint(entry);
    }
}

// Builds the same scene and layout names as openHudScenes; a change to the patterns has to be made
// in both.
void OsdModule::closeHudScenes()
{
    QeUISystem* system = links.ui != nullptr ? links.ui->getUISystem() : nullptr;
    if (system == nullptr)
        return;
    const uint32_t count = std::min(getLocalPlayerCount(), kQuadrants);
    for (uint32_t q = 0; q < count; ++q) {
        char layout[kSceneNameBytes], scene[kSceneNameBytes], entry[kSceneNameBytes];
        std::snprintf(layout, sizeof(layout), "hud[%u]", q);
        std::snprintf(scene, sizeof(scene), "hud_scene[%u]", q);
        std::snprintf(entry, sizeof(entry), "hud_exit[%u]", q);
        // Triggered before the detach, while the scene is still there to respond.
        system->activateEntryPoint(entry);
        system->detachFromControl(kStage, scene, layout);
    }
}

// Undoes activate. Messages are cut off first, then the scenes close, then the elements exit and
// detach, and the texts they were given are dropped last.
void OsdModule::deactivate()
{
    if (!hudVisible)
        return;
    unsubscribeRaceFlow();
    closeHudScenes();
    for (auto& kind : elements) {
        for (OsdElement* element : kind) {
            // Elements that were not attached to a player have not been entered either, so exit is
            // skipped for them.
            if (element != nullptr && element->getLocalPlayer() >= 0) {
                element->exit();
                element->detach();
            }
        }
    }
    if (startingLights != nullptr) {
        startingLights->exit();
        startingLights->detach();
    }
    if (progressBar != nullptr) {
        progressBar->exit();
        progressBar->detach();
    }
    clearTexts();
    paused = 0;
    raceActive = 0;
    raceClock = 0.0f;
}

// Drops earlier subscriptions first, so activating twice in a row doesn't deliver each message
// twice.
void OsdModule::subscribeRaceFlow()
{
    unsubscribeRaceFlow();
    if (GameMessageBus* bus = GameMessageBus::get()) {
        for (uint32_t i = 0; i < kListenCount; ++i)
            bus->subscribe(kRaceFlowNames[i], &raceFlow[i]);
    }
    QeUISystem* system = links.ui != nullptr ? links.ui->getUISystem() : nullptr;
    if (system != nullptr) {
        // Pause and unpause come from the UI's flow rather than the message bus. The callbacks are
        // static, so this object travels along as the context pointer.
        system->addFlowCallback("RacePause", &OsdModule::onRacePause, this);
        system->addFlowCallback("RaceUnpause", &OsdModule::onRaceUnpause, this);
    }
}

// Takes the callbacks off with the same name, function and context they were added with. It also
// runs when nothing may be subscribed, from the destructor and ahead of each new subscription.
void OsdModule::unsubscribeRaceFlow()
{
    QeUISystem* system = links.ui != nullptr ? links.ui->getUISystem() : nullptr;
    if (system != nullptr) {
        system->removeFlowCallback("RacePause", &OsdModule::onRacePause, this);
        system->removeFlowCallback("RaceUnpause", &OsdModule::onRaceUnpause, this);
    }
    for (MessageSubscription& subscription : raceFlow)
        subscription.cancel();
}

// ---- Frame

QEerrno OsdModule::update(float dt)
{
    // Within a frame the lap times and the views are refreshed first, because the elements updated
    // after them read both.
    if (!hudVisible)
        return QE_OK;
    if (gameView != nullptr)
        gameView->refresh();
    const uint32_t viewCount = std::min(getLocalPlayerCount(), kQuadrants);
    // Views beyond the number of local players are updated with -1, so they are told they have no
    // player instead of keeping the last one.
    for (uint32_t q = 0; q < kQuadrants; ++q)
        views[q].update(getRaceView(), q < viewCount ? int32_t(q) : -1);
    // Counts only after the finish; onRaceBegin sets it back to 0.
    if (raceFinished != 0)
        timeSinceFinish += dt;
    if (startingLights != nullptr)
        startingLights->update(dt);
    // The progress bar waits for an active race, whereas the starting lights above are updated
    // regardless.
    if (progressBar != nullptr && raceActive != 0)
        progressBar->update(dt);
    const uint32_t count = std::min(getLocalPlayerCount(), kQuadrants);
    for (auto& kind : elements) {
        for (uint32_t q = 0; q < count; ++q) {
            if (kind[q] != nullptr && kind[q]->getLocalPlayer() >= 0)
                kind[q]->update(dt);
        }
    }
    // Comes after the elements, so a level changed here is seen by their next update.
    runStaticEffects(dt);
    // At most one deferred message goes out per frame, and only while the race is running.
    if (raceActive != 0 && getRaceView().raceFlowState() == kFlowRunning)
        sendPendingMessage();
    return QE_OK;
}

void OsdModule::setStaticActive(uint32_t quadrant, bool on)
{
    if (quadrant < kQuadrants)
        staticActive[quadrant] = on ? 1 : 0;
}

// Two switches are combined here: one set through setStaticActive, the other toggled from the
// console. Either turns the interference on, and turning one off has no effect while the other is
// set.
bool OsdModule::isInterferenceOn(uint32_t quadrant) const
{
    return quadrant < kQuadrants && (staticActive[quadrant] != 0 || staticDebug[quadrant] != 0);
}

// Moves each level towards 1 while interference is on and back towards 0 when it is off, by rate
// per second. With a rate of 0.5 a full change takes 2 seconds. Clamping keeps the level between 0
// and 1 even after a long frame.
void OsdModule::runStaticEffects(float dt)
{
    const uint32_t count = std::min(getLocalPlayerCount(), kQuadrants);
    for (uint32_t q = 0; q < count; ++q) {
        OsdStaticEffect& effect = staticEffects[q];
        if (isInterferenceOn(q))
            effect.level = std::min(1.0f, effect.level + effect.rate * dt);
        else if (effect.level > 0.0f)
            effect.level = std::max(0.0f, effect.level - effect.rate * dt);
    }
}

// ---- Deferred messages

void OsdModule::clearTextEntries()
{
    // Overwrites the slots with a default record. The queue code takes type -1 as free, so that
    // has to remain the default type.
    for (OsdDeferredMessage& entry : deferred)
        entry = OsdDeferredMessage{};
}

// Moves the used entries to the front and keeps their order, so the oldest is in slot 0, where
// sendPendingMessage looks. Types 5, -1, 7 become 5, 7, -1.
void OsdModule::compactTextEntries()
{
    uint32_t used = 0;
    for (uint32_t i = 0; i < kDeferredMessages; ++i) {
        if (deferred[i].type == -1)
            continue;
        if (i != used) {
            // The old slot is reset after the copy; otherwise the same message would be in the
            // queue twice.
            deferred[used] = deferred[i];
            deferred[i] = OsdDeferredMessage{};
        }
        ++used;
    }
}

// Queues a message for later. It is dropped silently when the quadrant is outside 0 to 3, the type
// is -1, the same type is already waiting or no slot is free.
void OsdModule::addTextEntry(int32_t quadrant, int32_t type, const char* text, int32_t value)
{
    if (quadrant < 0 || quadrant > 3 || type == -1)
        return;
    for (const OsdDeferredMessage& entry : deferred) {
        // The type alone is compared. A message of a type already waiting is dropped, even if its
        // quadrant, text or value differs.
        if (entry.type == type)
            return;
    }
    for (OsdDeferredMessage& entry : deferred) {
        if (entry.type != -1)
            continue;
        entry.quadrant = quadrant;
        entry.type = type;
        // A null text is stored as an empty string, and the size given is that of the entry's own
        // buffer.
        qeStringCopy(entry.text, text != nullptr ? text : "", sizeof(entry.text));
        entry.value = value;
        break;
    }
    compactTextEntries();
}

// Sends the oldest deferred message and removes it. The entry is used up even when there is no
// message bus.
void OsdModule::sendPendingMessage()
{
    OsdDeferredMessage& head = deferred[0];
    if (head.type == -1)
        return;
    GameMessage message;
    message.set(uint32_t(head.quadrant), uint32_t(head.type), true, head.text, uint32_t(head.value));
    // The slot is freed and the queue closed up before sending, so a receiver that calls
    // addTextEntry during the send finds the queue in order.
    head = OsdDeferredMessage{};
    compactTextEntries();
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->send(&message.header, "OSDONSCREENMESSAGE", sizeof(message));
}

// ---- Race-flow handlers

void OsdModule::forEachElement(void (*visit)(OsdElement& element))
{
    if (startingLights != nullptr)
        visit(*startingLights);
    const uint32_t count = std::min(getLocalPlayerCount(), kQuadrants);
    for (auto& kind : elements) {
        for (uint32_t q = 0; q < count; ++q) {
            if (kind[q] != nullptr)
                visit(*kind[q]);
        }
    }
}

// In a Time Trial, reaching the back-end service tells the first player at once.
void OsdModule::onConnectionChanged(const GameMessageHeader* message)
{
    const auto* changed = messageAs<ConnectionChangedMessage>(message);
    // A message of another type gives null and is ignored here, along with other statuses and
    // other race modes.
    if (changed == nullptr || changed->status != kConnected || getRaceView().raceMode() != kModeTimeTrial)
        return;
    GameMessage shown;
    // Goes straight to quadrant 0 over the bus and not through the deferred queue, so it doesn't
    // wait for the race to be running.
    shown.set(0, kMessageTimeTrialOnline, true, "", uint32_t(-1));
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->send(&shown.header, "OSDONSCREENMESSAGE", sizeof(shown));
}

// Puts the HUD back to the start of a race; begin, restart and quit all pass through here.
// Deferred messages are kept, and onRaceQuit clears them itself.
void OsdModule::onRaceBegin(const GameMessageHeader*)
{
    raceClock = 0.0f;
    paused = 0;
    raceFinished = 0;
    timeSinceFinish = 0.0f;
    // Only the switches are cleared. The levels are left to fade out in runStaticEffects, and
    // interference turned on from the console stays on.
    for (uint8_t& active : staticActive)
        active = 0;
    forEachElement([](OsdElement& element) { element.resetState(); });
}

void OsdModule::onRaceFinished(const GameMessageHeader*)
{
    // Messages still waiting belong to the race that has just ended, so they are dropped.
    clearTextEntries();
    raceFinished = 1;
    paused = 0;
}

// The same reset as for a new race, plus emptying the message queue.
void OsdModule::onRaceQuit(const GameMessageHeader* message)
{
    onRaceBegin(message);
    clearTextEntries();
    paused = 0;
}

// A static callback for the UI; self is the module given to addFlowCallback. The flag is set
// before the elements hear of the pause, and onRaceUnpause clears it after they resume, so it
// reads 1 during both calls.
void OsdModule::onRacePause(void* self)
{
    OsdModule& module = *static_cast<OsdModule*>(self);
    module.paused = 1;
    module.forEachElement([](OsdElement& element) { element.onPause(); });
}

void OsdModule::onRaceUnpause(void* self)
{
    OsdModule& module = *static_cast<OsdModule*>(self);
    module.forEachElement([](OsdElement& element) { element.onResume(); });
    module.paused = 0;
}

// ---- Console

namespace {

// Shared by the commands so that a wrong argument count prints the same line and returns an error
// code.
QEerrno wrongArgumentCount()
{
    QeDebugConsole::printf("Error: Incorrect number of arguments!");
    return QE_EDOOFUS;
}

// The console's quadrant argument: -1 past 3.
int32_t quadrantArgument(const QeConsoleArgList& args)
{
    // Reads the first argument without looking at the count, so the callers check that beforehand.
    const int32_t q = args.args[0].i;
    return q >= 0 && q <= 3 ? q : -1;
}

// Ignores case, so "Wrong_Way" finds "wrong_way". A null or unknown name returns null, and the
// commands then do nothing.
const NamedMessage* findNamedMessage(const char* name)
{
    for (const NamedMessage& named : kNamedMessages) {
        if (name != nullptr && strcasecmp(named.name, name) == 0)
            return &named;
    }
    return nullptr;
}

// Sends directly, without the deferred queue, so a console message goes out whatever the race
// state. With shown false the same message type is withdrawn.
void sendOnScreenMessage(int32_t quadrant, uint32_t type, bool shown)
{
    GameMessage message;
    message.set(uint32_t(quadrant), type, shown, nullptr, uint32_t(-1));
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->send(&message.header, "OSDONSCREENMESSAGE", sizeof(message));
}

} // namespace

// Earlier registrations are removed first, so initialising again doesn't register the commands
// twice. The argument patterns have to match how the handlers read them: %d as an integer, %s as
// text.
void OsdModule::registerDebugCommands()
{
    if (!QeDebugConsole::isInitialised())
        return;
    QeDebugConsole::unregisterCommands(this);
    QeDebugConsole::registerCommand("osd_trigger_award", "Trigger Award Badge", "%d<quadrant id(0 - 3)> %d<badge id>",
                                    &onTriggerAward, this);
    QeDebugConsole::registerCommand("osd_trigger_message", "Trigger Message", "%d<quadrant id(0 - 3)> %s<messageType>",
                                    &onTriggerMessage, this);
    QeDebugConsole::registerCommand("osd_untrigger_message", "Untrigger Message",
                                    "%d<quadrant id(0 - 3)> %s<messageType>", &onUntriggerMessage, this);
    QeDebugConsole::registerCommand("osd_toggle_kos_debug", "Toggle King of Screen Debug", "%d<quadrant id(0 - 3)>",
                                    &onToggleKosDebug, this);
    QeDebugConsole::registerCommand("osd_set_kos_level", "Set King of Screen Level",
                                    "%d<quadrant id(0 - 3)> %d<kosLevel>", &onSetKosLevel, this);
    QeDebugConsole::registerCommand("osd_toggle_static_debug", "Toggle Static Debug", "%d<quadrant id(0 - 3)>",
                                    &onToggleStaticDebug, this);
}

// An invalid quadrant is ignored and still returns success; only a wrong argument count is an
// error. The other commands here follow the same rule.
QEerrno OsdModule::onTriggerAward(const QeConsoleArgList& args, void*)
{
    if (args.count != 2)
        return wrongArgumentCount();
    const int32_t q = quadrantArgument(args);
    if (q < 0)
        return QE_OK;
    // Zeroed as a whole, so the padding goes out as zeros too.
    AwardBadgeCommand award{};
    award.quadrant = q;
    award.badge = args.args[1].i;
    award.show = 1;
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->send(&award.header, "OSDAWARDBADGE", sizeof(award));
    return QE_OK;
}

QEerrno OsdModule::onTriggerMessage(const QeConsoleArgList& args, void*)
{
    if (args.count != 2)
        return wrongArgumentCount();
    const int32_t q = quadrantArgument(args);
    const NamedMessage* named = findNamedMessage(args.args[1].text);
    if (q >= 0 && named != nullptr)
        sendOnScreenMessage(q, named->type, true);
    return QE_OK;
}

// Names that are known but not marked untriggerable are ignored without a message.
QEerrno OsdModule::onUntriggerMessage(const QeConsoleArgList& args, void*)
{
    if (args.count != 2)
        return wrongArgumentCount();
    const int32_t q = quadrantArgument(args);
    const NamedMessage* named = findNamedMessage(args.args[1].text);
    if (q >= 0 && named != nullptr && named->untriggerable)
        sendOnScreenMessage(q, named->type, false);
    return QE_OK;
}

QEerrno OsdModule::onToggleKosDebug(const QeConsoleArgList& args, void* self)
{
    if (args.count != 1)
        return wrongArgumentCount();
    const int32_t q = quadrantArgument(args);
    // XOR with 1 flips the flag between 0 and 1, so the same command turns the display on and off.
    if (q >= 0)
        static_cast<OsdModule*>(self)->kingOfScreenDebug[q] ^= 1;
    return QE_OK;
}

QEerrno OsdModule::onSetKosLevel(const QeConsoleArgList& args, void* self)
{
    if (args.count != 2)
        return wrongArgumentCount();
    const int32_t q = quadrantArgument(args);
    // Stores the number as typed, for the given quadrant only.
    if (q >= 0)
        static_cast<OsdModule*>(self)->kingOfScreenLevel[q] = args.args[1].i;
    return QE_OK;
}

QEerrno OsdModule::onToggleStaticDebug(const QeConsoleArgList& args, void* self)
{
    if (args.count != 1)
        return wrongArgumentCount();
    const int32_t q = quadrantArgument(args);
    // Flips the console's own switch and leaves staticActive alone. The level then fades in or out
    // through runStaticEffects instead of jumping.
    if (q >= 0)
        static_cast<OsdModule*>(self)->staticDebug[q] ^= 1;
    return QE_OK;
}

} // namespace game
