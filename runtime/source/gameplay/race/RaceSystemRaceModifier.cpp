// The race modifiers carried out during a race.
#include "gameplay/race/RaceSystemRaceModifier.h"

#include "ai/AIDriver.h"
#include "ai/AISystems.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSeed.h"
#include "gameplay/race/RaceSetupManager.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "track_data/TrackVolume.h"

#include <strings.h>

namespace game {

// Race-flow messages arm and clear the timers and the rain, and update() acts on them. activate()
// subscribes the handlers and sets the mirror, so it has to run before a start message can reach
// onRaceStart(); deactivate() and the end of a race both go through reset(). Which modifiers are
// on is not cached: isModifierSet() reads the flags afresh at each step, so they must still hold
// the race's choice when its effects are undone. Karts, computer drivers and the environment are
// looked up the same way, and a null result means that step does nothing.
const qevo::QeObjectTypeInfo RaceSystemRaceModifier::typeInfo("RaceSystemRaceModifier", "RaceSystemRaceModifier", &RaceGameSubsystem::typeInfo);
const GameSubsystemPools RaceSystemRaceModifier::pools = {nullptr, 0};

namespace {

constexpr const char* kResultsClosed = "ResultsClosed";

// "WETWEATHERSTART" and "WETWEATHEREND": one zero word.
struct WetWeatherMessage {
    GameMessageHeader header;
    uint32_t zero;
};

void sendWetWeather(const char* name)
{
    WetWeatherMessage message = {};
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->send(&message.header, name, sizeof(message));
}

float readValue(const char* name, float fallback)
{
    // A value that is absent or has no payload gives the fallback, so callers pick one that leaves
    // the game unchanged, such as 1 for a multiplier.
    const GameValue* value = getGameValue(name);
    return value != nullptr && value->getPayload() != nullptr ? value->asFloat() : fallback;
}

} // namespace

const qevo::QeObjectTypeInfo* RaceSystemRaceModifier::getType() const
{
    return &typeInfo;
}

uint32_t RaceSystemRaceModifier::raceModifierIndex(const char* name)
{
    // A null name ends the loop before the first comparison. The result is then kModifierCount, an
    // index that isModifierSet() answers with false.
    for (uint32_t i = 0; name != nullptr && i < kModifierCount; ++i)
        if (strcasecmp(name, raceModifierName(i)) == 0)
            return i;
    return kModifierCount;
}

RaceSystemRaceModifier::RaceSystemRaceModifier()
{
    // A fixed seed gives the generator a defined state until initialise() or seedRandom() replaces
    // it.
    random.seed(kGeneratorSeed);
    // The slots pair by index with the names in activate(), so both lists must change together.
    // Slots 2 and 4, restart and quit, share one handler because both end the race.
    subscriptions[0].bind<RaceSystemRaceModifier, &RaceSystemRaceModifier::onStartMessage>(this);
    subscriptions[1].bind<RaceSystemRaceModifier, &RaceSystemRaceModifier::onEnterMessage>(this);
    subscriptions[2].bind<RaceSystemRaceModifier, &RaceSystemRaceModifier::onEndedMessage>(this);
    subscriptions[3].bind<RaceSystemRaceModifier, &RaceSystemRaceModifier::onFinishedMessage>(this);
    subscriptions[4].bind<RaceSystemRaceModifier, &RaceSystemRaceModifier::onEndedMessage>(this);
}

RaceSystemRaceModifier::~RaceSystemRaceModifier()
{
    cancelSubscriptions();
}

qevo::QEerrno RaceSystemRaceModifier::initialise()
{
    random.seed(uint32_t(qevo::qeTimeMilliseconds()));
    return qevo::QE_OK;
}

void RaceSystemRaceModifier::seedRandom(uint32_t seed)
{
    seedRaceGenerator(random, seed);
}

void RaceSystemRaceModifier::onGameValuesChanged()
{
    values.punchDrunkCooldown = readValue("race_modifiers.punch_drunk.cooldown_timer", 0.0f);
    values.aiMaxSpeedMultiplier = readValue("race_modifiers.punch_drunk.ai_max_speed_multiplier", 1.0f);
    values.rushHourInitialTimer = readValue("race_modifiers.rush_hour.initial_timer", 0.0f);
    values.rushHourMinTime = readValue("race_modifiers.rush_hour.min_rand_time", 0.0f);
    values.rushHourMaxTime = readValue("race_modifiers.rush_hour.max_rand_time", 0.0f);
}

const uint8_t* RaceSystemRaceModifier::modifierFlags() const
{
    // The override wins over the race, and a system with neither an override nor an owner gets
    // null, which isModifierSet() reads as no modifier set.
    if (flagsOverride != nullptr)
        return flagsOverride;
    RaceManagerSystem* race = raceOverride != nullptr ? raceOverride : owner != nullptr ? owner->getRaceManager() : nullptr;
    return race != nullptr ? race->getSetupManager().active.modifiers : nullptr;
}

bool RaceSystemRaceModifier::isModifierSet(uint32_t modifier) const
{
    const uint8_t* flags = modifierFlags();
    return flags != nullptr && modifier < kModifierCount && flags[modifier] != 0;
}

KartModule* RaceSystemRaceModifier::getKartModule() const
{
    // A module that was set wins; otherwise the owner is asked on each call and the answer is not
    // stored, so no stale pointer is kept here.
    if (kartModule != nullptr || owner == nullptr)
        return kartModule;
    return owner->findSystem<KartModule>();
}

EnvironmentSubSystem* RaceSystemRaceModifier::getEnvironment() const
{
    if (environment != nullptr || owner == nullptr)
        return environment;
    return static_cast<EnvironmentSubSystem*>(owner->findSystem(&EnvironmentSubSystem::typeInfo));
}

AIManagerSystem* RaceSystemRaceModifier::getAIManager() const
{
    if (aiManager != nullptr || owner == nullptr)
        return aiManager;
    return owner->findSystem<AIManagerSystem>();
}

Kart* RaceSystemRaceModifier::kartAt(uint32_t slot) const
{
    KartModule* module = getKartModule();
    return module != nullptr ? module->getKart(slot) : nullptr;
}

void RaceSystemRaceModifier::activate()
{
    // Cancelling first lets activate() be called twice in a row without leaving two sets of
    // subscriptions.
    cancelSubscriptions();
    if (GameMessageBus* bus = GameMessageBus::get()) {
        const char* const names[kSubscriptions] = {"RACE_FLOW_START", "RACE_FLOW_ENTER", "RACE_FLOW_RESTART",
                                                   "RACE_FLOW_FINISHED", "RACE_FLOW_QUIT"};
        for (uint32_t i = 0; i < kSubscriptions; ++i)
            bus->subscribe(names[i], &subscriptions[i]);
    }
    EnvironmentSubSystem* world = getEnvironment();
    // Only a successful registration is remembered, so cancelSubscriptions() removes the callback
    // just when there is one, and a failed attempt is tried again at the next activation.
    if (world != nullptr && world->getUISystem() != nullptr && resultsCallback == 0)
        resultsCallback = world->getUISystem()->addFlowCallback(kResultsClosed, &onResultsClosed, this) == qevo::QE_OK ? 1 : 0;
    // The flag is passed on both ways, so a world still mirrored from before is turned back when
    // the modifier is off.
    if (world != nullptr)
        world->setMirrorMode(isModifierSet(eModifierMirrorMode));
}

void RaceSystemRaceModifier::deactivate()
{
    EnvironmentSubSystem* world = getEnvironment();
    if (world != nullptr && isModifierSet(eModifierMirrorMode))
        world->setMirrorMode(false);
    // The handlers go first, so no race message can arm a timer again after the reset below.
    cancelSubscriptions();
    reset();
    if (isModifierSet(eModifierMonsoon))
        endMonsoon();
}

void RaceSystemRaceModifier::cancelSubscriptions()
{
    for (MessageSubscription& subscription : subscriptions)
        subscription.cancel();
    if (resultsCallback != 0) {
        EnvironmentSubSystem* world = getEnvironment();
        if (world != nullptr && world->getUISystem() != nullptr)
            world->getUISystem()->removeFlowCallback(kResultsClosed, &onResultsClosed, this);
        resultsCallback = 0;
    }
}

// The flow callback takes a plain function, so the object travels as the pointer given in
// activate(). Removal must pass the same name, function and pointer.
void RaceSystemRaceModifier::onResultsClosed(void* self)
{
    static_cast<RaceSystemRaceModifier*>(self)->onRaceEnded();
}

// Punch Drunk needs no arming: reset() leaves its timer at 0, so the next update already looks for
// a leader.
void RaceSystemRaceModifier::onRaceStart()
{
    if (isModifierSet(eModifierRushHour))
        rushHourTimer = values.rushHourInitialTimer;
    if (isModifierSet(eModifierMonsoon))
        beginMonsoon();
}

void RaceSystemRaceModifier::onRaceEnded()
{
    reset();
    if (isModifierSet(eModifierMonsoon))
        endMonsoon();
}

void RaceSystemRaceModifier::beginMonsoon()
{
    // A second start message while it rains is ignored, which keeps the start count at one for
    // each monsoon. endMonsoon() has to clear the flag, or a restarted race would stay dry.
    if (monsoonActive != 0)
        return;
    if (EnvironmentSubSystem* world = getEnvironment())
        world->beginWetWeather();
    sendWetWeather("WETWEATHERSTART");
    monsoonActive = 1;
    ++monsoonStarts;
}

void RaceSystemRaceModifier::endMonsoon()
{
    if (EnvironmentSubSystem* world = getEnvironment())
        world->endWetWeather();
    sendWetWeather("WETWEATHEREND");
    monsoonActive = 0;
}

void RaceSystemRaceModifier::reset()
{
    punchDrunkTimer = 0.0f;
    punchDrunkTarget = nullptr;
    // The timer may be counted down at rest without ever reaching zero: near 1e38 neighbouring
    // floats lie about 1e31 apart, so subtracting a frame time leaves the value as it was.
    rushHourTimer = kNever;
    if (!isModifierSet(eModifierPunchDrunk))
        return;
    // The sweep covers all slots, not just the last target, and also puts a computer driver's
    // speed multiplier back to 1.
    for (uint32_t slot = 0; slot < kKarts; ++slot)
        if (Kart* kart = kartAt(slot))
            setPunchDrunk(*kart, false);
}

qevo::QEerrno RaceSystemRaceModifier::update(float dt)
{
    if (isModifierSet(eModifierPunchDrunk))
        updatePunchDrunk(dt);
    if (isModifierSet(eModifierRushHour))
        updateRushHour(dt);
    // The flag alone is not enough: karts are rained on only between a start message and the end
    // of the race.
    if (isModifierSet(eModifierMonsoon) && monsoonActive != 0)
        updateMonsoon();
    return qevo::QE_OK;
}

// A person's steering is reversed; a computer driver is slowed (or sped up) by the multiplier
// once, while it is the target. Karts driven elsewhere get no flag here.
void RaceSystemRaceModifier::setPunchDrunk(Kart& kart, bool on) const
{
    const Player* player = kart.getPlayer();
    if (player == nullptr)
        return;
    if (player->getKind() == Player::eTypeProfile) {
        kart.input.punchDrunk = on ? 1 : 0;
        return;
    }
    if (player->getKind() != Player::eTypeAI)
        return;
    AIManagerSystem* ai = getAIManager();
    AIDriver* driver = ai != nullptr ? ai->getDriver(player->assignedKartIndex) : nullptr;
    if (driver == nullptr)
        return;
    driver->punchDrunk = on ? 1 : 0;
    // The multiplier is assigned, not multiplied in, so repeated calls do not add up and switching
    // off restores exactly 1.
    driver->speedMultiplier = on ? values.aiMaxSpeedMultiplier : 1.0f;
}

// Hands the effect to the kart at position 0 once the cooldown has run out. With a cooldown of 5
// s, a target still leading after 5 s is passed over and keeps the effect while the timer runs on
// below zero; the first update that finds another kart in front switches at once and sets 5 s
// again.
void RaceSystemRaceModifier::updatePunchDrunk(float dt)
{
    punchDrunkTimer -= dt;
    if (punchDrunkTimer > 0.0f)
        return;
    for (uint32_t slot = 0; slot < kKarts; ++slot) {
        Kart* kart = kartAt(slot);
        if (kart == nullptr || kart == punchDrunkTarget || kart->positionTracker.position != 0)
            continue;
        if (punchDrunkTarget != nullptr)
            setPunchDrunk(*punchDrunkTarget, false);
        setPunchDrunk(*kart, true);
        punchDrunkTarget = kart;
        punchDrunkTimer = values.punchDrunkCooldown;
        ++punchDrunkTargets;
        return;
    }
}

void RaceSystemRaceModifier::updateRushHour(float dt)
{
    rushHourTimer -= dt;
    if (rushHourTimer > 0.0f)
        return;
    // Candidates are gathered anew for each honk, since only karts driven on this machine may be
    // chosen and that set can change during a race.
    Kart* candidates[kKarts];
    int32_t count = 0;
    for (uint32_t slot = 0; slot < kKarts; ++slot)
        if (Kart* kart = kartAt(slot); kart != nullptr && kart->locallyDriven)
            candidates[count++] = kart;
    // With no candidate there is nothing to draw from, but the timer is still set below, so the
    // next try waits a full interval and not one frame.
    if (count > 0) {
        Kart* kart = candidates[random.rangeInt(0, count)];
        kart->honkHorn();
        ++honks;
    }
    // The range is drawn first and then stretched: with 4 to 8 s and three lobby members the
    // factor is 3, giving 12 to 24 s.
    rushHourTimer = random.rangeFloat(values.rushHourMinTime, values.rushHourMaxTime) * rushHourIntervalFactor();
}

// Every machine of an online race runs its own Rush Hour: the interval grows with the other
// members of the lobby, so the race as a whole hears about as many horns as one offline.
float RaceSystemRaceModifier::rushHourIntervalFactor() const
{
    const network::NetworkSystemModule* net = network::NetworkSystemModule::getInstance();
    const network::LobbySession* session = net != nullptr ? net->getLobbySession() : nullptr;
    if (session == nullptr)
        return 1.0f;
    const uint32_t members = session->getMemberCount();
    // The count is unsigned, so 0 - 1 would wrap to over four billion; an empty lobby therefore
    // counts as one member and gives a factor of 1.
    return 1.0f + float(members > 0 ? members - 1 : 0);
}

void RaceSystemRaceModifier::updateMonsoon()
{
    for (uint32_t slot = 0; slot < kKarts; ++slot) {
        Kart* kart = kartAt(slot);
        if (kart == nullptr)
            continue;
        const TrackVolume* volume = kart->trackProgress.getVolumeA();
        const Player* player = kart->getPlayer();
        // A kart in no volume counts as standing in the open.
        const bool covered = volume != nullptr && volume->isUnderCover();
        const bool finished = player != nullptr && player->raceData != nullptr && player->raceData->finished != 0;
        // The flag is rewritten on each pass, so leaving a tunnel brings the rain back in the next
        // update. A finished kart stays dry even in the open; such a frame is added to neither
        // counter, while a finished kart under cover still counts as covered.
        kart->locomotion.rainedOn = covered || finished ? 0 : 1;
        monsoonRainedFrames += kart->locomotion.rainedOn;
        monsoonCoveredFrames += covered ? 1 : 0;
    }
}

} // namespace game
