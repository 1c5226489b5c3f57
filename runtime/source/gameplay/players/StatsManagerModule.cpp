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
#include <cstddef>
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
    for (uint32_t i = 0; i < kLocalPlayers; ++i)
        releaseLocal(i, nullptr);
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

namespace {

bool hasShape(const StatsTable* table, uint32_t rows, uint32_t columns)
{
    return table != nullptr && table->getRowCount() == rows && table->getColumnCount() == columns;
}

} // namespace

void StatsManagerModule::onPlayerAdded(Player* player)
{
    if (player == nullptr || player->getLocalIndex() < 0 || player->getLocalIndex() >= int32_t(kLocalPlayers))
        return;
    const uint32_t i = uint32_t(player->getLocalIndex());
    const StatsProfileBlock* stats = player->getKind() == Player::eTypeProfile ? player->getStats() : nullptr;
    releaseLocal(i, nullptr);
    // A player followed as another local player moves here.
    for (uint32_t other = 0; other < kLocalPlayers; ++other)
        if (locals[other].player == player)
            releaseLocal(other, nullptr);
    if (stats == nullptr)
        return;
    PlayerTables tables;
    for (uint32_t kind = kStatsRacePersonal; kind < kStatsKindCount; ++kind)
        if ((tables.kinds[kind] = stats->getTable(kind)) == nullptr)
            return;
    if (!hasShape(tables.kinds[kStatsRacePersonal], kStatsPersonalRows, 1) ||
        !hasShape(tables.kinds[kStatsCareerPersonal], kStatsPersonalRows, 1) ||
        tables.kinds[kStatsRacePowerups]->cellCount() != kPowerupCells ||
        tables.kinds[kStatsCareerPowerups]->cellCount() != kPowerupCells ||
        !hasShape(tables.kinds[kStatsTracks], kTrackRows, kTrackColumns) ||
        !hasShape(tables.kinds[kStatsTeams], kTeamRows, kTeamColumns))
        return;
    tables.player = player;
    locals[i] = tables;
    added[i] = 1;
    tables.kinds[kStatsRacePersonal]->holdCellsAt(&lanes.racePersonal[0][i], kLocalPlayers, this);
    tables.kinds[kStatsCareerPersonal]->holdCellsAt(&lanes.careerPersonal[0][i], kLocalPlayers, this);
    tables.kinds[kStatsRacePowerups]->holdCellsAt(&lanes.racePowerups[0][i], kLocalPlayers, this);
    tables.kinds[kStatsCareerPowerups]->holdCellsAt(&lanes.careerPowerups[0][i], kLocalPlayers, this);
    tables.kinds[kStatsTracks]->holdCellsAt(&lanes.tracks[0][i], kLocalPlayers, this);
    tables.kinds[kStatsTeams]->holdCellsAt(&lanes.teams[0][i], kLocalPlayers, this);
}

void StatsManagerModule::releaseLocal(uint32_t i, const StatsTable* gone)
{
    for (StatsTable* table : locals[i].kinds)
        if (table != nullptr && table != gone && table->getHolder() == this)
            table->holdCellsAt(nullptr, 0, nullptr);
    for (uint32_t c = 0; c < kStatsPersonalRows; ++c)
        lanes.racePersonal[c][i] = lanes.careerPersonal[c][i] = 0.0f;
    for (uint32_t c = 0; c < kPowerupCells; ++c)
        lanes.racePowerups[c][i] = lanes.careerPowerups[c][i] = 0.0f;
    for (float(&cell)[kLocalPlayers] : lanes.tracks)
        cell[i] = 0.0f;
    for (float(&cell)[kLocalPlayers] : lanes.teams)
        cell[i] = 0.0f;
    locals[i] = PlayerTables();
    added[i] = recording[i] = 0;
}

// The player's profile block went (or another manager took the table): the rest of its tables go
// back to it and the local slot is free.
void StatsManagerModule::letGo(StatsTable& table)
{
    for (uint32_t i = 0; i < kLocalPlayers; ++i)
        for (const StatsTable* held : locals[i].kinds)
            if (held == &table) {
                releaseLocal(i, &table);
                return;
            }
}

void StatsManagerModule::onPlayerRemoved(const Player* player)
{
    for (uint32_t i = 0; i < kLocalPlayers; ++i)
        if (player != nullptr && locals[i].player == player)
            releaseLocal(i, nullptr);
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

// The same for four lanes; the lanes in `left` (all ones) keep their value as it is. A float of
// 2^23 or more is whole already and converts back exactly below 2^31; from there on (and for NaN
// and the infinities) the conversion answers 0x80000000 and the value is kept. A negative value
// floors to a negative whole number, so or-ing in its sign bit only turns 0 into -0 for -0.
__m128 floorOf(__m128 value, __m128 left = _mm_setzero_ps())
{
    const __m128i truncated = _mm_cvttps_epi32(value);
    __m128 whole = _mm_cvtepi32_ps(truncated);
    whole = _mm_sub_ps(whole, _mm_and_ps(_mm_cmpgt_ps(whole, value), _mm_set1_ps(1.0f)));
    whole = _mm_or_ps(whole, _mm_and_ps(_mm_set1_ps(-0.0f), value));
    const __m128 kept =
        _mm_or_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(truncated, _mm_set1_epi32(int32_t(0x80000000u)))), left);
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

// The figures the race's end adds to the players in `finished`, -0 in the other lanes: adding -0
// leaves every value as it is, -0 included. A figure that is never -0 needs no empty-cell test:
// 0 + v and -0 + v are v itself.
struct FinishedLanes {
    explicit FinishedLanes(__m128 finished)
        : finished(finished), skipped(_mm_andnot_ps(finished, _mm_set1_ps(-0.0f)))
    {}
    __m128 only(__m128 figure) const { return _mm_or_ps(_mm_and_ps(finished, figure), skipped); }
    void add(float* cells, __m128 figure) const { _mm_storeu_ps(cells, _mm_add_ps(_mm_loadu_ps(cells), only(figure))); }
    __m128 finished;
    __m128 skipped;
};

// float(uint32_t) of four lanes: the high and low halves convert exactly, their sum rounds once.
__m128 unsignedToFloat(__m128i value)
{
    const __m128 high = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(value, 16)), _mm_set1_ps(65536.0f));
    return _mm_add_ps(high, _mm_cvtepi32_ps(_mm_and_si128(value, _mm_set1_epi32(0xFFFF))));
}

// The rows the race's end adds its figures to: the same for every local player, then each one's own.
const uint32_t kSharedFigureRows[] = {kStatsRowChampionshipId, kStatsRowEventId, kStatsRowRaceMode, kStatsRowOnlineMode};
enum LocalFigure : uint32_t { kFigureFinish, kFigureKingOfScreen, kFigureBadges, kFigureAvatar, kLocalFigures };
const uint32_t kLocalFigureRows[kLocalFigures] = {kStatsRowFinishPosition, kStatsRowBestKingOfScreen, kStatsRowBadgeCount,
                                                  kStatsRowAvatarIndex};

// The four figures of every local player, one lane each: the four words from the finishing
// position on are read as one row of each player's facts and turned on their side.
void readLocalFigures(const StatsRaceFacts& facts, __m128 out[kLocalFigures])
{
    typedef StatsRaceFacts::Local Local;
    static_assert(offsetof(Local, kingOfScreenLevel) == offsetof(Local, finishingPosition) + 4 &&
                  offsetof(Local, badgeUnlocks) == offsetof(Local, finishingPosition) + 8 &&
                  offsetof(Local, avatarIndex) == offsetof(Local, finishingPosition) + 12);
    const Local* local = facts.locals;
    __m128 rows[StatsManagerModule::kLocalPlayers];
    for (uint32_t i = 0; i < StatsManagerModule::kLocalPlayers; ++i)
        rows[i] = _mm_loadu_ps(reinterpret_cast<const float*>(&local[i].finishingPosition));
    _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
    out[kFigureFinish] = _mm_cvtepi32_ps(_mm_add_epi32(_mm_castps_si128(rows[0]), _mm_set1_epi32(1)));
    for (uint32_t k = kFigureKingOfScreen; k < kLocalFigures; ++k)
        out[k] = unsignedToFloat(_mm_castps_si128(rows[k]));
}

// combine() of four lanes by a rule other than adding.
__m128 keepByRule(__m128 held, __m128 value, StatsAccumulation how)
{
    const __m128 kept = how == kStatsKeepLargest ? _mm_max_ps(value, held) : _mm_min_ps(value, held);
    return select(_mm_cmpeq_ps(held, _mm_setzero_ps()), value, kept);
}

// The race's end on the personal race tables of the local players in `finished`: the time and
// distance rows rounded down, the figures added.
void finishPersonalLanes(StatsManagerModule::LocalLanes& lanes, const StatsRaceFacts& facts, const FinishedLanes& finished)
{
    static_assert(StatsManagerModule::kLocalPlayers == 4);
    float(*race)[StatsManagerModule::kLocalPlayers] = lanes.racePersonal;
    const __m128 unfinished = _mm_cmpeq_ps(finished.finished, _mm_setzero_ps());
    for (uint32_t row : kRoundedRows)
        _mm_storeu_ps(race[row], floorOf(_mm_loadu_ps(race[row]), unfinished));
    const float shared[] = {float(facts.championshipId), float(facts.eventIndex), float(facts.raceMode),
                            facts.online ? 1.0f : 0.0f};
    static_assert(sizeof(shared) / sizeof(shared[0]) == sizeof(kSharedFigureRows) / sizeof(kSharedFigureRows[0]));
    for (uint32_t k = 0; k < sizeof(shared) / sizeof(shared[0]); ++k)
        finished.add(race[kSharedFigureRows[k]], _mm_set1_ps(shared[k]));
    // The race clock rounded down is -0 for a clock of -0, which an empty cell takes as it is.
    float* length = race[kStatsRowEventLength];
    const __m128 held = _mm_loadu_ps(length);
    _mm_storeu_ps(length, select(finished.finished, addToHeld(held, _mm_set1_ps(floorOf(facts.raceClock))), held));
    __m128 own[kLocalFigures];
    readLocalFigures(facts, own);
    for (uint32_t k = 0; k < kLocalFigures; ++k)
        finished.add(race[kLocalFigureRows[k]], own[k]);
}

// The race's track in the tracks tables of the local players in `finished`: one race more, and
// the lap (whole seconds) where it beats the best or there is none yet.
void countTrackLanes(StatsManagerModule::LocalLanes& lanes, const StatsRaceFacts& facts, const FinishedLanes& finished)
{
    if (facts.trackRow == 0 || facts.trackRow >= StatsManagerModule::kTrackRows)
        return;
    float* races = lanes.tracks[facts.trackRow * StatsManagerModule::kTrackColumns];
    float* best = lanes.tracks[facts.trackRow * StatsManagerModule::kTrackColumns + 1];
    finished.add(races, _mm_set1_ps(1.0f));
    const StatsRaceFacts::Local* local = facts.locals;
    const __m128 time = _mm_setr_ps(local[0].timeValue, local[1].timeValue, local[2].timeValue, local[3].timeValue);
    const __m128 lap = floorOf(time);
    const __m128 was = _mm_loadu_ps(best);
    const __m128 beaten = _mm_or_ps(_mm_cmpeq_ps(was, _mm_setzero_ps()), _mm_cmpgt_ps(was, lap));
    const __m128 taken = _mm_and_ps(_mm_and_ps(finished.finished, _mm_cmpge_ps(time, _mm_setzero_ps())), beaten);
    _mm_storeu_ps(best, select(taken, lap, was));
}

// One race more in the team row of each player in `finishedPlayers` (bit i local player i) and,
// outside the time trial, a first, second or third place. Adding 1 to a cell is what the add
// rule gives for an empty one too.
void countTeamLanes(StatsManagerModule::LocalLanes& lanes, const StatsRaceFacts& facts, uint32_t finishedPlayers,
                    bool timeTrial)
{
    using Stats = StatsManagerModule;
    for (uint32_t i = 0; i < Stats::kLocalPlayers; ++i) {
        const StatsRaceFacts::Local& local = facts.locals[i];
        if ((finishedPlayers & (1u << i)) == 0 || local.teamRow == 0 || local.teamRow >= Stats::kTeamRows)
            continue;
        float(*team)[Stats::kLocalPlayers] = &lanes.teams[local.teamRow * Stats::kTeamColumns];
        team[0][i] += 1.0f;
        if (!timeTrial && uint32_t(local.finishingPosition) <= 2)
            team[1 + local.finishingPosition][i] += 1.0f;
    }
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
            const auto lane = [&](uint32_t i) { return -int32_t(facts.locals[i].present && added[i] != 0); };
            const FinishedLanes finished(_mm_castsi128_ps(_mm_setr_epi32(lane(0), lane(1), lane(2), lane(3))));
            finishPersonalLanes(lanes, facts, finished);
            countTrackLanes(lanes, facts, finished);
            countTeamLanes(lanes, facts, uint32_t(_mm_movemask_ps(finished.finished)), timeTrial);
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

// Every local player at once, one four-lane step a cell: a lane of no player holds zeros, which
// every rule leaves as they are. Adding to an empty (0) cell gives the value itself, so an added
// row is a plain sum. Power-up row 0 (cells 0 and 1) is not carried.
void StatsManagerModule::foldRaceIntoCareer()
{
#pragma GCC unroll 32
    for (uint32_t row = 0; row < kStatsPersonalRows; ++row) {
        const StatsAccumulation how = statsPersonalAccumulation(row);
        if (how == kStatsNotCarried)
            continue;
        float* to = lanes.careerPersonal[row];
        const __m128 held = _mm_loadu_ps(to), raced = _mm_loadu_ps(lanes.racePersonal[row]);
        _mm_storeu_ps(to, how == kStatsAdd ? _mm_add_ps(held, raced) : keepByRule(held, raced, how));
    }
#pragma GCC unroll 32
    for (uint32_t cell = 2; cell < kPowerupCells; ++cell)
        _mm_storeu_ps(lanes.careerPowerups[cell],
                      _mm_add_ps(_mm_loadu_ps(lanes.careerPowerups[cell]), _mm_loadu_ps(lanes.racePowerups[cell])));
}

void StatsManagerModule::writeBadgeCounts()
{
    for (uint32_t i = 0; i < kLocalPlayers; ++i) {
        const Player* player = locals[i].player;
        const UnlockablesProfileComponent* unlockables = player != nullptr ? player->getUnlockables() : nullptr;
        if (added[i] != 0 && unlockables != nullptr)
            lanes.careerPersonal[kStatsRowBadgeCount][i] = float(unlockables->sumOf(0));
    }
}

} // namespace game
