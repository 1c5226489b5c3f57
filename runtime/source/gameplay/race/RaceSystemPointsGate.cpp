// The Gates rules and the points gate.
#include "gameplay/race/RaceSystemPointsGate.h"

#include "base/core/QeObjectTypeInfo.h"
#include "databases/RaceKartClass.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceModeValues.h"
#include "kart/component/Kart.h"

#include <algorithm>

namespace game {

const qevo::QeObjectTypeInfo PointsGate::typeInfo("PointsGate", "PointsGate", &qevo::QeGameComponent::typeInfo);
const qevo::QeObjectTypeInfo RaceSystemPointsGate::typeInfo("PointsGates", "RaceSystemPointsGate", &RaceGameSubsystem::typeInfo);
static const GameSubsystemPool s_pointsGatePools[] = {{"UPDATE", "MODE_SPECIFIC"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools RaceSystemPointsGate::pools = {s_pointsGatePools, 2};


namespace {

constexpr uint32_t kLastPosition = 11;

} // namespace

const qevo::QeObjectTypeInfo* PointsGate::getTypeInfo() const
{
    return &typeInfo;
}

int32_t PointsGate::previewPoints(const Kart& kart) const
{
    if (system == nullptr)
        return 0;
    const uint32_t index = system->kartIndexOf(kart);
    if (index >= RaceModeSystem::kKarts)
        return 0;
    const RaceSystemPointsGate::NextLevel next = system->nextMultiplier(index, *this);
    // The award's own sum, so the preview is what the pass pays whatever the star setting.
    return system->passPoints(next.level, hasStar != 0, nullptr);
}

void PointsGate::update(float dt)
{
    if (state != kTaken || system == nullptr)
        return;
    const float limit = raceModeFloat(system->activationTime);
    reactivationTimer = std::min(reactivationTimer + dt, std::max(limit, 0.0f));
    if (limit > 0.0f && reactivationTimer >= limit) {
        state = kActive;
        reactivationTimer = 0.0f;
    }
}

const qevo::QeObjectTypeInfo* RaceSystemPointsGate::getType() const
{
    return &typeInfo;
}

qevo::QEerrno RaceSystemPointsGate::initialise()
{
    return takePools(pools, taken);
}

void RaceSystemPointsGate::onGameValuesChanged()
{
    bindGatesValues();
    const GatesValueHandles& shared = gatesValues();
    pointAllocation = shared.pointAllocation;
    chainTimes[0] = getGameValue("gates.multiplier_time.class_50");
    chainTimes[1] = getGameValue("gates.multiplier_time.class_100");
    chainTimes[2] = getGameValue("gates.multiplier_time.class_150");
    minimumTimeBetweenGates = shared.minimumTimeBetweenGates;
    pointsForStar = shared.pointsForStar;
    starsUseMultiplier = shared.starsUseMultiplier;
    starLevelIncrease = getGameValue("gates.star.multiplyer_increase_for_star");
    activationTime = shared.activationTime;
    lastPlaceDistance = shared.twelfthPlaceScoringDistance;
}

void RaceSystemPointsGate::resetKarts()
{
    for (KartRecord& record : karts) {
        record = KartRecord();
        record.multiplier = 0;
    }
}

float RaceSystemPointsGate::getChainTime() const
{
    const int32_t kartClass = kartClassOverride >= 0 ? kartClassOverride : raceKartClass();
    return kartClass >= 0 && kartClass < 3 ? raceModeFloat(chainTimes[kartClass]) : 0.0f;
}

bool RaceSystemPointsGate::hasPassedRecently(uint32_t kartIndex, const PointsGate& gate) const
{
    if (kartIndex >= kKarts)
        return false;
    const KartRecord& record = karts[kartIndex];
    return std::find(record.lastGates, record.lastGates + kRecentGates, &gate) != record.lastGates + kRecentGates;
}

RaceSystemPointsGate::NextLevel RaceSystemPointsGate::nextMultiplier(uint32_t kartIndex, const PointsGate& gate) const
{
    NextLevel next{1, true, 0.0f};
    if (kartIndex >= kKarts)
        return next;
    const KartRecord& record = karts[kartIndex];
    const PointsGate* last = record.lastGates[0];
    if (last == nullptr || last->colourIndex != gate.colourIndex)
        return next;
    next.newChain = false;
    next.timeLeft = std::max(record.multiplierExpiry - getRaceTime(), 0.0f);
    if (next.timeLeft > 0.0f)
        next.level = record.multiplier >= kMaxLevel ? record.multiplier : record.multiplier + 1;
    return next;
}

int32_t RaceSystemPointsGate::passPoints(uint32_t level, bool star, uint32_t* levelAfter) const
{
    const int32_t base = raceModeInt(pointAllocation);
    if (!star) {
        if (levelAfter != nullptr)
            *levelAfter = level;
        return int32_t(level) * base;
    }
    int32_t starPoints = raceModeInt(pointsForStar);
    if (raceModeBool(starsUseMultiplier))
        starPoints *= int32_t(level);
    const int32_t increase = std::max(raceModeInt(starLevelIncrease), 0);
    const uint32_t raised = std::min(level + uint32_t(increase), kMaxLevel);
    if (levelAfter != nullptr)
        *levelAfter = raised;
    return starPoints + base * int32_t(raised);
}

bool RaceSystemPointsGate::lastKartMayScore(const Player& player) const
{
    const float limit = raceModeFloat(lastPlaceDistance);
    if (!(limit > 0.0f))
        return false;
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot) {
        const Player* ahead = getPlayerAt(slot);
        if (ahead != nullptr && ahead->raceData != nullptr && ahead->raceData->racePosition == kLastPosition - 1)
            return ahead->raceData->raceDistance - player.raceData->raceDistance <= limit;
    }
    return true;
}

void RaceSystemPointsGate::onKartThroughGate(PointsGate& gate, Kart& kart)
{
    const uint32_t index = kartIndexOf(kart);
    Player* player = getPlayerOfKart(kart);
    if (index >= kKarts || player == nullptr || player->raceData == nullptr || player->raceData->finished != 0 ||
        kart.trackProgress.finished != 0 || karts[index].gateCooldown > 0.0f)
        return;
    if (player->raceData->racePosition == kLastPosition && !lastKartMayScore(*player))
        return;
    if (hasPassedRecently(index, gate))
        return;
    karts[index].gateCooldown = raceModeFloat(minimumTimeBetweenGates);
    const NextLevel next = nextMultiplier(index, gate);
    uint32_t level = next.level;
    const bool star = gate.hasStar != 0;
    const int32_t total = passPoints(next.level, star, &level);
    addScore(*player, total);
    applyPass(gate, index, level, raceModeInt(pointAllocation), total, star, next.newChain, next.timeLeft);
}

void RaceSystemPointsGate::applyPass(PointsGate& gate, uint32_t kartIndex, uint32_t level, int32_t base, int32_t total,
                                     bool star, bool newChain, float timeLeft)
{
    Player* player = getPlayerOfKartIndex(kartIndex);
    if (player != nullptr)
        playCue(*player, kCuePass);
    if (newChain) {
        restartChain(kartIndex, &gate);
        if (player != nullptr)
            playCue(*player, kCueNewChain);
        if (star)
            continueChain(kartIndex, gate, level);
    } else {
        continueChain(kartIndex, gate, level);
        if (player != nullptr)
            playCue(*player, kCueLevelBase + level);
    }
    ScoreIncreaseMessage increase{};
    increase.player = player;
    increase.points = total;
    sendGameMessage(&increase.header, "SCOREINCREASE", sizeof(increase));
    if (star && player != nullptr)
        playCue(*player, kCueStar);
    GateCollisionMessage collision{};
    collision.kart = getKartAt(kartIndex);
    collision.gate = gate.colourIndex;
    collision.value = level;
    collision.flag = newChain ? 0 : 1;
    collision.seconds = timeLeft;
    collision.basePoints = base;
    collision.totalPoints = total;
    collision.star = star ? 1 : 0;
    sendGameMessage(&collision.header, "GATECOLLISION", sizeof(collision));
    gate.hasStar = 0;
    gate.state = PointsGate::kTaken;
    gate.reactivationTimer = 0.0f;
}

void RaceSystemPointsGate::continueChain(uint32_t kartIndex, const PointsGate& gate, uint32_t level)
{
    if (kartIndex >= kKarts)
        return;
    KartRecord& record = karts[kartIndex];
    std::copy_backward(record.lastGates, record.lastGates + kRecentGates - 1, record.lastGates + kRecentGates);
    record.lastGates[0] = &gate;
    record.multiplier = std::min(level, kMaxLevel);
    record.multiplierExpiry = getRaceTime() + getChainTime();
    record.chainActive = 1;
}

void RaceSystemPointsGate::restartChain(uint32_t kartIndex, const PointsGate* gate)
{
    if (kartIndex >= kKarts)
        return;
    KartRecord& record = karts[kartIndex];
    if (gate != nullptr) {
        std::copy_backward(record.lastGates, record.lastGates + kRecentGates - 1, record.lastGates + kRecentGates);
        record.lastGates[0] = gate;
    }
    GateMultiplierLostMessage lost{};
    lost.kart = getKartAt(kartIndex);
    lost.level = record.multiplier;
    sendGameMessage(&lost.header, "GATEMULTIPLIERLOST", sizeof(lost));
    record.multiplier = 1;
    if (gate != nullptr) {
        record.multiplierExpiry = getRaceTime() + getChainTime();
        record.chainActive = 1;
    } else {
        record.chainActive = 0;
    }
}

qevo::QEerrno RaceSystemPointsGate::update(float dt)
{
    const bool judges = !isNetworkClient();
    const float now = getRaceTime();
    for (uint32_t i = 0; i < kKarts; ++i) {
        KartRecord& record = karts[i];
        record.gateCooldown = std::max(0.0f, record.gateCooldown - dt);
        if (judges && record.chainActive != 0 && record.multiplierExpiry <= now)
            restartChain(i, nullptr);
    }
    return qevo::QE_OK;
}

} // namespace game
