// The race modifiers this system carries out while a race runs: Mirror Mode (the environment
// mirrors the world and human steering is reversed), Punch Drunk (the race leader is made punch
// drunk, the old target keeping it until its cooldown ends), Monsoon (wet weather from each
// start, every kart outside a covered volume rained on) and Rush Hour (a kart driven here honks
// at random intervals). The other modifier flags are read by the karts, the HUD and the
// computer drivers. Update thread only.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/race/RaceGameSubsystem.h"

#include <cstdint>

namespace game {

class AIManagerSystem;
class EnvironmentSubSystem;
class Kart;
class KartModule;
class RaceManagerSystem;

class RaceSystemRaceModifier : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemRaceM", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kKarts = 12;
    static constexpr uint32_t kModifierCount = 7;
    static constexpr float kNever = 9.9999997e37f; // the rush-hour timer at rest
    static constexpr uint32_t kGeneratorSeed = 305419896u;

    struct Values {
        float punchDrunkCooldown = 0.0f;     // s a target keeps the effect
        float aiMaxSpeedMultiplier = 1.0f;   // on a computer-driven target's top speed
        float rushHourInitialTimer = 0.0f;   // s before the first honk
        float rushHourMinTime = 0.0f;        // range of the following intervals, s
        float rushHourMaxTime = 0.0f;
    };

    // The index of a modifier's name ("Mirror Mode" ..., any case); 7 when none matches.
    static uint32_t raceModifierIndex(const char* name);

    RaceSystemRaceModifier();
    ~RaceSystemRaceModifier() override; // cancels the subscriptions and the flow callback
    // Seeds the generator from the clock (a race seed replaces it).
    qevo::QEerrno initialise() override;
    void onGameValuesChanged() override;
    // Punch Drunk, Rush Hour, then Monsoon, each while its flag is set. 0.
    qevo::QEerrno update(float dt) override;
    void activate() override;
    void deactivate() override;
    void seedRandom(uint32_t seed);

    // The race flow's messages and the results screen's close, also called by the subscriptions.
    void onRaceStart();
    void onRaceFinished() { reset(); }
    void onRaceEnded(); // restart, quit or the results closed
    // Punch-drunk timer and target cleared, rush-hour timer at rest, every kart's punch-drunk
    // flag cleared while Punch Drunk is set.
    void reset();

    bool isModifierSet(uint32_t modifier) const;
    // The modifier flags read; the active race setup's unless set (tests). Not owned.
    void setModifierFlags(const uint8_t* flags) { flagsOverride = flags; }
    void setValues(const Values& newValues) { values = newValues; }
    const Values& getValues() const { return values; }
    // The kart module, the environment, the computer drivers and the race; the game module's
    // unless set. Not owned.
    void setKartModule(KartModule* module) { kartModule = module; }
    void setAIManager(AIManagerSystem* manager) { aiManager = manager; }
    void setEnvironment(EnvironmentSubSystem* system) { environment = system; }
    void setRaceManager(RaceManagerSystem* manager) { raceOverride = manager; }

    Kart* getPunchDrunkTarget() const { return punchDrunkTarget; }
    float getPunchDrunkTimer() const { return punchDrunkTimer; }
    float getRushHourTimer() const { return rushHourTimer; }
    bool isMonsoonActive() const { return monsoonActive != 0; }
    // Honks sent since construction, for the race's figures.
    uint32_t getHonkCount() const { return honks; }
    uint32_t getPunchDrunkTargetCount() const { return punchDrunkTargets; }
    uint32_t getMonsoonStartCount() const { return monsoonStarts; }
    // Kart frames of an active monsoon rained on, and kept dry by a covered volume.
    uint32_t getMonsoonRainedFrames() const { return monsoonRainedFrames; }
    uint32_t getMonsoonCoveredFrames() const { return monsoonCoveredFrames; }

private:
    static constexpr uint32_t kSubscriptions = 5;
    const uint8_t* modifierFlags() const;
    Kart* kartAt(uint32_t slot) const;
    KartModule* getKartModule() const;
    EnvironmentSubSystem* getEnvironment() const;
    AIManagerSystem* getAIManager() const;
    void updatePunchDrunk(float dt);
    void updateRushHour(float dt);
    void updateMonsoon();
    void setPunchDrunk(Kart& kart, bool on) const;
    void beginMonsoon();
    void endMonsoon();
    float rushHourIntervalFactor() const;
    void cancelSubscriptions();
    void onStartMessage(const GameMessageHeader*) { onRaceStart(); }
    void onFinishedMessage(const GameMessageHeader*) { onRaceFinished(); }
    void onEndedMessage(const GameMessageHeader*) { onRaceEnded(); }
    void onEnterMessage(const GameMessageHeader*) {}
    static void onResultsClosed(void* self);

    Values values;
    const uint8_t* flagsOverride = nullptr;
    KartModule* kartModule = nullptr;
    EnvironmentSubSystem* environment = nullptr;
    AIManagerSystem* aiManager = nullptr;
    RaceManagerSystem* raceOverride = nullptr;
    Kart* punchDrunkTarget = nullptr; // not owned
    float punchDrunkTimer = 0.0f;
    float rushHourTimer = kNever;
    uint8_t monsoonActive = 0;
    uint8_t resultsCallback = 0;
    uint32_t honks = 0;
    uint32_t punchDrunkTargets = 0;
    uint32_t monsoonStarts = 0;
    uint32_t monsoonRainedFrames = 0;
    uint32_t monsoonCoveredFrames = 0;
    qevo::QeRandom random;
    MessageSubscription subscriptions[kSubscriptions];
};

} // namespace game
