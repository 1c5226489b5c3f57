// The race setups, the settings step of every race initialise, the team-modifier draw, the
// race-setup console commands and the starting grid.
#include "gameplay/race/RaceSetupManager.h"

#include "base/core/QeTime.h"
#include "base/core/text/QeStringUtil.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "tasks/console/QeDebugConsole.h"

#include <cstring>

namespace game {

using namespace qevo;

namespace {

// Settings reach a race in two steps: the console handlers write to the pending setup, then
// onInitialiseEvent trims it for its mode, copies it into the active setup and derives the enabled
// power-up kinds from the result. The starting grid is a separate path: assignGridPositions reads
// the active mode and the linked players, and once it has run it does nothing until
// clearGridAssigned. recordResults supplies the finishing places that the result-based rules need,
// and applyPoleModifier reorders a grid that already exists. Grid shuffles and the team-modifier
// draw share one generator, so the order of these calls affects what a given seed produces.
const char* const s_modifierNames[eModifierCount] = {
    "Mirror Mode", "Project Orion", "Punch Drunk", "Monsoon", "Trust your feelings", "The Professor", "Rush Hour",
};

constexpr uint32_t kDamageOptions = 4;
constexpr int kPoleStatistic = 20;

GameValueCollection weightingTables()
{
    return GameValueCollection("powerup_weighting.weighting.powerup_pickup", "PowerupWeightingTable");
}

RaceSetupManager& managerOf(void* context)
{
    return *static_cast<RaceSetupManager*>(context);
}

bool isHuman(const Player& player)
{
    return player.getKind() == Player::eTypeProfile || player.getKind() == Player::eTypeRemote;
}

// Needs exactly one argument, a table index from 0 to count - 1. The pending setup keeps the
// record's name, not its index; any other input changes nothing and lists the valid indices.
QEerrno onSetPowerupWeighting(const QeConsoleArgList& args, void* context)
{
    GameValueCollection tables = weightingTables();
    const int count = tables.getCount();
    if (args.count == 1 && args.args[0].i >= 0 && args.args[0].i < count) {
        PendingRaceSetup& pending = managerOf(context).pending;
        const GameValueCollection record = tables.getRecord(args.args[0].i);
        qeStringCopy(pending.powerupWeighting, record.getMetadataName(), sizeof(pending.powerupWeighting));
        QeDebugConsole::printf("Success - Table: %s set", pending.powerupWeighting);
        return QE_OK;
    }
    QeDebugConsole::printf("Failed - These are the ID's available:");
    for (int i = 0; i < count; ++i)
        QeDebugConsole::printf("ID: %i - Name: \"%s\"", i, tables.getRecord(i).getMetadataName());
    return QE_EDOOFUS;
}

// The second argument is optional: "3" alone enables Monsoon, "3 0" disables it and "3 1" enables
// it. No argument at all takes the same path as an index that is too large, which prints the list.
QEerrno onSetRaceModifierEnabled(const QeConsoleArgList& args, void* context)
{
    // A negative index reads as a large unsigned one, as the "%u" argument means.
    const uint32_t modifier = args.count >= 1 ? uint32_t(args.args[0].i) : eModifierCount;
    if (modifier >= eModifierCount) {
        QeDebugConsole::printf("Failed - These are the ID's available:");
        for (uint32_t i = 0; i < eModifierCount; ++i)
            QeDebugConsole::printf("ID: %i - Name: \"%s\"", int(i), s_modifierNames[i]);
        return QE_EDOOFUS;
    }
    const bool on = args.count == 2 ? args.args[1].i != 0 : true;
    managerOf(context).pending.modifiers[modifier] = on ? 1 : 0;
    QeDebugConsole::printf("Race Modifier %s %s", s_modifierNames[modifier], on ? "enabled" : "disabled");
    return QE_OK;
}

QEerrno onSetDamageState(const QeConsoleArgList& args, void* context)
{
    // The unsigned cast folds both range checks into one: -1 becomes 4294967295 and fails the test
    // just as 4 does.
    if (args.count >= 1 && uint32_t(args.args[0].i) < kDamageOptions) {
        managerOf(context).pending.damageOption = args.args[0].i;
        QeDebugConsole::printf("Damage Option %u set", uint32_t(args.args[0].i));
        return QE_OK;
    }
    QeDebugConsole::printf("Failed - Please choose an option between 0 and %u", kDamageOptions);
    return QE_EDOOFUS;
}

} // namespace

const char* raceModifierName(uint32_t modifier)
{
    return modifier < eModifierCount ? s_modifierNames[modifier] : nullptr;
}

void PendingRaceSetup::setDefaults()
{
    *this = PendingRaceSetup();
}

void ActiveRaceSetup::setDefaults()
{
    *this = ActiveRaceSetup();
}

// Refreshes the active setup without resetting it, so members not assigned here keep their values
// from the previous race. onInitialiseEvent fills the power-up kinds afterwards for that reason.
void ActiveRaceSetup::copyFrom(const PendingRaceSetup& from)
{
    // Assigning through the base class copies the whole shared block at once, so a field added to
    // RaceSettings is carried over without a change here.
    static_cast<RaceSettings&>(*this) = static_cast<const RaceSettings&>(from);
    managerSetting = from.managerSetting;
    managerSetting2 = from.managerSetting2;
    raceOptions[0] = from.raceOptions[0];
    raceOptions[1] = from.raceOptions[1];
    damageOption = from.damageOption;
    qeStringCopy(worldName, from.worldName, sizeof(worldName));
    optionByte = 0;
    for (uint32_t i = 0; i < eModifierCount; ++i)
        modifiers[i] = from.modifiers[i];
}

RaceSetupManager::RaceSetupManager()
{
    pending.setDefaults();
    active.setDefaults();
    // The clock seed makes draws differ from run to run; a caller that needs a repeatable grid or
    // draw calls seedRandom first.
    random.seed(uint32_t(qeTimeMilliseconds()));
    registerCommands();
}

RaceSetupManager::~RaceSetupManager()
{
    // The registered handlers hold this object as their context, so they must go before it does.
    // The test covers a console that is not up at this point.
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
}

void RaceSetupManager::registerCommands()
{
    if (!QeDebugConsole::isInitialised())
        return;
    // Dropping this object's commands first lets the function run again without leaving
    // duplicates.
    QeDebugConsole::unregisterCommands(this);
    QeDebugConsole::registerCommand("setpowerupweighting", "Set powerup weighting table", "%u<TableID>",
                                    &onSetPowerupWeighting, this);
    QeDebugConsole::registerCommand("setracemodifierenabled", "Enable a race modifier",
                                    "%u<ModifierID> %u<Enable>", &onSetRaceModifierEnabled, this);
    QeDebugConsole::registerCommand("setdamagestate", "Set Damage State", "%u<DamageState>", &onSetDamageState, this);
}

void RaceSetupManager::loadValues()
{
    static const char* const names[4] = {
        "teams.score_modifiers.two_teams", "teams.score_modifiers.three_teams",
        "teams.score_modifiers.four_teams", "teams.score_modifiers.six_teams",
    };
    for (uint32_t i = 0; i < 4; ++i) {
        const GameValue* value = getGameValue(names[i]);
        // A missing value and one without a payload both give 0, which applyTeamScoreModifier
        // would then multiply into the score target.
        teamScoreModifiers[i] = value != nullptr && value->getPayload() != nullptr ? value->asFloat() : 0.0f;
    }
}

void RaceSetupManager::applyTeamScoreModifier()
{
    // Team mode 1 uses entry 0, so the index is one less than the mode. With a target of 25 and a
    // modifier of 1.5 the product 37.5 becomes 37. The pending value itself is overwritten; team
    // mode 0 leaves it alone.
    if (pending.teamMode >= 1 && pending.teamMode <= 4)
        pending.scoreLimit = int32_t(float(pending.scoreLimit) * teamScoreModifiers[pending.teamMode - 1]);
}

// The order matters: the pending setup is scaled and trimmed first, then copied, and only then are
// the values set that depend on the active mode and modifiers.
void RaceSetupManager::onInitialiseEvent()
{
    applyTeamScoreModifier();
    // A mode keeps only the limit it ends by: lap-based modes lose the score target, score-based
    // ones lose the lap count, and Time Trial loses both. Zero means no limit.
    switch (pending.mode) {
    case eModeRace:
    case eModeRefuel:
    case eModeOwnTheCorners:
        pending.scoreLimit = 0;
        break;
    case eModeElimination:
    case eModeCatchTheTrophy:
    case eModePolePosition:
    case eModeGates:
    case eModeTotalRacing:
        pending.laps = 0;
        break;
    case eModeTimeTrial:
        pending.scoreLimit = 0;
        pending.laps = 0;
        break;
    default:
        break;
    }
    active.copyFrom(pending);
    // Has to follow the copy, which overwrites modeFlag with the pending value.
    if (active.mode >= eModeCatchTheTrophy && active.mode <= eModeOwnTheCorners)
        active.modeFlag = 1;
    for (uint32_t kind = 0; kind < kPowerupKinds; ++kind)
        enabledPowerups[kind] = active.mode != eModeTimeTrial ? 1 : 0;
    // Either the setting or the Monsoon modifier is enough to remove the kind. It comes after the
    // loop above, which would otherwise switch it on again.
    if (active.noWetWeather != 0 || active.modifiers[eModifierMonsoon] != 0)
        enabledPowerups[kWetWeatherKind] = 0;
    for (uint32_t kind = 0; kind < kPowerupKinds; ++kind)
        active.powerups[kind] = enabledPowerups[kind];
    firstInitialise = 0;
}

// Works in two passes: gather the usable flags, then let each slot draw from them. The draw is
// with replacement, so several slots can get the same flag, and a flag held by two slots is twice
// as likely to come up.
uint32_t RaceSetupManager::drawTeamModifiers(const uint32_t slotFlags[kSlots], uint32_t out[kSlots])
{
    uint32_t collected[kSlots];
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        out[slot] = 0;
        const uint32_t flag = slotFlags[slot];
        // A single bit has nothing in common with the number below it: 4 & 3 is 0, so 4 is
        // collected, while 6 & 5 is 4, so 6 is not.
        if (flag > 1 && (flag & (flag - 1)) == 0)
            collected[count++] = flag;
    }
    if (count == 0)
        return 0;
    // Every slot draws, including those that contributed no flag. The upper bound of the range is
    // exclusive, which keeps the index below count.
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        out[slot] = collected[random.rangeInt(0, int32_t(count))];
    return kSlots;
}

// ---------------------------------------------------------------- starting grid

static const char* const kGridRuleNames[] = {"reverse", "results", "random", "humans-first"};

bool gridRuleFromName(const char* name, int32_t* rule)
{
    for (int32_t r = eGridReverseResults; name != nullptr && r <= eGridHumansFirst; ++r)
        if (strcmp(name, kGridRuleNames[r]) == 0) {
            *rule = r;
            return true;
        }
    return false;
}

const char* gridRuleName(int32_t rule)
{
    return rule >= eGridReverseResults && rule <= eGridHumansFirst ? kGridRuleNames[rule] : nullptr;
}

// Position in the array is the finishing place, so a null entry still uses up its place. Players
// not listed keep the place they had. The grid step at the end has no effect while a grid is still
// marked as assigned.
void RaceSetupManager::recordResults(const Player* const* results, uint32_t count, int32_t nextRule)
{
    for (uint32_t i = 0; i < count && i < kSlots; ++i)
        if (results[i] != nullptr)
            const_cast<Player*>(results[i])->previousFinishIndex = int32_t(i);
    resultsKnown = true;
    assignGridPositions(nextRule);
}

// Besides clearing the flag it sets each place to -1, the value assignGridPositions takes for a
// newcomer.
void RaceSetupManager::forgetResults()
{
    resultsKnown = false;
    if (gridLinks.players == nullptr)
        return;
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        gridLinks.players->getPlayer(slot)->previousFinishIndex = -1;
}

// Swaps each entry with one strictly before it, so the block ends in a cyclic permutation.
void RaceSetupManager::shuffle(Player** entries, uint32_t first, uint32_t last)
{
    // Walks down from the last entry and stops above first, so the range must hold at least one
    // entry; callers invoke it only for two or more. Since j is always below i, no entry of a
    // block of two or more keeps its position: two entries always change places.
    for (uint32_t i = last; i > first; --i) {
        const uint32_t j = uint32_t(random.rangeInt(int32_t(first), int32_t(i)));
        Player* swap = entries[j];
        entries[j] = entries[i];
        entries[i] = swap;
    }
}

// The active mode is looked at before the rule: Time Trial hands out positions in slot order
// whatever rule is given. The result-based rules fall back to humans first when results are
// unknown or do not fit the present field.
void RaceSetupManager::assignGridPositions(int32_t rule)
{
    // The early returns leave gridAssigned and the grid-ready flag as they were, so a later call
    // can still do the work.
    if (gridAssigned || gridLinks.players == nullptr)
        return;
    if (gridLinks.race != nullptr && gridLinks.race->getNetworkRole() == network::kNetworkRoleClient)
        return;
    PlayerSystem& system = *gridLinks.players;
    // Empty slots take no position: the n present players share positions 0 to n - 1.
    Player* present[kSlots] = {};
    uint32_t n = 0;
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        if (system.isOccupied(slot))
            present[n++] = system.getPlayer(slot);

    bool humansFirst = false;
    if (active.mode == eModeTimeTrial) {
        for (uint32_t i = 0; i < n; ++i)
            present[i]->gridPosition = i;
    } else if (rule == eGridRandom) {
        if (n > 1)
            shuffle(present, 0, n - 1);
        for (uint32_t i = 0; i < n; ++i)
            present[i]->gridPosition = i;
    } else if ((rule == eGridPreviousResults || rule == eGridReverseResults) && resultsKnown) {
        // A newcomer (no place) or a place outside this field sends the grid to humans first.
        for (uint32_t i = 0; i < n && !humansFirst; ++i)
            humansFirst = present[i]->previousFinishIndex < 0 || uint32_t(present[i]->previousFinishIndex) >= n;
        // Positions are written only after the whole field has passed the check, so a fallback
        // never starts from a half-built grid.
        if (!humansFirst)
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t place = uint32_t(present[i]->previousFinishIndex);
                // With 6 players, place 0 starts from position 0 under the results rule and from 6
                // - 1 - 0 = 5, the back, under the reverse rule.
                present[i]->gridPosition = rule == eGridPreviousResults ? place : n - 1 - place;
            }
    } else if (rule == eGridHumansFirst || rule == eGridPreviousResults || rule == eGridReverseResults) {
        humansFirst = true;
    }
    if (humansFirst) {
        // Humans fill the array from the front and computer drivers from the back, so the two
        // blocks meet without a separate count. With slots 0 to 4 present and humans in 1 and 3,
        // the array is 1, 3, 4, 2, 0; each block is then shuffled within itself.
        Player* order[kSlots] = {};
        uint32_t humans = 0;
        uint32_t computers = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (isHuman(*present[i]))
                order[humans++] = present[i];
            else
                order[n - 1 - computers++] = present[i];
        }
        if (humans > 1)
            shuffle(order, 0, humans - 1);
        if (computers > 1)
            shuffle(order, humans, n - 1);
        for (uint32_t i = 0; i < n; ++i)
            order[i]->gridPosition = i;
    }
    // Reached for an unknown rule too: positions then stay as they were, but the grid still counts
    // as ready and assigned.
    if (gridLinks.loadOut != nullptr)
        gridLinks.loadOut->gridReady = 1;
    gridAssigned = true;
}

// Positions are written to the players themselves, and `out` is a copy of them by slot.
void RaceSetupManager::assignPendingGrid(int32_t rule, uint32_t out[kSlots])
{
    // assignGridPositions reads the active mode, so the pending one is lent to it for the call and
    // the running race's mode is put back straight after.
    const int32_t runningMode = active.mode;
    active.mode = pending.mode;
    clearGridAssigned();
    assignGridPositions(rule);
    active.mode = runningMode;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        const bool present = gridLinks.players != nullptr && gridLinks.players->isOccupied(slot);
        out[slot] = present ? gridLinks.players->getPlayer(slot)->gridPosition : kSlots;
    }
}

// Expects positions to be assigned already. Only the first matching human is moved; others with
// the same statistic are treated like the rest of the field.
void RaceSetupManager::applyPoleModifier()
{
    if (gridLinks.players == nullptr)
        return;
    PlayerSystem& system = *gridLinks.players;
    Player* pole = nullptr;
    for (uint32_t slot = 0; slot < kSlots && pole == nullptr; ++slot) {
        Player* player = system.getPlayer(slot);
        if (system.isOccupied(slot) && isHuman(*player) &&
            player->getHandlingModifiers().getByteStat(kPoleStatistic) != 0)
            pole = player;
    }
    if (pole == nullptr)
        return;
    // The old position is kept because only players ahead of it shift. With the pole player at 3,
    // positions 0, 1 and 2 become 1, 2 and 3, and those from 4 on stay, so positions remain
    // unique.
    const uint32_t from = pole->gridPosition;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        Player* player = system.getPlayer(slot);
        if (player != pole && system.isOccupied(slot) && player->gridPosition < from)
            ++player->gridPosition;
    }
    pole->gridPosition = 0;
}

} // namespace game
