// The slipstream test and its warm-up and cool-down.
#include "gameplay/race/RaceSystemSlipstream.h"

#include "base/core/QeObjectTypeInfo.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"

#include <cmath>

namespace game {

// Each update takes a snapshot of the karts, tests each pair for a follower inside the cone behind
// a leader, and switches a kart's slipstream only after a warm-up or cool-down. testLeaders()
// fills two bit masks per follower, and settleKart() compares them with the previous ones to drive
// the timer and the SLIPSTREAMING message. The records carry this from frame to frame, so the old
// masks must be saved before the new test. A start or restart message holds everything off for the
// initial disabled time.
const qevo::QeObjectTypeInfo RaceSystemSlipstream::typeInfo("RaceSystemSlipstream", "RaceSystemSlipstream", &RaceGameSubsystem::typeInfo);
const GameSubsystemPools RaceSystemSlipstream::pools = {nullptr, 0};

namespace {

constexpr float kPi = 3.14159265f;

float readValue(const char* name)
{
    // A missing value reads as 0, which for the warm-up and cool-down times means switching at
    // once.
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

// A zero vector gives NaN components, which fail every comparison of the test.
qevo::QeVector4 normalise(const qevo::QeVector4& v)
{
    return qevo::qeVec4Scale(v, 1.0f / qevo::qeVec3Length(v));
}

} // namespace

const qevo::QeObjectTypeInfo* RaceSystemSlipstream::getType() const
{
    return &typeInfo;
}

RaceSystemSlipstream::RaceSystemSlipstream()
{
    // The slots pair by index with the names in activate(): start, restart, quit, finished. The
    // last two share one handler.
    subscriptions[0].bind<RaceSystemSlipstream, &RaceSystemSlipstream::onStartMessage>(this);
    subscriptions[1].bind<RaceSystemSlipstream, &RaceSystemSlipstream::onRestartMessage>(this);
    subscriptions[2].bind<RaceSystemSlipstream, &RaceSystemSlipstream::onRaceFlow>(this);
    subscriptions[3].bind<RaceSystemSlipstream, &RaceSystemSlipstream::onRaceFlow>(this);
}

RaceSystemSlipstream::~RaceSystemSlipstream()
{
    cancelSubscriptions();
}

qevo::QEerrno RaceSystemSlipstream::initialise()
{
    clearRecords();
    return qevo::QE_OK;
}

void RaceSystemSlipstream::onGameValuesChanged()
{
    values.initialDisabledTime = readValue("slipstream.initialDisabledTime");
    values.zoneRadius = readValue("slipstream.zoneRadius");
    values.zoneAngle = readValue("slipstream.zoneAngle");
    values.minimumVelocity = readValue("slipstream.minumumVelocity");
    values.coneOriginOffset = readValue("slipstream.coneOriginOffset");
    values.warmUpTime = readValue("slipstream.warmUpTime");
    values.coolDownTime = readValue("slipstream.coolDownTime");
}

void RaceSystemSlipstream::activate()
{
    // Drops earlier subscriptions, so a repeated activation does not subscribe the handlers twice.
    cancelSubscriptions();
    if (GameMessageBus* bus = GameMessageBus::get()) {
        const char* const names[kSubscriptions] = {"RACE_FLOW_START", "RACE_FLOW_RESTART", "RACE_FLOW_QUIT",
                                                   "RACE_FLOW_FINISHED"};
        for (uint32_t i = 0; i < kSubscriptions; ++i)
            bus->subscribe(names[i], &subscriptions[i]);
    }
}

void RaceSystemSlipstream::deactivate()
{
    cancelSubscriptions();
}

void RaceSystemSlipstream::cancelSubscriptions()
{
    for (MessageSubscription& subscription : subscriptions)
        subscription.cancel();
}

void RaceSystemSlipstream::onRaceStart()
{
    disabledTimer = values.initialDisabledTime;
}

// The records start over, so a kart still slipstreaming would never be switched off.
void RaceSystemSlipstream::onRaceRestart()
{
    disabledTimer = values.initialDisabledTime;
    // The kart's own flag is asked, not the record's state, because the state already changes when
    // a warm-up or cool-down begins while the kart follows only at its end.
    for (Kart* kart : testedKarts)
        if (kart != nullptr && kart->inSlipstream != 0)
            kart->setSlipstreaming(false);
    clearRecords();
}

void RaceSystemSlipstream::clearRecords()
{
    for (KartRecord& record : records)
        record = KartRecord();
}

KartModule* RaceSystemSlipstream::getKartModule() const
{
    if (kartModule != nullptr || owner == nullptr)
        return kartModule;
    return owner->findSystem<KartModule>();
}

RaceSystemSlipstream::Sample RaceSystemSlipstream::sampleKart(Kart* kart)
{
    Sample sample;
    if (kart == nullptr)
        return sample;
    qevo::QeMatrix4 body;
    kart->getBodyTransform(&body);
    sample.kart = kart;
    sample.position = body.row[3];
    sample.forward = body.row[2];
    // Karts driven elsewhere take their speed from the length of the physics velocity, which
    // cannot be negative.
    sample.speed = kart->locallyDriven ? kart->getSpeed() : qevo::qeVec3Length(kart->physics.linearVelocity);
    return sample;
}

qevo::QEerrno RaceSystemSlipstream::update(float dt)
{
    // While this timer runs the method returns before updateSamples(), which has the same check
    // for direct callers, so a frame is never counted twice. The frame that brings it to zero is
    // still skipped.
    if (disabledTimer > 0.0f) {
        disabledTimer -= dt;
        return qevo::QE_OK;
    }
    KartModule* module = getKartModule();
    if (module == nullptr)
        return qevo::QE_OK;
    // All karts are sampled before the first is tested, so switching one kart cannot alter what
    // the others are measured against.
    Sample samples[kKarts];
    for (uint32_t slot = 0; slot < kKarts; ++slot)
        samples[slot] = sampleKart(module->getKart(slot));
    updateSamples(samples, dt);
    return qevo::QE_OK;
}

void RaceSystemSlipstream::updateSamples(const Sample samples[kKarts], float dt)
{
    if (disabledTimer > 0.0f) {
        disabledTimer -= dt;
        return;
    }
    bool any = false;
    for (uint32_t slot = 0; slot < kKarts; ++slot) {
        // Kept for onRaceRestart(), which has no samples of its own. Empty slots are stored as
        // null, so a kart that has gone is forgotten here.
        testedKarts[slot] = samples[slot].kart;
        any = any || samples[slot].kart != nullptr;
    }
    if (!any)
        return;
    // zoneAngle is the full opening in degrees: 60 gives a half angle of 30 and a cosine of about
    // 0.866.
    const float cosHalf = std::cos(values.zoneAngle * kPi / 180.0f * 0.5f);
    for (KartRecord& record : records) {
        record.previousZoneMask = record.zoneMask;
        record.previousSlipstreamMask = record.slipstreamMask;
        record.zoneMask = 0;
        record.slipstreamMask = 0;
    }
    for (uint32_t follower = 0; follower < kKarts; ++follower) {
        if (samples[follower].kart == nullptr)
            continue;
        testLeaders(samples, follower, cosHalf, values, records[follower]);
        settleKart(follower, samples[follower], dt);
    }
}

void RaceSystemSlipstream::testLeaders(const Sample samples[kKarts], uint32_t follower, float cosHalf,
                                       const Values& values, KartRecord& record)
{
    const Sample& d = samples[follower];
    for (uint32_t leader = 0; leader < kKarts; ++leader) {
        const Sample& i = samples[leader];
        if (leader == follower || i.kart == nullptr)
            continue;
        const qevo::QeVector4 between = qevo::qeVec4Subtract(i.position, d.position);
        // The comparisons are written negated so that a NaN rejects the leader; the plain opposite
        // would let it through.
        if (!(qevo::qeVec3Length(between) <= values.zoneRadius))
            continue;
        // A positive offset puts the apex ahead of the leader, which widens the cone at its tail.
        // With an offset of 2 and an angle of 60, a follower 8 behind and 5 to the side gives 10 /
        // 11.18 = 0.894 and passes; from the leader's own position it would be 8 / 9.43 = 0.848
        // and fail.
        const qevo::QeVector4 apex = qevo::qeVec4Add(i.position, qevo::qeVec4Scale(i.forward, values.coneOriginOffset));
        if (!(qevo::qeVec3Dot(normalise(qevo::qeVec4Subtract(apex, d.position)), i.forward) >= cosHalf))
            continue;
        // With the apex ahead, a kart between leader and apex could pass the cone test, so the
        // follower must also not be in front of the leader.
        if (!(qevo::qeVec3Dot(normalise(between), i.forward) >= 0.0f))
            continue;
        // Excludes karts driving towards the leader's rear end from the wrong direction, that is,
        // headings 90 degrees or more apart.
        if (!(qevo::qeVec3Dot(d.forward, i.forward) > 0.0f))
            continue;
        // Speed decides only the slipstream bit, so that mask is always a subset of the zone mask.
        // Leader 3 sets bit 3, the value 8, in each.
        if (d.speed >= values.minimumVelocity && i.speed >= values.minimumVelocity)
            record.slipstreamMask |= 1u << leader;
        record.zoneMask |= 1u << leader;
    }
}

void RaceSystemSlipstream::switchKart(uint32_t slot, const Sample& sample, bool on)
{
    sample.kart->setSlipstreaming(on);
    switchOns[slot] += on ? 1 : 0;
}

void RaceSystemSlipstream::settleKart(uint32_t slot, const Sample& sample, float dt)
{
    KartRecord& record = records[slot];
    const uint32_t newState = record.slipstreamMask != 0 ? 1 : 0;
    // The masks can change while the state does not: moving from leader 1 to leader 2 turns 2 into
    // 4, which is announced but restarts no timer.
    bool changed = record.zoneMask != record.previousZoneMask || record.slipstreamMask != record.previousSlipstreamMask;
    if (newState != record.state) {
        changed = true;
        record.state = newState;
        // A change of state always starts a full new time. A kart that loses its leader during
        // warm-up runs a whole cool-down, and one that finds a leader during cool-down keeps its
        // slipstream while the warm-up runs.
        record.timer = newState != 0 ? values.warmUpTime : values.coolDownTime;
        // With no warm-up or cool-down the kart switches at once (else its state would change
        // with the kart never told).
        if (record.timer <= 0.0f) {
            record.timer = 0.0f;
            switchKart(slot, sample, newState != 0);
            announce(sample, record, true);
            return;
        }
    }
    if (record.timer > 0.0f) {
        // The frame that starts the timer is already taken off it.
        record.timer -= dt;
        if (record.timer <= 0.0f) {
            record.timer = 0.0f;
            switchKart(slot, sample, record.state != 0);
            announce(sample, record, true);
        } else if (changed) {
            announce(sample, record, false);
        }
    } else if (changed) {
        // With no timer running, a new set of leaders is reported as settled; an unchanged one
        // sends nothing.
        announce(sample, record, true);
    }
}

void RaceSystemSlipstream::announce(const Sample& sample, const KartRecord& record, bool settled)
{
    SlipstreamingMessage message = {};
    message.inRange = record.zoneMask;
    message.active = record.slipstreamMask;
    message.timerRanOut = settled ? 1 : 0;
    // Read from the kart itself, so settleKart() must call switchKart() before announcing, or the
    // message would carry the old state.
    message.kartState = sample.kart->inSlipstream;
    message.kart = sample.kart;
    ++announcements;
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->send(&message.header, "SLIPSTREAMING", sizeof(message));
}

} // namespace game
