// The Elimination rules.
#include "gameplay/race/RaceSystemElimination.h"
#include "gameplay/race/RaceEventMessages.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetRaceRuleMessages.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSystems.h"
#include "ai/AISystems.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartModifiers.h"
#include "kart/module/KartGameServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace game {

using network::NetMessageDispatcher;

const qevo::QeObjectTypeInfo RaceSystemElimination::typeInfo("RaceSystemElimination", "RaceSystemElimination", &RaceGameSubsystem::typeInfo);
const GameSubsystemPools RaceSystemElimination::pools = {nullptr, 0};

namespace {

constexpr uint32_t kEliminationsBegin = uint32_t(network::RaceRuleMessage::EliminationsBegin);
constexpr uint32_t kEliminateKart = uint32_t(network::RaceRuleMessage::EliminateKart);

// "ELIMINATIONSTARTED": the round now starting and its length (s).
struct EliminationStartedMessage {
    GameMessageHeader header;
    uint32_t eliminatedCount;
    float roundLength;
};
// Two 4-byte fields follow the header, so a larger header or another field would break the size
// the listeners expect.
static_assert(sizeof(EliminationStartedMessage) == 16, "the listeners read 16-byte records");

// The dispatcher takes plain functions; owner is the system pointer passed to the registrar in
// initialise().
void handleEliminationsBegin(void* owner, const network::NetGameMessage& message, int32_t fromPeer)
{
    static_cast<RaceSystemElimination*>(owner)->onNetEliminationsBegin(message, fromPeer);
}

void handleEliminateKart(void* owner, const network::NetGameMessage& message, int32_t fromPeer)
{
    static_cast<RaceSystemElimination*>(owner)->onNetEliminateKart(message, fromPeer);
}

// Sends a decision to every machine; offline, or when the network system does not know the id,
// the decision is applied here at once.
bool sendToEveryMachine(const network::NetGameMessage& message)
{
    // The result tells the caller who applies the decision. On true the dispatcher has it and the
    // caller must not apply it too, or the round would advance twice; on false the caller applies
    // it.
    NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    if (dispatcher == nullptr || !dispatcher->isRegistered(message.id))
        return false;
    dispatcher->send(network::NetMessageRecipients(), message);
    return true;
}

} // namespace

const qevo::QeObjectTypeInfo* RaceSystemElimination::getType() const
{
    return &typeInfo;
}

// The handlers are bound once here and subscribed later. Their order has to match the list of
// names in activate(), because only the index joins the two.
RaceSystemElimination::RaceSystemElimination()
{
    subscriptions[0].bind<RaceSystemElimination, &RaceSystemElimination::onStartMessage>(this);
    subscriptions[1].bind<RaceSystemElimination, &RaceSystemElimination::onRestartMessage>(this);
    subscriptions[2].bind<RaceSystemElimination, &RaceSystemElimination::onQuitMessage>(this);
    subscriptions[3].bind<RaceSystemElimination, &RaceSystemElimination::onFinishedMessage>(this);
    subscriptions[4].bind<RaceSystemElimination, &RaceSystemElimination::onPowerupUsedMessage>(this);
}

// The bus would otherwise keep pointers to subscriptions that are members of this object.
RaceSystemElimination::~RaceSystemElimination()
{
    cancelSubscriptions();
}

// Puts the rules in the idle state and registers the two network messages as one group. If that
// fails the mode still starts; sendToEveryMachine() asks the dispatcher itself and returns false
// for an id it doesn't know.
qevo::QEerrno RaceSystemElimination::initialise()
{
    state = kIdle;
    eliminatedCount = 0;
    roundStart = 0.0f;
    resultsTimer = 0.0f;
    if (NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher(); dispatcher != nullptr && netRegistered == 0) {
        network::NetMessageRegistrar group(*dispatcher, this);
        group.add(kEliminationsBegin, &handleEliminationsBegin, true);
        group.add(kEliminateKart, &handleEliminateKart, true);
        netRegistered = group.finish() == qevo::QE_OK ? 1 : 0;
        if (netRegistered == 0)
            qevo::qeTrace("Elimination: network messages 40 and 41 not registered\n");
    }
    return qevo::QE_OK;
}

// Messages are removed by owner, so both go in one call. The mark is cleared even without a
// dispatcher, which lets a later initialise() register again.
qevo::QEerrno RaceSystemElimination::shutdown()
{
    if (NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher(); dispatcher != nullptr && netRegistered != 0) {
        dispatcher->unregisterMessagesOf(this);
    }
    netRegistered = 0;
    cancelSubscriptions();
    return qevo::QE_OK;
}

// Keeps pointers to the values, not their numbers. They are read at the moment of use through the
// raceMode helpers, for example the round length at the start of each round.
void RaceSystemElimination::onGameValuesChanged()
{
    Values& v = values;
    v.roundTimes = getGameValue("elimination_rules.elimination.round_elimination_time");
    v.warningTime = getGameValue("elimination_rules.elimination.warning_time");
    v.startingLap = getGameValue("elimination_rules.elimination.starting_lap");
    v.timeAfterStartingLap = getGameValue("elimination_rules.elimination.time_after_starting_lap");
    v.powerupRespawnTime = getGameValue("elimination_rules.elimination.powerup_respawn_time");
    v.resultsDelay = getGameValue("elimination_rules.elimination.results_delay");
    v.drsEnabled = getGameValue("elimination_rules.elimination.eliminated.drs_enabled");
    v.drsSpeedModifier = getGameValue("elimination_rules.elimination.eliminated.drs_speed_modifier");
    v.drsTurnSpeedMultiplier = getGameValue("elimination_rules.elimination.eliminated.drs_turn_speed_multiplier");
    v.drsAccelerationMultiplier = getGameValue("elimination_rules.elimination.eliminated.drs_accelleration_multiplier");
}

// The round is the number of karts already out, so round 0 is the first. Limiting it to the
// largest signed value keeps the cast from turning a huge round negative.
float RaceSystemElimination::roundLength(uint32_t round) const
{
    return raceModeListItem(values.roundTimes, int32_t(std::min(round, 0x7FFFFFFFu)));
}

float RaceSystemElimination::getPowerupRespawnTime() const
{
    return raceModeFloat(values.powerupRespawnTime);
}

// Old subscriptions go first, so activating twice doesn't deliver each message twice. The state is
// left alone: nothing happens until the race start message arrives.
void RaceSystemElimination::activate()
{
    cancelSubscriptions();
    if (GameMessageBus* bus = GameMessageBus::get()) {
        // Same order as the bindings in the constructor.
        const char* const names[kSubscriptions] = {"RACE_FLOW_START", "RACE_FLOW_RESTART", "RACE_FLOW_QUIT",
                                                   "RACE_FLOW_FINISHED", "POWERUPUSED"};
        for (uint32_t i = 0; i < kSubscriptions; ++i)
            bus->subscribe(names[i], &subscriptions[i]);
    }
    eliminatedCount = 0;
}

// The reset comes along because karts that went out would otherwise stay marked, slowed in look
// and finished after the mode has ended.
void RaceSystemElimination::deactivate()
{
    reset();
    cancelSubscriptions();
}

// Ids are cleared even without a bus, so the calls from activate(), deactivate(), shutdown() and
// the destructor can follow each other in any order.
void RaceSystemElimination::cancelSubscriptions()
{
    GameMessageBus* bus = GameMessageBus::get();
    for (MessageSubscription& subscription : subscriptions) {
        if (bus != nullptr && subscription.id != 0)
            bus->unsubscribe(subscription.id, &subscription);
        subscription.id = 0;
    }
}

// Only arms the wait. The first round comes later, after the leader reaches the starting lap and
// updateWaiting() has posted the beginning.
void RaceSystemElimination::onRaceStart()
{
    state = kWaitingForStartLap;
}

// A quit undoes the eliminations as well, unlike a finish, which keeps them for the results.
void RaceSystemElimination::onQuitMessage(const GameMessageHeader*)
{
    state = kIdle;
    reset();
}

// The race is over: the computer drivers take every kart driven here.
void RaceSystemElimination::onRaceFinished()
{
    // Stops the rounds but keeps the eliminated marks and the places already given.
    state = kIdle;
    AIManagerSystem* ai = owner != nullptr ? owner->findSystem<AIManagerSystem>() : nullptr;
    for (uint32_t index = 0; index < kKarts && ai != nullptr; ++index) {
        const Kart* kart = getKartAt(index);
        // Karts driven by another machine are left to that machine.
        if (kart != nullptr && kart->locallyDriven)
            ai->setDriverActive(index, true);
    }
}

// Puts both the rules and each player's kart back to the state before the first elimination. It
// ends in the idle state, so a caller that wants another state must set it afterwards, as
// applyEliminationsBegin() does.
void RaceSystemElimination::reset()
{
    state = kIdle;
    roundStart = 0.0f;
    resultsTimer = 0.0f;
    eliminatedCount = 0;
    lastPlace = nullptr;
    startTimer = 0.0f;
    startPending = 0;
    // -1 makes the next announceCountdown() only take note of the second, without a cue.
    lastAnnounced = -1;
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot) {
        Player* player = getPlayerAt(slot);
        if (player == nullptr)
            continue;
        // Read before the mark is cleared, since only a kart that was out has the DRS look to
        // switch off.
        const bool wasOut = player->raceData != nullptr && player->raceData->eliminated != 0;
        if (player->raceData != nullptr)
            player->raceData->eliminated = 0;
        if (Kart* kart = player->getKart()) {
            kart->deactivated = 0;
            if (wasOut)
                kart->vfx.setDrsActive(false);
            kart->trackProgress.finished = 0;
            kart->stateMachine.reset();
            restoreDamage(*kart);
            kart->resetWheelCollision();
        }
    }
    std::fill(respawnTimers, respawnTimers + kKarts, 0.0f);
    // A negative countdown stands for no round running.
    setCountdown(-1.0f);
}

void RaceSystemElimination::setCountdown(float seconds) const
{
    if (RaceManagerSystem* race = getRace())
        race->eliminationCountdown = seconds;
}

// Runs the step for the current state; idle has none. The remaining count is written in every
// state: 12 players with 3 out give 9. Clients run the same steps but leave the decisions to the
// host.
qevo::QEerrno RaceSystemElimination::update(float dt)
{
    switch (state) {
    case kWaitingForStartLap: updateWaiting(dt); break;
    case kWarning: updateWarning(dt); break;
    case kEliminating: updateEliminating(dt); break;
    default: break;
    }
    if (RaceManagerSystem* race = getRace())
        race->playersRemaining = int32_t(getPlayerCount()) - int32_t(eliminatedCount);
    return qevo::QE_OK;
}

// ---------------------------------------------------------------- waiting for the starting lap

static const Player* findLeader(const RaceModeSystem& system)
{
    // The leader is the player at race position 0. Null while nobody holds it, for example before
    // players have race data, and the wait then goes on.
    for (uint32_t slot = 0; slot < system.getPlayerCount(); ++slot) {
        const Player* player = system.getPlayerAt(slot);
        if (player != nullptr && player->raceData != nullptr && player->raceData->racePosition == 0)
            return player;
    }
    return nullptr;
}

// Waits in two stages: first for the leader to reach the starting lap, then for the delay after
// it. With a starting lap of 2 and a delay of 5, reaching lap 2 sets the timer to 5 and the rounds
// begin once it has run down. A client skips all this and waits for the host's message.
void RaceSystemElimination::updateWaiting(float dt)
{
    if (isNetworkClient()) {
        setCountdown(-1.0f);
        return;
    }
    // Stopping at exactly 0 is what makes the comparison with 0 below work; a timer that ran below
    // it would never match.
    startTimer = std::max(0.0f, startTimer - dt);
    const Player* leader = findLeader(*this);
    // The pending mark keeps the delay from being set again in each frame the leader is past the
    // lap.
    if (leader != nullptr && leader->raceData->lap >= raceModeInt(values.startingLap) && startPending == 0) {
        startPending = 1;
        // With a delay of 0 the rounds begin in this same frame.
        startTimer = raceModeFloat(values.timeAfterStartingLap);
    }
    if (startPending != 0 && startTimer == 0.0f) {
        startPending = 0;
        postEliminationsBegin(getRaceTime());
    }
    setCountdown(-1.0f);
}

// The start time travels in the message, so every machine measures the rounds from the same race
// time and not from the moment the message arrived.
void RaceSystemElimination::postEliminationsBegin(float roundStartTime)
{
    network::NetEliminationsBeginMessage message;
    network::netInitMessage(&message, *network::netMessageLayout(kEliminationsBegin));
    message.roundStartTime = roundStartTime;
    if (!sendToEveryMachine(message.header))
        applyEliminationsBegin(roundStartTime);
}

// A decision from this machine always counts. One from elsewhere counts only on a client and only
// from the host, so the host never follows a client's decision.
bool RaceSystemElimination::acceptsFrom(int32_t fromPeer) const
{
    if (fromPeer == NetMessageDispatcher::kLocalPeer)
        return true;
    return isNetworkClient() && fromPeer == network::NetworkSystemModule::instanceHostPeer();
}

void RaceSystemElimination::onNetEliminationsBegin(const network::NetGameMessage& message, int32_t fromPeer)
{
    // All checks come before the cast: the id, the content and the sender.
    if (message.id != kEliminationsBegin || !network::netRaceRuleMessageValid(message) || !acceptsFrom(fromPeer))
        return;
    applyEliminationsBegin(reinterpret_cast<const network::NetEliminationsBeginMessage&>(message).roundStartTime);
}

// Common end of the offline and the network path. The reset has to come first, as it would wipe
// the state and start time set after it; it also clears any eliminations left from before.
void RaceSystemElimination::applyEliminationsBegin(float roundStartTime)
{
    reset();
    state = kWarning;
    roundStart = roundStartTime;
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot) {
        const Player* player = getPlayerAt(slot);
        if (player == nullptr || !isLocalHuman(*player))
            continue;
        showMessage(*player, kMessageEliminationsBegin, nullptr, 0);
        playCue(*player, kCueEliminationsBegin);
    }
}

// ---------------------------------------------------------------- warning and rounds

void RaceSystemElimination::sendEliminationStarted()
{
    // The count of karts out doubles as the index of the round now starting, and so gives its
    // length too.
    EliminationStartedMessage started{};
    started.eliminatedCount = eliminatedCount;
    started.roundLength = roundLength(eliminatedCount);
    sendGameMessage(&started.header, "ELIMINATIONSTARTED", sizeof(started));
}

// Moves on to the rounds once the warning time has passed since the start.
void RaceSystemElimination::updateWarning(float)
{
    const float warning = raceModeFloat(values.warningTime);
    if (getRaceTime() - roundStart < warning)
        return;
    state = kEliminating;
    // Adds the warning time instead of taking the current time, so a late frame costs the round
    // nothing. With a start at 60 and a warning of 10, a frame at 70.02 still sets the round's
    // start to 70.
    roundStart += warning;
    sendEliminationStarted();
}

// Looks for the highest race position among the players not yet out. On equal positions the higher
// kart index wins: positions 0, 3 and 3 at indices 0 to 2 give index 2. kNoPlayer when no one is
// left.
uint32_t RaceSystemElimination::findLastPlaceKart() const
{
    uint32_t last = kNoPlayer;
    int32_t lastPosition = -1;
    for (uint32_t index = 0; index < kKarts; ++index) {
        const Player* player = getPlayerOfKartIndex(index);
        if (player == nullptr || player->raceData == nullptr || player->raceData->eliminated != 0)
            continue;
        if (player->raceData->racePosition >= lastPosition) {
            lastPosition = player->raceData->racePosition;
            last = index;
        }
    }
    return last;
}

// Eliminated human karts are slowed and get a Bounce now and then; counts the humans and the
// humans out.
void RaceSystemElimination::handleEliminatedKarts(float dt, uint32_t* humans, uint32_t* eliminatedHumans)
{
    RaceManagerSystem* race = getRace();
    // The link holds the base type, so the exact type is compared before the cast; any other rules
    // give no power-ups.
    RaceGameSubsystem* rules = race != nullptr ? race->getLinks().powerup : nullptr;
    PowerupSystem* powerups = rules != nullptr && rules->getType() == &RaceSystemPowerup::typeInfo
                                  ? static_cast<RaceSystemPowerup*>(rules)->getPowerupSystem()
                                  : nullptr;
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot) {
        Player* player = getPlayerAt(slot);
        if (player == nullptr)
            continue;
        const bool out = player->raceData != nullptr && player->raceData->eliminated != 0;
        // Every human counts, also those on other machines, because the round ends early only when
        // all humans are out.
        if (isHumanPlayer(*player)) {
            ++*humans;
            if (out)
                ++*eliminatedHumans;
        }
        Kart* kart = player->getKart();
        if (!out || kart == nullptr)
            continue;
        // Applied to every eliminated kart on each update, before the check for local driving; the
        // Bounce timer below runs only for karts driven here.
        applyEliminatedHandling(*kart);
        const uint32_t index = kartIndexOf(*kart);
        if (!kart->locallyDriven || index >= kKarts)
            continue;
        const float before = respawnTimers[index];
        respawnTimers[index] = before - dt;
        // True only in the frame where the timer crosses 0, such as 0.010 less 0.016. Later frames
        // start at or below 0 and don't match until onPowerupUsedBy() sets the timer again. A kart
        // that holds something at that moment gets nothing.
        if (before > 0.0f && respawnTimers[index] <= 0.0f && kart->powerupHolder.isEmpty() && powerups != nullptr)
            powerups->forcePowerupOfType(*kart, kPowerupBounce, true);
    }
}

// The turn and acceleration settings multiply the factors already there, so they add to other
// effects instead of replacing them. With the setting off the kart drives as before, though it is
// still out.
void RaceSystemElimination::applyEliminatedHandling(Kart& kart) const
{
    if (!raceModeBool(values.drsEnabled))
        return;
    kartApplyMaxSpeed(kart.locomotion, raceModeFloat(values.drsSpeedModifier));
    kart.locomotion.frameFactors[KartLocomotion::FACTOR_TURN] *= raceModeFloat(values.drsTurnSpeedMultiplier);
    kart.locomotion.frameFactors[KartLocomotion::FACTOR_ACCELERATION] *= raceModeFloat(values.drsAccelerationMultiplier);
}

// Mirrors what reset() undoes. The screen effect is limited to local humans, as only they have a
// view here.
void RaceSystemElimination::showEliminatedLook(Player& player, Kart& kart) const
{
    kart.deactivated = 1;
    kart.vfx.setDrsActive(true);
    if (kart.owner != nullptr && isLocalHuman(player))
        kart.owner->setViewportEffect(player, kEliminatedScreenEffect);
}

// False when there is no race manager or no damage rules, and also when those rules exist but are
// inactive.
bool RaceSystemElimination::isDamageRunning() const
{
    const RaceManagerSystem* race = getRace();
    const RaceGameSubsystem* damage = race != nullptr ? race->getLinks().damage : nullptr;
    return damage != nullptr && damage->active != 0;
}

// An eliminated kart takes no more damage and is shown whole.
void RaceSystemElimination::switchOffDamage(Kart& kart) const
{
    kart.damage.reset();
    // The enabled mark belongs to the damage rules, so it is changed only while they run.
    if (isDamageRunning())
        kart.damage.enabled = 0;
    kart.damage.repairing = 0;
}

// Back in the race, the kart takes damage again while the damage rules run.
void RaceSystemElimination::restoreDamage(Kart& kart) const
{
    if (isDamageRunning())
        kart.damage.enabled = 1;
}

void RaceSystemElimination::announceCountdown(float timeLeft)
{
    const int32_t seconds = int32_t(std::floor(timeLeft + 1.0f));
    const int32_t previous = lastAnnounced;
    lastAnnounced = seconds;
    // The first call after a reset only stores the second, and frames within the same second stay
    // silent. Seconds at or above the cue limit are stored but not played.
    if (previous < 0 || seconds == previous || seconds >= int32_t(kCountdownCueLimit))
        return;
    const uint32_t cue = seconds <= int32_t(kFinalCountdown) ? kCueCountdownFinal : kCueCountdown;
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot)
        if (const Player* player = getPlayerAt(slot); player != nullptr && isLocalHuman(*player))
            playCue(*player, cue);
}

// One frame of a round: handles karts that are out, then either ends the mode or times the round
// and picks the last kart. The host posts the elimination, and clients only show the countdown.
void RaceSystemElimination::updateEliminating(float dt)
{
    uint32_t humans = 0;
    uint32_t eliminatedHumans = 0;
    handleEliminatedKarts(dt, &humans, &eliminatedHumans);
    const uint32_t players = getPlayerCount();
    // The rounds are over when one player at most is left, as with 11 out of 12, or when every
    // human is out. A race without humans goes on to the last kart.
    if (players <= eliminatedCount + 1 || (humans > 0 && eliminatedHumans == humans)) {
        setCountdown(-1.0f);
        resultsTimer += dt;
        // The delay starts with the first frame in which the rounds are over. Once it has passed
        // this runs in every later frame too, and placeRemainingDrivers() skips whoever is already
        // placed.
        if (resultsTimer > raceModeFloat(values.resultsDelay))
            placeRemainingDrivers();
        return;
    }
    const uint32_t lastIndex = findLastPlaceKart();
    lastPlace = getPlayerOfKartIndex(lastIndex);
    const float length = roundLength(eliminatedCount);
    // Measured from race time instead of adding up frames, so machines with different frame rates
    // agree.
    const float elapsed = getRaceTime() - roundStart;
    const float timeLeft = length - elapsed;
    // Held at 0 while a client waits for the host's decision, since negative values mean no
    // countdown.
    setCountdown(std::max(0.0f, timeLeft));
    announceCountdown(timeLeft);
    // The last kart is looked up afresh each frame, so whoever is last when the time runs out
    // goes, not whoever was last when the round began.
    if (elapsed > length && !isNetworkClient() && lastPlace != nullptr && lastPlace->raceData != nullptr)
        postEliminateKart(lastIndex, uint32_t(std::max(0, lastPlace->raceData->racePosition)));
}

void RaceSystemElimination::postEliminateKart(uint32_t kartIndex, uint32_t racePosition)
{
    network::NetEliminateKartMessage message;
    network::netInitMessage(&message, *network::netMessageLayout(kEliminateKart));
    message.kartIndex = kartIndex;
    // The limited position is also what the local path applies, so both paths give the same
    // result.
    message.racePosition = std::min(racePosition, kNoPlayer);
    if (!sendToEveryMachine(message.header))
        applyEliminateKart(kartIndex, message.racePosition);
}

// Clients arrive here for the host's decision, and the sending machine for its own when the
// dispatcher delivers it.
void RaceSystemElimination::onNetEliminateKart(const network::NetGameMessage& message, int32_t fromPeer)
{
    if (message.id != kEliminateKart || !network::netRaceRuleMessageValid(message) || !acceptsFrom(fromPeer))
        return;
    const network::NetEliminateKartMessage& eliminate = reinterpret_cast<const network::NetEliminateKartMessage&>(message);
    applyEliminateKart(eliminate.kartIndex, eliminate.racePosition);
}

// Takes one kart out and starts the next round, on every machine. A kart that is already out
// returns early, so a repeated message can't advance the round twice.
void RaceSystemElimination::applyEliminateKart(uint32_t kartIndex, uint32_t racePosition)
{
    Player* player = getPlayerOfKartIndex(kartIndex);
    Kart* kart = player != nullptr ? player->getKart() : nullptr;
    if (kart == nullptr || player->raceData == nullptr || player->raceData->eliminated != 0)
        return;
    playCue(*player, kCueEliminated);
    KartEliminatedMessage eliminated{};
    eliminated.kart = kart;
    // The position fixed by the deciding machine, not a new reading, so listeners on all machines
    // get the same one.
    eliminated.racePosition = racePosition;
    sendGameMessage(&eliminated.header, "KARTELIMINATED", sizeof(eliminated));
    // The eliminated mark is what the rounds count, so it is set whether or not the karts are slowed.
    player->raceData->eliminated = 1;
    if (raceModeBool(values.drsEnabled))
        showEliminatedLook(*player, *kart);
    // Set along with the eliminated mark and taken back in reset().
    kart->trackProgress.finished = 1;
    switchOffDamage(*kart);
    if (kart->carriedHat.carrying != 0)
        kart->carriedHat.reset();
    // The number of karts out before this one, so the first out gets 0 and a higher number means a
    // better result. placeRemainingDrivers() continues the same count.
    player->raceData->raceDataCount = int32_t(eliminatedCount);
    player->raceData->finishTime = getRaceTime();
    if (kart->locallyDriven) {
        // Emptied before the Bounce is forced on the kart, so what it carried does not remain in
        // play. Only the machine driving the kart does this.
        kart->powerupHolder.reset();
        RaceManagerSystem* race = getRace();
        RaceGameSubsystem* rules = race != nullptr ? race->getLinks().powerup : nullptr;
        if (rules != nullptr && rules->getType() == &RaceSystemPowerup::typeInfo)
            if (PowerupSystem* powerups = static_cast<RaceSystemPowerup*>(rules)->getPowerupSystem())
                powerups->forcePowerupOfType(*kart, kPowerupBounce, true);
    }
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot) {
        const Player* local = getPlayerAt(slot);
        if (local == nullptr || !isLocalHuman(*local))
            continue;
        if (local == player)
            showMessage(*local, kMessageYouAreEliminated, nullptr, 0);
        else
            showMessage(*local, kMessageOtherEliminated, player->getDisplayName(), 0);
    }
    // Needed for the trace line only; equals the player count if the player is not found.
    uint32_t slot = 0;
    while (slot < getPlayerCount() && getPlayerAt(slot) != player)
        ++slot;
    qevo::qeTraceChannel("RACE", "Elimination: round %u eliminates slot %u (kart %u, position %u)\n", eliminatedCount, slot,
                         kartIndex, racePosition);
    // Must come before the count goes up, because the length wanted is that of the round just
    // ended. A round that began at 70 and lasted 30 puts the next start at 100, even if this runs
    // at 100.4.
    roundStart += roundLength(eliminatedCount);
    ++eliminatedCount;
    // With one kart left there is no further round to announce: of 4 players, the third
    // elimination gives 3 + 1 = 4 and sends nothing.
    if (eliminatedCount + 1 != getPlayerCount())
        sendEliminationStarted();
}

// ---------------------------------------------------------------- final placing

// Every driver still racing is placed: the computer drivers by race position, ranked and timed
// as though the rounds had gone on (the leader outlasting the rest), the humans still in as the
// survivors; the eliminated keep the place and time of their round.
void RaceSystemElimination::placeRemainingDrivers()
{
    RaceManagerSystem* race = getRace();
    // A client fills in the same local results but sends none; the host and offline games report
    // them.
    const bool client = isNetworkClient();
    const float now = getRaceTime();
    Player* computers[kKarts];
    uint32_t computerCount = 0;
    Player* survivors[kKarts];
    uint32_t survivorCount = 0;
    for (uint32_t slot = 0; slot < getPlayerCount(); ++slot) {
        Player* player = getPlayerAt(slot);
        PlayerRaceData* data = player != nullptr ? player->raceData : nullptr;
        // Players already finished are passed over, which lets this be called frame after frame.
        if (data == nullptr || data->finished != 0)
            continue;
        if (data->eliminated != 0) {
            data->finishTimeValid = 1; // going out in a round is this mode's finish
            // The time is sent relative to now: out at 100 with the race at 130 gives -30.
            if (!client && race != nullptr)
                race->sendPlayerFinished(*player, *data, false, data->finishTime - race->raceTime);
        } else if (isComputerPlayer(*player)) {
            if (computerCount == kKarts - 1) {
                qevo::qeTrace("Elimination: more than 11 computer drivers to place (12)\n");
                continue;
            }
            // Sorted by race position; equal positions keep the player-list order.
            uint32_t at = computerCount;
            while (at > 0 && computers[at - 1]->raceData->racePosition > data->racePosition) {
                computers[at] = computers[at - 1];
                --at;
            }
            computers[at] = player;
            ++computerCount;
            data->eliminated = 1;
            // Skips the finished mark below. The mark is set only in the second loop, after the
            // place and time are known; the survivors wait for the third loop in the same way.
            continue;
        } else {
            survivors[survivorCount++] = player;
            continue;
        }
        data->finished = 1;
    }
    float finishTime = now;
    // Walks from the worst computer driver to the best, since the worst would have gone out next.
    // With 3 out and 4 computers left, the last one gets place 3 and the leading one place 6.
    for (uint32_t i = computerCount; i-- > 0;) {
        Player* player = computers[i];
        PlayerRaceData& data = *player->raceData;
        const uint32_t position = eliminatedCount + (computerCount - 1 - i);
        // Each driver outlasts the one before by a round. From 200 with rounds of 30, three
        // drivers get 230, 260 and 290. The last possible place has no round of its own, so it
        // shares the time before it.
        if (position < kKarts - 1)
            finishTime += roundLength(position);
        data.raceDataCount = int32_t(position);
        data.finishTime = finishTime;
        // Positive here, because these finish times lie ahead of the current race time.
        if (!client && race != nullptr)
            race->sendPlayerFinished(*player, data, false, finishTime - race->raceTime);
        data.finished = 1;
    }
    for (uint32_t i = 0; i < survivorCount; ++i) {
        PlayerRaceData& data = *survivors[i]->raceData;
        // Places a surviving human above every computer driver, whose places end one below this.
        data.raceDataCount = int32_t(eliminatedCount + computerCount);
        data.finishTime = now;
        // Survivors are finished through the race manager's own call, while the drivers above only
        // have their results sent.
        if (!client && race != nullptr)
            race->finishPlayer(*survivors[i]);
        data.finished = 1;
    }
}

// Records of another type or without a kart are dropped here, so the handler below can take a
// reference.
void RaceSystemElimination::onPowerupUsedMessage(const GameMessageHeader* record)
{
    const PowerupUsedMessage* used = messageAs<PowerupUsedMessage>(record);
    if (used != nullptr && used->kart != nullptr)
        onPowerupUsedBy(*used->kart);
}

// Starts the wait for the next Bounce, which handleEliminatedKarts() counts down. Karts still
// racing are ignored, so using a power-up before going out sets no timer.
void RaceSystemElimination::onPowerupUsedBy(const Kart& kart)
{
    const Player* player = getPlayerOfKart(kart);
    const uint32_t index = kartIndexOf(kart);
    if (player != nullptr && player->raceData != nullptr && player->raceData->eliminated != 0 && index < kKarts)
        respawnTimers[index] = getPowerupRespawnTime();
}

} // namespace game
