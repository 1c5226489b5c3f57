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

void StatsManagerModule::gatherRaceStatisticsFrom(const StatsRaceFacts& facts, bool quit)
{
    const bool timeTrial = facts.raceMode == int32_t(kTimeTrialMode);
    if (facts.haveEvent) {
        if (!timeTrial && quit) {
            if (recording[0] != 0)
                foldRaceIntoCareer();
        } else {
            for (uint32_t i = 0; i < kLocalPlayers; ++i) {
                const StatsRaceFacts::Local& local = facts.locals[i];
                if (!local.present || added[i] == 0)
                    continue;
                StatsTable& race = *locals[i].kinds[kStatsRacePersonal];
                for (uint32_t row : kRoundedRows)
                    race.setCell(row, 0, std::floor(race.getCell(row, 0)));
                const float figures[][2] = {
                    {float(kStatsRowChampionshipId), float(facts.championshipId)},
                    {float(kStatsRowEventId), float(facts.eventIndex)},
                    {float(kStatsRowRaceMode), float(facts.raceMode)},
                    {float(kStatsRowOnlineMode), facts.online ? 1.0f : 0.0f},
                    {float(kStatsRowFinishPosition), float(local.finishingPosition + 1)},
                    {float(kStatsRowBestKingOfScreen), float(local.kingOfScreenLevel)},
                    {float(kStatsRowBadgeCount), float(local.badgeUnlocks)},
                    {float(kStatsRowEventLength), std::floor(facts.raceClock)},
                    {float(kStatsRowAvatarIndex), float(local.avatarIndex)},
                };
                for (const auto& figure : figures)
                    addToCell(kStatsRacePersonal, uint32_t(figure[0]), 0, figure[1], i, true);
                StatsTable& tracks = *locals[i].kinds[kStatsTracks];
                if (facts.trackRow != 0) {
                    addToCell(kStatsTracks, facts.trackRow, 0, 1.0f, i, true);
                    if (local.timeValue >= 0.0f) {
                        const float lap = std::floor(local.timeValue);
                        const float best = tracks.getCell(facts.trackRow, 1);
                        if (best == 0.0f || best > lap)
                            tracks.setCell(facts.trackRow, 1, lap);
                    }
                }
                if (local.teamRow != 0) {
                    addToCell(kStatsTeams, local.teamRow, 0, 1.0f, i, true);
                    if (!timeTrial && local.finishingPosition >= 0 && local.finishingPosition <= 2)
                        addToCell(kStatsTeams, local.teamRow, 1 + uint32_t(local.finishingPosition), 1.0f, i, true);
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

// Each personal row's accumulation, looked up once for every fold.
struct FoldPlan {
    StatsAccumulation personal[kStatsPersonalRows];
    FoldPlan()
    {
        for (uint32_t row = 0; row < kStatsPersonalRows; ++row)
            personal[row] = statsRowAccumulation(kStatsRacePersonal, row);
    }
};

// Adds column `column` of `race` into that of `career`, row by row over the rows both tables and
// `rowEnd` share; each row combined by `how[row]` (null: every row adds).
static void foldColumn(const StatsTable& race, StatsTable& career, uint32_t rowBegin, uint32_t rowEnd, uint32_t column,
                       const StatsAccumulation* how)
{
    const uint32_t raceColumns = race.getColumnCount(), careerColumns = career.getColumnCount();
    if (column >= raceColumns || column >= careerColumns)
        return;
    uint32_t rows = rowEnd;
    if (rows > race.getRowCount())
        rows = race.getRowCount();
    if (rows > career.getRowCount())
        rows = career.getRowCount();
    // Plain pointers and strides held in locals: the loop reads no table fields as it writes.
    const float* from = race.cellData() + column;
    float* to = career.cellData() + column;
    for (uint32_t row = rowBegin; row < rows; ++row) {
        const float value = from[row * raceColumns];
        float& held = to[row * careerColumns];
        const StatsAccumulation accumulation = how != nullptr ? how[row] : kStatsAdd;
        if (accumulation == kStatsAdd)
            held += value;
        else if (accumulation != kStatsNotCarried)
            held = combine(held, value, accumulation);
    }
}

// Adding to an empty (0) cell gives the value itself, so an added row is a plain sum.
void StatsManagerModule::foldRaceIntoCareer()
{
    static const FoldPlan plan;
    for (uint32_t i = 0; i < kLocalPlayers; ++i) {
        if (added[i] == 0)
            continue;
        foldColumn(*locals[i].kinds[kStatsRacePersonal], *locals[i].kinds[kStatsCareerPersonal], 0, kStatsPersonalRows, 0,
                   plan.personal);
        // Every power-up row but row 0 adds, in both columns.
        const StatsTable& racePowerups = *locals[i].kinds[kStatsRacePowerups];
        StatsTable& careerPowerups = *locals[i].kinds[kStatsCareerPowerups];
        for (uint32_t column = 0; column < 2; ++column)
            foldColumn(racePowerups, careerPowerups, 1, 16, column, nullptr);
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
