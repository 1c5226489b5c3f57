// The Pole Position rules.
#include "gameplay/race/RaceSystemPolePosition.h"

#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"

#include <algorithm>

namespace game {

// Pays drivers for holding a race position and for weapon hits on the leader. Update waits for a
// running race, lets the start delay run out and then advances one timer per player slot; a slot
// whose timer passes the rate of its position is paid and starts again from zero. Hits and
// power-up uses arrive as bus messages instead and pay at once, without waiting for the delay.
// Both paths read their numbers through the handles in values, so onGameValuesChanged has to run
// before either is used. Activation subscribes and clears the timers, and deactivation only
// unsubscribes.
const qevo::QeObjectTypeInfo RaceSystemPolePosition::typeInfo("RaceSystemPolePosition", "RaceSystemPolePosition", &RaceGameSubsystem::typeInfo);
const GameSubsystemPools RaceSystemPolePosition::pools = {nullptr, 0};

namespace {

// The order must follow the Value enum, because onGameValuesChanged stores the handle of key i in
// values[i] and the rules read it back by enumerator.
const char* const kValueKeys[] = {
    "pole_position_rules.pole_position_rule.score_increase_rate_array",
    "pole_position_rules.pole_position_rule.score_increase",
    "pole_position_rules.pole_position_rule.score_multiplier",
    "pole_position_rules.pole_position_rule.multiplier_multiplier_per_lap",
    "pole_position_rules.pole_position_rule.multiplier_multiplier_remaining_laps",
    "pole_position_rules.pole_position_rule.race_start_delay",
    "pole_position_rules.pole_position_rule.ricochet_projectile_points",
    "pole_position_rules.pole_position_rule.homing_projectile_points",
    "pole_position_rules.pole_position_rule.energy_projectile_points",
    "pole_position_rules.pole_position_rule.oil_slick_points",
    "pole_position_rules.pole_position_rule.smokescreen_points",
    "pole_position_rules.pole_position_rule.shockwave_points",
    "pole_position_rules.pole_position_rule.safetycar_points",
    "pole_position_rules.pole_position_rule.wet_weather_points",
};

} // namespace

const qevo::QeObjectTypeInfo* RaceSystemPolePosition::getType() const
{
    return &typeInfo;
}

RaceSystemPolePosition::RaceSystemPolePosition()
{
    // The slot numbers pair with the names array in activate: slot 0 hears RACE_FLOW_START, slots
    // 4 and 5 the weapon hits and power-up uses. Reordering one list without the other sends
    // messages to the wrong handler.
    subscriptions[0].bind<RaceSystemPolePosition, &RaceSystemPolePosition::onStartMessage>(this);
    subscriptions[1].bind<RaceSystemPolePosition, &RaceSystemPolePosition::onIgnoredMessage>(this);
    subscriptions[2].bind<RaceSystemPolePosition, &RaceSystemPolePosition::onIgnoredMessage>(this);
    subscriptions[3].bind<RaceSystemPolePosition, &RaceSystemPolePosition::onIgnoredMessage>(this);
    subscriptions[4].bind<RaceSystemPolePosition, &RaceSystemPolePosition::onWeaponHitMessage>(this);
    subscriptions[5].bind<RaceSystemPolePosition, &RaceSystemPolePosition::onPowerupUsedMessage>(this);
}

RaceSystemPolePosition::~RaceSystemPolePosition()
{
    cancelSubscriptions();
}

void RaceSystemPolePosition::onGameValuesChanged()
{
    // This catches a missing or extra key but not two swapped ones.
    static_assert(sizeof(kValueKeys) / sizeof(kValueKeys[0]) == kValueCount, "one key per value");
    for (uint32_t i = 0; i < kValueCount; ++i)
        values[i] = getGameValue(kValueKeys[i]);
}

void RaceSystemPolePosition::activate()
{
    // Dropping earlier subscriptions first keeps a second activation from registering the same
    // objects twice.
    cancelSubscriptions();
    if (GameMessageBus* bus = GameMessageBus::get()) {
        const char* const names[kSubscriptions] = {"RACE_FLOW_START",    "RACE_FLOW_RESTART", "RACE_FLOW_FINISHED",
                                                   "RACE_FLOW_QUIT",     "ACTUALWEAPONHIT",   "POWERUPUSED"};
        for (uint32_t i = 0; i < kSubscriptions; ++i)
            bus->subscribe(names[i], &subscriptions[i]);
    }
    std::fill(scoreTimers, scoreTimers + kKarts, 0.0f);
}

void RaceSystemPolePosition::deactivate()
{
    cancelSubscriptions();
}

void RaceSystemPolePosition::cancelSubscriptions()
{
    GameMessageBus* bus = GameMessageBus::get();
    for (MessageSubscription& subscription : subscriptions) {
        // An id of 0 means not subscribed, so repeated calls from activate, deactivate and the
        // destructor do nothing more. The id is cleared even when the bus is already gone.
        if (bus != nullptr && subscription.id != 0)
            bus->unsubscribe(subscription.id, &subscription);
        subscription.id = 0;
    }
}

void RaceSystemPolePosition::onRaceStart()
{
    startDelay = raceModeFloat(values[kRaceStartDelay]);
}

bool RaceSystemPolePosition::flowRunning() const
{
    const RaceManagerSystem* race = getRace();
    const RaceFlowSystem* flow = race != nullptr ? race->getLinks().raceFlow : nullptr;
    return flow != nullptr && flow->getState() == RaceFlowSystem::eRaceRunning;
}

qevo::QEerrno RaceSystemPolePosition::update(float dt)
{
    if (!flowRunning() || isNetworkClient())
        return qevo::QE_OK;
    // The update that uses up the delay still pays nothing, and the slot timers stand still until
    // the next one. With 0.05 s left and a step of 0.1 s the delay becomes -0.05 and awards begin
    // one update later.
    if (startDelay > 0.0f) {
        startDelay -= dt;
        return qevo::QE_OK;
    }
    awardTimedPoints(dt);
    return qevo::QE_OK;
}

int32_t RaceSystemPolePosition::lapFactor(int32_t lap) const
{
    // The list is indexed from 0 and laps count from 1, so lap 1 reads item 0, lap 9 reads item 8
    // and lap 10 takes the single remaining-laps value. The caller must keep lap at 1 or more.
    if (lap > kLastListedLap)
        return raceModeInt(values[kRemainingLapsMultiplier]);
    return int32_t(raceModeListItem(values[kLapMultipliers], lap - 1));
}

void RaceSystemPolePosition::awardTimedPoints(float dt)
{
    const float base = float(raceModeInt(values[kScoreIncrease]));
    for (uint32_t slot = 0; slot < kKarts; ++slot) {
        // The timer runs before the player is checked, so time spent before lap 1 counts and a
        // driver may be paid as soon as the lap reaches 1.
        scoreTimers[slot] += dt;
        Player* player = getPlayerAt(slot);
        PlayerRaceData* data = player != nullptr ? player->raceData : nullptr;
        if (data == nullptr || data->lap < 1)
            continue;
        const int32_t position = data->racePosition;
        const float factor = float(lapFactor(data->lap));
        if (!(scoreTimers[slot] > raceModeListItem(values[kRateArray], position)))
            continue;
        // The time beyond the rate is dropped, so a slot is paid at most once per update however
        // long the step was. A finished driver's timer restarts too, but without points.
        scoreTimers[slot] = 0.0f;
        if (data->finished == 0)
            addScore(*player, int32_t(base * raceModeListItem(values[kScoreMultiplier], position) * factor));
    }
}

int32_t RaceSystemPolePosition::hitPoints(uint32_t kind) const
{
    // Several kinds share one value, and some values carry a different name from the kind they pay
    // for: bubble traps read the oil slick points, the balloon the smokescreen points and the
    // bounce the shockwave points.
    switch (kind) {
    case kPowerupRicochetProjectile:
    case kPowerupTripleRicochetProjectile:
        return raceModeInt(values[kRicochetPoints]);
    case kPowerupHomingProjectile:
    case kPowerupTripleHomingProjectile:
        return raceModeInt(values[kHomingPoints]);
    case kPowerupEnergyProjectile:
        return raceModeInt(values[kEnergyPoints]);
    case kPowerupBubbleTrap:
    case kPowerupTripleBubbleTrap:
        return raceModeInt(values[kOilSlickPoints]);
    case kPowerupBalloon:
        return raceModeInt(values[kSmokescreenPoints]);
    case kPowerupBounce:
        return raceModeInt(values[kShockwavePoints]);
    default:
        return 0;
    }
}

void RaceSystemPolePosition::onWeaponHitMessage(const GameMessageHeader* record)
{
    if (const ActualWeaponHitMessage* hit = messageAs<ActualWeaponHitMessage>(record))
        onWeaponHit(hit->kind, hit->attacker, hit->victim);
}

void RaceSystemPolePosition::onWeaponHit(uint32_t kind, Kart* attacker, Kart* victim)
{
    if (active == 0 || attacker == nullptr || attacker == victim || victim == nullptr)
        return;
    // Position 0 is the leader, and a hit on anyone else pays nothing.
    const Player* target = getPlayerOfKart(*victim);
    if (target == nullptr || target->raceData == nullptr || target->raceData->racePosition != 0)
        return;
    const int32_t points = hitPoints(kind);
    Player* scorer = getPlayerOfKart(*attacker);
    // Requiring a locally driven attacker leaves the award to the machine that drives that kart,
    // so others that hear of the same hit do not add it again.
    if (points == 0 || scorer == nullptr || scorer->raceData == nullptr || scorer->raceData->finished != 0 ||
        !attacker->locallyDriven)
        return;
    addScore(*scorer, points);
}

void RaceSystemPolePosition::onPowerupUsedMessage(const GameMessageHeader* record)
{
    if (const PowerupUsedMessage* used = messageAs<PowerupUsedMessage>(record))
        onPowerupUsed(used->kind, used->kart);
}

void RaceSystemPolePosition::onPowerupUsed(uint32_t kind, Kart* kart)
{
    // A null kart gives a null user and returns here, which is why kart can be used without a
    // check further down.
    Player* user = kart != nullptr ? getPlayerOfKart(*kart) : nullptr;
    if (active == 0 || user == nullptr || user->raceData == nullptr || user->raceData->racePosition == 0)
        return;
    int32_t points = 0;
    if (kind == kPowerupSafetyCar)
        points = raceModeInt(values[kSafetyCarPoints]);
    else if (kind == kPowerupWetWeather)
        points = raceModeInt(values[kWetWeatherPoints]);
    if (points != 0 && user->raceData->finished == 0 && kart->locallyDriven)
        addScore(*user, points);
}

} // namespace game
