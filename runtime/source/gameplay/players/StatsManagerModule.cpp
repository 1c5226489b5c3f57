// The statistics manager's recording, gathering and folding. A cell of 0 means nothing has been
// recorded, so every accumulation takes the first value as it is.
#include "gameplay/players/StatsManagerModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "databases/CustomChampionship.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/RaceEventSettings.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "kart/component/Kart.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <new>

namespace game {

const qevo::QeObjectTypeInfo StatsManagerModule::typeInfo("StatsManager", "StatsManagerModule", &GameRenderSubsystem::typeInfo);
static const GameSubsystemPool s_statsManagerModulePools[] = {{"UPDATE", "STATS_MANAGER"}};
const GameSubsystemPools StatsManagerModule::pools = {s_statsManagerModulePools, 1};
StatsManagerModule* StatsManagerModule::current = nullptr;

namespace {

const char* const kMessages[] = {"PLAYERADDED",        "PLAYERREMOVED",      "RACE_FLOW_START", "RACE_EVENT_PLAYER_FINISHED",
                                 "RACE_FLOW_FINISHED", "RACE_FLOW_QUIT",     "RACE_FLOW_RESTART"};

// The rows rounded down to whole numbers at the race's end (time and distance figures).
const uint32_t kRoundedRows[] = {kStatsRowTimeBoosting, kStatsRowTimeSlipstreaming, kStatsRowTimeFirst, kStatsRowDistance,
                                 kStatsRowTimeInAir,    kStatsRowTimeOffRoad,       kStatsRowTimeNoCollision,
                                 kStatsRowTimeDriving};

// More than this in one frame is a respawn or a lap reset, not driving.
constexpr float kMaxFrameDistance = 100.0f;

float combine(float held, float value, StatsAccumulation how)
{
    if (held == 0.0f)
        return value;
    switch (how) {
    case kStatsAdd: return held + value;
    case kStatsKeepLargest: return value > held ? value : held;
    case kStatsKeepSmallest: return value < held ? value : held;
    case kStatsNotCarried: break;
    }
    return held;
}

// The unlock system's count of badges logged for a player this race.
uint32_t countBadgeUnlocks(const GameModule* game, const Player* player)
{
    if (game == nullptr)
        return 0;
    uint32_t rows = 0;
    const GameSystemEntry* table = gameSystemTable(&rows);
    for (uint32_t row = 0; row < rows; ++row)
        if (std::strcmp(table[row].className, "UnlockSystem") == 0)
            if (const UnlockSystem* unlocks = static_cast<const UnlockSystem*>(game->getSystemByRow(row)))
                return unlocks->countUnlocks(0, player);
    return 0;
}

} // namespace

StatsManagerModule::StatsManagerModule()
{
    active = 1;
    current = this;
    for (uint32_t i = 0; i < kSubscriptions; ++i)
        subscriptions[i].name = kMessages[i];
    subscriptions[0].bind<StatsManagerModule, &StatsManagerModule::onPlayerAddedMessage>(this);
    subscriptions[1].bind<StatsManagerModule, &StatsManagerModule::onPlayerRemovedMessage>(this);
    subscriptions[2].bind<StatsManagerModule, &StatsManagerModule::onRaceStartMessage>(this);
    subscriptions[3].bind<StatsManagerModule, &StatsManagerModule::onPlayerFinishedMessage>(this);
    subscriptions[4].bind<StatsManagerModule, &StatsManagerModule::onRaceFinishedMessage>(this);
    subscriptions[5].bind<StatsManagerModule, &StatsManagerModule::onRaceQuitMessage>(this);
    subscriptions[6].bind<StatsManagerModule, &StatsManagerModule::onRaceRestartMessage>(this);
}

StatsManagerModule::~StatsManagerModule()
{
    shutdown();
    if (current == this)
        current = nullptr;
}

const qevo::QeObjectTypeInfo* StatsManagerModule::getType() const
{
    return &typeInfo;
}

qevo::QEerrno StatsManagerModule::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    return err != qevo::QE_OK ? err : initialiseWithPool(*taken[0]);
}

qevo::QEerrno StatsManagerModule::initialiseWithPool(qevo::QeIAllocPool& from)
{
    if (global != nullptr)
        return qevo::QE_OK;
    void* memory = from.allocate(sizeof(StatsTable), alignof(StatsTable));
    if (memory == nullptr)
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    pool = &from;
    global = new (memory) StatsTable(*statsDefinitionOf(kStatsGlobal));
    if (GameMessageBus* bus = GameMessageBus::get()) {
        for (MessageSubscription& s : subscriptions)
            bus->subscribe(s.name, &s);
        subscribed = true;
    }
    return qevo::QE_OK;
}

qevo::QEerrno StatsManagerModule::shutdown()
{
    if (subscribed)
        for (MessageSubscription& s : subscriptions)
            s.cancel();
    subscribed = false;
    if (global != nullptr) {
        global->~StatsTable();
        pool->deallocate(global);
        global = nullptr;
    }
    for (PlayerTables& tables : locals)
        tables = PlayerTables();
    for (uint32_t i = 0; i < kLocalPlayers; ++i)
        added[i] = recording[i] = 0;
    return qevo::QE_OK;
}

StatsTable* StatsManagerModule::getTable(uint32_t kind, uint32_t player) const
{
    if (kind == kStatsGlobal)
        return global;
    return kind < kStatsKindCount && player < kLocalPlayers ? locals[player].kinds[kind] : nullptr;
}

float StatsManagerModule::getCell(uint32_t kind, uint32_t row, uint32_t column, uint32_t player) const
{
    const StatsTable* table = getTable(kind, player);
    return table != nullptr ? table->getCell(row, column) : 0.0f;
}

void StatsManagerModule::changeCell(uint32_t kind, uint32_t row, uint32_t column, float value, uint32_t player,
                                    bool force, StatsAccumulation how)
{
    StatsTable* table = getTable(kind, player);
    if (table == nullptr || !(force || isRecording(player)))
        return;
    table->setCell(row, column, how == kStatsNotCarried ? value : combine(table->getCell(row, column), value, how));
}

void StatsManagerModule::setCell(uint32_t kind, uint32_t row, uint32_t column, float value, uint32_t player, bool force)
{
    changeCell(kind, row, column, value, player, force, kStatsNotCarried);
}

void StatsManagerModule::addToCell(uint32_t kind, uint32_t row, uint32_t column, float value, uint32_t player, bool force)
{
    changeCell(kind, row, column, value, player, force, kStatsAdd);
}

void StatsManagerModule::keepLargest(uint32_t kind, uint32_t row, uint32_t column, float value, uint32_t player, bool force)
{
    changeCell(kind, row, column, value, player, force, kStatsKeepLargest);
}

uint32_t StatsManagerModule::powerupRowOf(uint32_t powerupKind)
{
    static const uint8_t rows[18] = {1, 2, 3, 4, 5, 13, 6, 1, 2, 13, 5, 7, 8, 9, 12, 14, 10, 11};
    return powerupKind < 18 ? rows[powerupKind] : 0;
}

uint32_t StatsManagerModule::teamRowOf(int32_t teamNumber)
{
    static const uint8_t rows[14] = {1, 2, 3, 4, 9, 10, 5, 12, 7, 8, 6, 11, 13, 14};
    return teamNumber >= 0 && teamNumber < 14 ? rows[teamNumber] : 0;
}

void StatsManagerModule::countPowerupFired(uint32_t player, uint32_t powerupKind, bool force)
{
    const uint32_t row = powerupRowOf(powerupKind);
    if (row == 0)
        return;
    addToCell(kStatsRacePowerups, row, 0, 1.0f, player, force);
    addToCell(kStatsRacePowerups, kStatsPowerupTotalRow, 0, 1.0f, player, force);
}

void StatsManagerModule::incrementCounter(uint32_t player, uint32_t powerupKind, bool force)
{
    const uint32_t row = powerupRowOf(powerupKind);
    if (row == 0)
        return;
    addToCell(kStatsRacePowerups, row, 1, 1.0f, player, force);
    addToCell(kStatsRacePowerups, kStatsPowerupTotalRow, 1, 1.0f, player, force);
}

// ---- Players

void StatsManagerModule::onPlayerAdded(Player* player)
{
    if (player == nullptr || player->getLocalIndex() < 0 || player->getLocalIndex() >= int32_t(kLocalPlayers))
        return;
    const uint32_t i = uint32_t(player->getLocalIndex());
    const StatsProfileBlock* stats = player->getKind() == Player::eTypeProfile ? player->getStats() : nullptr;
    added[i] = stats != nullptr ? 1 : 0;
    locals[i] = PlayerTables();
    if (stats == nullptr)
        return;
    for (uint32_t kind = kStatsRacePersonal; kind < kStatsKindCount; ++kind)
        locals[i].kinds[kind] = stats->getTable(kind);
    locals[i].player = player;
}

void StatsManagerModule::onPlayerRemoved(const Player* player)
{
    for (uint32_t i = 0; i < kLocalPlayers; ++i)
        if (player != nullptr && locals[i].player == player) {
            locals[i] = PlayerTables();
            added[i] = recording[i] = 0;
        }
}

void StatsManagerModule::onPlayerAddedMessage(const GameMessageHeader* record)
{
    if (const PlayerListMessage* m = messageAs<PlayerListMessage>(record))
        onPlayerAdded(m->player);
}

void StatsManagerModule::onPlayerRemovedMessage(const GameMessageHeader* record)
{
    if (const PlayerListMessage* m = messageAs<PlayerListMessage>(record))
        onPlayerRemoved(m->player);
}

// A local player gets its place among the local players after PLAYERADDED: the race start takes
// the local profile players the player system holds then.
void StatsManagerModule::takeLocalPlayers()
{
    PlayerSystem* players = owner != nullptr ? owner->getPlayerSystem() : nullptr;
    if (players == nullptr)
        return;
    for (uint32_t i = 0; i < kLocalPlayers; ++i) {
        Player* player = players->findPlayerByLocalIndex(int32_t(i));
        if (player != nullptr && locals[i].player != player)
            onPlayerAdded(player);
    }
}

// ---- The race

void StatsManagerModule::onRaceStart()
{
    gathered = false;
    takeLocalPlayers();
    for (uint32_t i = 0; i < kLocalPlayers; ++i) {
        if (added[i] != 0) {
            locals[i].kinds[kStatsRacePersonal]->clear();
            locals[i].kinds[kStatsRacePowerups]->clear();
        }
        recording[i] = locals[i].player != nullptr ? 1 : 0;
        lastDistance[i] = 0.0f;
    }
    writeBadgeCounts();
}

void StatsManagerModule::onPlayerFinishedMessage(const GameMessageHeader* record)
{
    const PlayerFinishedMessage* m = messageAs<PlayerFinishedMessage>(record);
    if (m != nullptr && m->playerIndex >= 0)
        onPlayerFinished(uint32_t(m->playerIndex));
}

void StatsManagerModule::onPlayerFinished(uint32_t slot)
{
    for (uint32_t i = 0; i < kLocalPlayers; ++i)
        if (locals[i].player != nullptr && locals[i].player->slotIndex == slot)
            recording[i] = 0;
}

qevo::QEerrno StatsManagerModule::update(float timeStep)
{
    for (uint32_t i = 0; i < kLocalPlayers; ++i) {
        const Player* player = locals[i].player;
        const Kart* kart = player != nullptr ? player->getKart() : nullptr;
        if (recording[i] == 0 || kart == nullptr || player->raceData == nullptr)
            continue;
        const float distance = kart->positionTracker.raceDistance;
        const float moved = distance - lastDistance[i];
        lastDistance[i] = distance;
        if (moved > 0.0f && moved < kMaxFrameDistance)
            addToCell(kStatsRacePersonal, kStatsRowDistance, 0, moved, i, false);
        if (player->raceData->lap >= 1) {
            addToCell(kStatsRacePersonal, kStatsRowTimeDriving, 0, timeStep, i, false);
            if (player->raceData->racePosition == 0)
                addToCell(kStatsRacePersonal, kStatsRowTimeFirst, 0, timeStep, i, false);
        }
    }
    return qevo::QE_OK;
}

StatsRaceFacts StatsManagerModule::readRaceFacts() const
{
    StatsRaceFacts facts;
    if (owner == nullptr)
        return facts;
    const GameEventStructureFacade* events = owner->getEventStructure();
    EventStructureMode* mode = events != nullptr ? events->getCurrentMode() : nullptr;
    CustomChampionship* championship = mode != nullptr ? mode->getCurrentChampionship() : nullptr;
    const RaceEventSettings* event = mode != nullptr ? mode->getCurrentEvent() : nullptr;
    facts.haveEvent = championship != nullptr && event != nullptr;
    if (!facts.haveEvent)
        return facts;
    facts.raceMode = event->getRaceMode();
    const DatabasesSystem* databases = owner->getDatabases();
    const DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    const int track = store != nullptr ? store->indexOfEventTrack(*event) : -1;
    facts.trackRow = track >= 0 ? uint32_t(track) + 1 : 0;
    PlayerSystem* players = owner->getPlayerSystem();
    facts.championshipId = players != nullptr && players->currentChampionshipIndex >= 0 ? uint32_t(players->currentChampionshipIndex) : 0;
    facts.eventIndex = championship->getCurrentIndex();
    const network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    facts.online = network != nullptr && network->getNetworkRole() != network::kNetworkRoleOffline;
    const RaceManagerSystem* race = owner->getRaceManager();
    facts.raceClock = race != nullptr ? race->raceTime : 0.0f;
    for (uint32_t i = 0; i < kLocalPlayers && players != nullptr; ++i) {
        const Player* player = players->findPlayerByLocalIndex(int32_t(i));
        StatsRaceFacts::Local& local = facts.locals[i];
        local.present = player != nullptr && player->raceData != nullptr;
        if (!local.present)
            continue;
        local.finishingPosition = player->raceData->finalPosition;
        local.badgeUnlocks = countBadgeUnlocks(owner, player);
        local.avatarIndex = player->driverChoice >= 0 && player->driverChoice != Player::kNoDriver ? uint32_t(player->driverChoice) : 0;
        local.timeValue = player->raceData->bestLapTime > 0.0f ? player->raceData->bestLapTime : player->raceData->getTimeValue();
        local.teamRow = 0;
    }
    return facts;
}

void StatsManagerModule::gatherRaceStatistics(bool quit)
{
    if (gathered)
        return;
    gathered = true;
    gatherRaceStatisticsFrom(readRaceFacts(), quit);
}

namespace {

// A cell of a race's end: plain pointers and the column count held in locals, so the writes
// (the project builds with -fno-strict-aliasing) make the table's bounds reread nothing.
struct StatsCells {
    float* cells;
    uint32_t rows, columns;
    explicit StatsCells(StatsTable& table)
        : cells(table.cellData()), rows(table.getRowCount()), columns(table.getColumnCount())
    {
    }
    float* at(uint32_t row, uint32_t column) const
    {
        return row < rows && column < columns ? &cells[row * columns + column] : nullptr;
    }
    void add(uint32_t row, uint32_t column, float value) const
    {
        if (float* held = at(row, column))
            *held = combine(*held, value, kStatsAdd);
    }
};

// std::floor without the library call: whole below 2^23, the value itself from there on (and
// NaN and the infinities), the sign kept as floor keeps it (-0 stays -0).
float floorOf(float value)
{
    if (!(std::fabs(value) < 8388608.0f))
        return value;
    float whole = float(int32_t(value));
    if (whole > value)
        whole -= 1.0f;
    return std::copysign(whole, value);
}

// The same for four lanes.
__m128 floorOf(__m128 value)
{
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(value));
    whole = _mm_sub_ps(whole, _mm_and_ps(_mm_cmpgt_ps(whole, value), _mm_set1_ps(1.0f)));
    whole = _mm_or_ps(_mm_andnot_ps(sign, whole), _mm_and_ps(sign, value));
    const __m128 kept = _mm_cmpnlt_ps(_mm_andnot_ps(sign, value), _mm_set1_ps(8388608.0f));
    return _mm_or_ps(_mm_and_ps(kept, value), _mm_andnot_ps(kept, whole));
}

__m128 select(__m128 mask, __m128 chosen, __m128 other)
{
    return _mm_or_ps(_mm_and_ps(mask, chosen), _mm_andnot_ps(mask, other));
}

// combine(held, value, kStatsAdd) in four lanes: an empty (0) cell takes the value.
__m128 addToHeld(__m128 held, __m128 value)
{
    return select(_mm_cmpeq_ps(held, _mm_setzero_ps()), value, _mm_add_ps(held, value));
}

// The rows the race's end adds its figures to.
const uint32_t kFigureRows[] = {kStatsRowChampionshipId, kStatsRowEventId,     kStatsRowRaceMode,
                                kStatsRowOnlineMode,     kStatsRowFinishPosition, kStatsRowBestKingOfScreen,
                                kStatsRowBadgeCount,     kStatsRowEventLength, kStatsRowAvatarIndex};
constexpr uint32_t kFigures = sizeof(kFigureRows) / sizeof(kFigureRows[0]);

// The personal table in whole blocks of four cells (the cell array has room past the rows): lane
// masks of the rows the race's end rounds, the rows it adds figures to and the rows the fold adds,
// built once from the row lists and rules; the fold's rows kept by another rule, one by one.
constexpr uint32_t kPersonalLanes = (kStatsPersonalRows + 3) / 4 * 4;
static_assert(kPersonalLanes <= StatsTable::kMaxCells);
struct PersonalPlan {
    alignas(16) uint32_t rounded[kPersonalLanes] = {};
    alignas(16) uint32_t figures[kPersonalLanes] = {};
    alignas(16) uint32_t adds[kPersonalLanes] = {};
    uint32_t kept[kStatsPersonalRows] = {};
    StatsAccumulation keptBy[kStatsPersonalRows] = {};
    uint32_t keptRows = 0;
    bool roundsBlock[kPersonalLanes / 4] = {}, addsFiguresToBlock[kPersonalLanes / 4] = {};
    PersonalPlan()
    {
        for (uint32_t row : kRoundedRows)
            rounded[row] = ~0u, roundsBlock[row / 4] = true;
        for (uint32_t row : kFigureRows)
            figures[row] = ~0u, addsFiguresToBlock[row / 4] = true;
        for (uint32_t row = 0; row < kStatsPersonalRows; ++row) {
            const StatsAccumulation how = statsRowAccumulation(kStatsRacePersonal, row);
            if (how == kStatsAdd)
                adds[row] = ~0u;
            else if (how != kStatsNotCarried) {
                kept[keptRows] = row;
                keptBy[keptRows++] = how;
            }
        }
    }
    static __m128 mask(const uint32_t* lanes, uint32_t at)
    {
        return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes + at)));
    }
};
// Built at start-up: the row rules are constants, so nothing it reads waits on another file's
// initialisation.
const PersonalPlan kPersonalPlan;

bool hasShape(const StatsTable& table, uint32_t rows, uint32_t columns)
{
    return table.getRowCount() == rows && table.getColumnCount() == columns;
}

// The race's end on a personal table: the time and distance rows rounded down, the figures
// (`values`, by row) added.
void finishPersonalTable(StatsTable& table, const float* values)
{
    const PersonalPlan& plan = kPersonalPlan;
    if (hasShape(table, kStatsPersonalRows, 1)) {
        float* cells = table.cellData();
        for (uint32_t at = 0; at < kPersonalLanes; at += 4) {
            __m128 held = _mm_loadu_ps(cells + at);
            if (plan.roundsBlock[at / 4])
                held = select(PersonalPlan::mask(plan.rounded, at), floorOf(held), held);
            if (plan.addsFiguresToBlock[at / 4])
                held = select(PersonalPlan::mask(plan.figures, at), addToHeld(held, _mm_loadu_ps(values + at)), held);
            _mm_storeu_ps(cells + at, held);
        }
        return;
    }
    const StatsCells race(table);
    for (uint32_t row : kRoundedRows)
        if (float* cell = race.at(row, 0))
            *cell = floorOf(*cell);
    for (uint32_t row : kFigureRows)
        race.add(row, 0, values[row]);
}

} // namespace

void StatsManagerModule::gatherRaceStatisticsFrom(const StatsRaceFacts& facts, bool quit)
{
    const bool timeTrial = facts.raceMode == int32_t(kTimeTrialMode);
    if (facts.haveEvent) {
        if (!timeTrial && quit) {
            if (recording[0] != 0)
                foldRaceIntoCareer();
        } else {
            alignas(16) float values[kPersonalLanes] = {};
            values[kStatsRowChampionshipId] = float(facts.championshipId);
            values[kStatsRowEventId] = float(facts.eventIndex);
            values[kStatsRowRaceMode] = float(facts.raceMode);
            values[kStatsRowOnlineMode] = facts.online ? 1.0f : 0.0f;
            values[kStatsRowEventLength] = floorOf(facts.raceClock);
            for (uint32_t i = 0; i < kLocalPlayers; ++i) {
                const StatsRaceFacts::Local& local = facts.locals[i];
                if (!local.present || added[i] == 0)
                    continue;
                values[kStatsRowFinishPosition] = float(local.finishingPosition + 1);
                values[kStatsRowBestKingOfScreen] = float(local.kingOfScreenLevel);
                values[kStatsRowBadgeCount] = float(local.badgeUnlocks);
                values[kStatsRowAvatarIndex] = float(local.avatarIndex);
                finishPersonalTable(*locals[i].kinds[kStatsRacePersonal], values);
                if (facts.trackRow != 0) {
                    const StatsCells tracks(*locals[i].kinds[kStatsTracks]);
                    tracks.add(facts.trackRow, 0, 1.0f);
                    float* best = tracks.at(facts.trackRow, 1);
                    if (best != nullptr && local.timeValue >= 0.0f) {
                        const float lap = floorOf(local.timeValue);
                        if (*best == 0.0f || *best > lap)
                            *best = lap;
                    }
                }
                if (local.teamRow != 0) {
                    const StatsCells teams(*locals[i].kinds[kStatsTeams]);
                    teams.add(local.teamRow, 0, 1.0f);
                    if (!timeTrial && local.finishingPosition >= 0 && local.finishingPosition <= 2)
                        teams.add(local.teamRow, 1 + uint32_t(local.finishingPosition), 1.0f);
                }
            }
            foldRaceIntoCareer();
        }
    }
    for (uint8_t& flag : recording)
        flag = 0;
    writeBadgeCounts();
}

void StatsManagerModule::onRaceRestart()
{
    gathered = false;
    if (recording[0] != 0)
        foldRaceIntoCareer();
    for (uint32_t i = 0; i < kLocalPlayers; ++i) {
        if (added[i] != 0) {
            locals[i].kinds[kStatsRacePersonal]->clear();
            locals[i].kinds[kStatsRacePowerups]->clear();
        }
        recording[i] = 0;
    }
    writeBadgeCounts();
}

namespace {

// Folds a personal race table into its career table: the adding rows four lanes at a time, then
// the rows kept by another rule.
void foldPersonal(const StatsTable& race, StatsTable& career)
{
    const PersonalPlan& plan = kPersonalPlan;
    if (!hasShape(race, kStatsPersonalRows, 1) || !hasShape(career, kStatsPersonalRows, 1)) {
        const uint32_t rows = race.getRowCount() < career.getRowCount() ? race.getRowCount() : career.getRowCount();
        for (uint32_t row = 0; row < rows && row < kStatsPersonalRows; ++row) {
            const StatsAccumulation how = statsRowAccumulation(kStatsRacePersonal, row);
            if (how != kStatsNotCarried)
                career.setCell(row, 0, how == kStatsAdd ? career.getCell(row, 0) + race.getCell(row, 0)
                                                        : combine(career.getCell(row, 0), race.getCell(row, 0), how));
        }
        return;
    }
    const float* from = race.cellData();
    float* to = career.cellData();
    for (uint32_t at = 0; at < kPersonalLanes; at += 4) {
        const __m128 held = _mm_loadu_ps(to + at);
        _mm_storeu_ps(to + at, select(PersonalPlan::mask(plan.adds, at), _mm_add_ps(held, _mm_loadu_ps(from + at)), held));
    }
    for (uint32_t k = 0; k < plan.keptRows; ++k)
        to[plan.kept[k]] = combine(to[plan.kept[k]], from[plan.kept[k]], plan.keptBy[k]);
}

// Every power-up row but row 0 adds, in both columns.
constexpr uint32_t kPowerupRows = 16, kPowerupColumns = 2;
void foldPowerups(const StatsTable& race, StatsTable& career)
{
    if (!hasShape(race, kPowerupRows, kPowerupColumns) || !hasShape(career, kPowerupRows, kPowerupColumns)) {
        for (uint32_t row = 1; row < kPowerupRows; ++row)
            for (uint32_t column = 0; column < kPowerupColumns; ++column)
                if (row < career.getRowCount() && column < career.getColumnCount())
                    career.setCell(row, column, career.getCell(row, column) + race.getCell(row, column));
        return;
    }
    const float* from = race.cellData();
    float* to = career.cellData();
    static_assert(kPowerupColumns == 2 && kPowerupRows * kPowerupColumns % 4 == 0);
    // Lanes 0 and 1 of the first block are row 0.
    const __m128 first = _mm_loadu_ps(to);
    _mm_storeu_ps(to, _mm_shuffle_ps(first, _mm_add_ps(first, _mm_loadu_ps(from)), _MM_SHUFFLE(3, 2, 1, 0)));
    for (uint32_t at = 4; at < kPowerupRows * kPowerupColumns; at += 4)
        _mm_storeu_ps(to + at, _mm_add_ps(_mm_loadu_ps(to + at), _mm_loadu_ps(from + at)));
}

} // namespace

// Adding to an empty (0) cell gives the value itself, so an added row is a plain sum.
void StatsManagerModule::foldRaceIntoCareer()
{
    for (uint32_t i = 0; i < kLocalPlayers; ++i) {
        if (added[i] == 0)
            continue;
        foldPersonal(*locals[i].kinds[kStatsRacePersonal], *locals[i].kinds[kStatsCareerPersonal]);
        foldPowerups(*locals[i].kinds[kStatsRacePowerups], *locals[i].kinds[kStatsCareerPowerups]);
    }
}

void StatsManagerModule::writeBadgeCounts()
{
    for (uint32_t i = 0; i < kLocalPlayers; ++i) {
        const Player* player = locals[i].player;
        const UnlockablesProfileComponent* unlockables = player != nullptr ? player->getUnlockables() : nullptr;
        if (added[i] == 0 || unlockables == nullptr)
            continue;
        locals[i].kinds[kStatsCareerPersonal]->setCell(kStatsRowBadgeCount, 0, float(unlockables->sumOf(0)));
    }
}

} // namespace game
