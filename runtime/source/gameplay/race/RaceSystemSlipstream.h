// Slipstream: each frame every kart close behind another, inside the cone that opens backwards
// from the leading kart, facing the same way and with both karts fast enough, is in the
// slipstream state; after a warm-up in that state the kart is switched into slipstreaming, and
// a cool-down after it leaves the state it is switched out. Every change is announced as
// "SLIPSTREAMING". No kart is tested for a while after each start and restart. Update thread only.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceGameSubsystem.h"

#include <cstdint>

namespace game {

class Kart;
class KartModule;

class RaceSystemSlipstream : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemSlips", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kKarts = 12;

    // What the test reads of one kart slot this frame.
    struct Sample {
        Kart* kart = nullptr; // null: the slot takes no part
        qevo::QeVector4 position = {};
        qevo::QeVector4 forward = {}; // the body's z axis
        float speed = 0.0f;
    };
    // One slot's slipstream record.
    struct KartRecord {
        uint32_t state = 0; // 1 while the kart meets the test
        uint32_t slipstreamMask = 0;
        uint32_t zoneMask = 0;
        uint32_t previousZoneMask = 0;
        uint32_t previousSlipstreamMask = 0;
        float timer = 0.0f; // warm-up or cool-down left; 0 idle
    };
    struct Values {
        float initialDisabledTime = 0.0f;
        float zoneRadius = 0.0f;
        float zoneAngle = 0.0f; // degrees, the cone's full opening
        float minimumVelocity = 0.0f;
        float coneOriginOffset = 0.0f; // along the leader's forward axis; negative is behind it
        float warmUpTime = 0.0f;
        float coolDownTime = 0.0f;
    };

    RaceSystemSlipstream();
    ~RaceSystemSlipstream() override; // cancels the subscriptions of an active system
    qevo::QEerrno initialise() override; // clears the kart records
    void onGameValuesChanged() override;
    // The disabled time, else the test over the kart module's karts. 0.
    qevo::QEerrno update(float dt) override;
    void activate() override;
    void deactivate() override;

    // One frame over the slots' samples: the disabled time, else the test.
    void updateSamples(const Sample samples[kKarts], float dt);
    // The slot's kart as the test sees it: its body transform and its speed (the received
    // velocity's length for a kart driven elsewhere).
    static Sample sampleKart(Kart* kart);

    // The race flow's messages, also called by the subscriptions. A restart also switches off
    // the karts still slipstreaming.
    void onRaceStart();
    void onRaceRestart();

    void setValues(const Values& newValues) { values = newValues; }
    const Values& getValues() const { return values; }
    const KartRecord& getRecord(uint32_t slot) const { return records[slot < kKarts ? slot : 0]; }
    float getDisabledTimer() const { return disabledTimer; }
    // "SLIPSTREAMING" messages sent since construction, for the race's figures.
    uint32_t getAnnouncementCount() const { return announcements; }
    // Times the slot's kart was switched into slipstreaming since construction.
    uint32_t getSwitchOnCount(uint32_t slot) const { return slot < kKarts ? switchOns[slot] : 0; }
    // The kart module whose karts are tested; the game module's when none is set. Not owned.
    void setKartModule(KartModule* module) { kartModule = module; }
    KartModule* getKartModule() const;

private:
    static constexpr uint32_t kSubscriptions = 4;
    static void testLeaders(const Sample samples[kKarts], uint32_t follower, float cosHalf, const Values& values,
                            KartRecord& record);
    void settleKart(uint32_t slot, const Sample& sample, float dt);
    void switchKart(uint32_t slot, const Sample& sample, bool on);
    void announce(const Sample& sample, const KartRecord& record, bool settled);
    void clearRecords();
    void cancelSubscriptions();
    void onStartMessage(const GameMessageHeader*) { onRaceStart(); }
    void onRestartMessage(const GameMessageHeader*) { onRaceRestart(); }
    void onRaceFlow(const GameMessageHeader*) {}

    Values values;
    KartRecord records[kKarts];
    float disabledTimer = 0.0f;
    uint32_t announcements = 0;
    uint32_t switchOns[kKarts] = {};
    Kart* testedKarts[kKarts] = {}; // the last frame's karts; not owned
    KartModule* kartModule = nullptr;
    MessageSubscription subscriptions[kSubscriptions];
};

} // namespace game
