// The starting lights, the safety-car banner and the screen fade.
#include "osd/elements/OsdElementsRace.h"

#include "gameplay/GameMessage.h"
#include "osd/OsdRaceView.h"
#include "osd/OsdTuning.h"

namespace game {

namespace {

// Steps three HUD elements whose records hold slide states, light times and an opacity for the HUD
// controls to read. Bus messages and the race view change the state, and update(dt) then moves the
// timers on. The slide states are shared work: the code here requests a slide in or out and reacts
// to shown and off, but never sets the sliding or shown states itself. The elements with
// subscriptions cancel them before subscribing in attach, and again in detach and on destruction,
// because the bus is handed the address of a member.
constexpr float kFramesPerSecond = 60.0f;
constexpr uint32_t kMessageGo = 0; // the on-screen message that follows the lights

// Without a bus nothing is subscribed and the element gets no messages. The subscription must
// already be bound to its handler.
void subscribe(MessageSubscription& subscription, const char* name)
{
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe(name, &subscription);
}

// The cycle of a looping light: t wrapped into [0, range); a range of 0 (absent game values)
// leaves t as it is.
float wrapCycle(float t, float range)
{
    if (range <= 0.0f)
        return t;
    // A t equal to range stays there, and a long step may wrap several times: 2.5 with a range of
    // 1 ends at 0.5.
    while (t > range)
        t -= range;
    return t;
}

} // namespace

// ---- Starting lights

OsdElementStartingLights::OsdElementStartingLights(const OsdElementLinks& elementLinks)
    : OsdElement(nullptr, &record, sizeof(record)), links(elementLinks)
{
    begin.bind<OsdElementStartingLights, &OsdElementStartingLights::onRaceBegin>(this);
    start.bind<OsdElementStartingLights, &OsdElementStartingLights::onRaceStart>(this);
    restart.bind<OsdElementStartingLights, &OsdElementStartingLights::onRaceRestart>(this);
}

OsdElementStartingLights::~OsdElementStartingLights()
{
    // Qualified, because virtual dispatch in a destructor stops at this class anyway.
    OsdElementStartingLights::detach();
}

void OsdElementStartingLights::attach(int32_t quadrant, Player* owner)
{
    begin.cancel(); // a second attach subscribes once
    start.cancel();
    restart.cancel();
    OsdElement::attach(quadrant, owner);
    subscribe(begin, "RACE_FLOW_BEGIN");
    subscribe(start, "RACE_FLOW_START");
    subscribe(restart, "RACE_FLOW_RESTART");
}

void OsdElementStartingLights::detach()
{
    begin.cancel();
    start.cancel();
    restart.cancel();
    OsdElement::detach();
}

// The running flag is the race flow's: a reset between RACE_FLOW_BEGIN and the start keeps it.
void OsdElementStartingLights::resetState()
{
    const uint8_t running = record.running;
    record = StartingLightsRecord{};
    record.running = running;
}

void OsdElementStartingLights::onRaceBegin(const GameMessageHeader*)
{
    resetState();
    record.running = 1;
}

void OsdElementStartingLights::onRaceRestart(const GameMessageHeader*)
{
    // resetState keeps the running flag, so a restart has to clear it separately; otherwise update
    // would slide the lights in again.
    resetState();
    record.running = 0;
}

void OsdElementStartingLights::onRaceStart(const GameMessageHeader*)
{
    for (StartingLight& light : record.lights)
        light.lit = 0;
    // With a delay the lights go dark but stay on screen until runDelay asks them out; without one
    // they drop straight to off, with no slide.
    if (links.tuning != nullptr && links.tuning->lightsUseDelay != 0) {
        record.delayActive = 1;
        record.delayLeft = links.tuning->lightsDelayTime;
    } else {
        for (StartingLight& light : record.lights)
            light.state = kSlideOff;
    }
    const uint32_t players = links.race != nullptr ? links.race->localPlayerCount() : 0;
    if (GameMessageBus* bus = GameMessageBus::get()) {
        // At most four players are told, and their index doubles as the quadrant of the message.
        for (uint32_t quadrant = 0; quadrant < players && quadrant < 4; ++quadrant) {
            GameMessage go;
            go.set(quadrant, kMessageGo, true, nullptr, uint32_t(-1));
            bus->send(&go.header, "OSDONSCREENMESSAGE", sizeof(go));
        }
    }
    // Stops update from sliding the lights in or lighting them again from the start step; only the
    // delay can still run.
    record.running = 0;
}

void OsdElementStartingLights::update(float dt)
{
    if (record.running != 0) {
        record.elapsed += dt;
        slideLightsIn();
        lightFromStartStep();
    }
    if (record.delayActive != 0)
        runDelay(dt);
}

void OsdElementStartingLights::slideLightsIn()
{
    // Light k waits for k times the offset: with an offset of 0.5, light 3 is asked in once
    // elapsed passes 1.5 s. Without tuning all five are asked in on the same update.
    const float offset = links.tuning != nullptr ? links.tuning->lightsInOffset : 0.0f;
    for (uint32_t k = 0; k < StartingLightsRecord::kLights; ++k) {
        StartingLight& light = record.lights[k];
        if (light.state == kSlideOff && record.elapsed > float(k) * offset)
            light.state = kSlideInRequested;
    }
}

void OsdElementStartingLights::lightFromStartStep()
{
    // A missing race view counts as a negative step, which leaves the lights as they were.
    const int32_t step = links.race != nullptr ? links.race->startLightStep() : -1;
    if (step < 0)
        return;
    // Step 1 is the sequence before its first light; step n has lit n - 1 lights.
    const uint32_t litCount = uint32_t(step) - 1u;
    // Step 3 gives a litCount of 2, so lights 0 and 1 are lit and lights 2 to 4 are dark.
    record.lights[0].lit = step != 1 ? 1 : 0;
    for (uint32_t k = 1; k < StartingLightsRecord::kLights; ++k)
        record.lights[k].lit = litCount > k ? 1 : 0;
}

void OsdElementStartingLights::runDelay(float dt)
{
    record.delayLeft -= dt;
    if (record.delayLeft > 0.0f)
        return;
    // Held at 0 so that later updates come back here until a light is off. A light still sliding
    // in when the delay ends is asked out on a later pass, once it is shown.
    record.delayLeft = 0.0f;
    bool allOn = true;
    for (StartingLight& light : record.lights) {
        if (light.state == kSlideShown)
            light.state = kSlideOutRequested;
        allOn = allOn && light.state != kSlideOff;
    }
    record.delayActive = allOn ? 1 : 0;
}

// ---- Safety car

OsdElementSafetyCar::OsdElementSafetyCar(const OsdElementLinks& elementLinks)
    : OsdElement(kName, &record, sizeof(record)), links(elementLinks)
{
}

// Puts the light times at the start of their cycles, so the controls hold valid times before
// runLights has run. A start frame of 30 becomes 0.5 s.
void OsdElementSafetyCar::resetState()
{
    record = SafetyCarRecord{};
    if (links.tuning == nullptr)
        return;
    const OsdTuning& t = *links.tuning;
    record.leftLightTime = float(t.safetyLightAnimStart) / kFramesPerSecond;
    record.rightLightTime = float(t.safetyLightAnimStart + t.safetyLightOffset) / kFramesPerSecond;
    record.ledAnimTime = float(t.safetyLedAnimStart) / kFramesPerSecond;
}

void OsdElementSafetyCar::update(float dt)
{
    if (!isActive() || links.race == nullptr)
        return;
    const bool racing = links.race->raceFlowState() == 2;
    const bool out = links.race->isSafetyCarOut();
    // The states between off and shown are left alone, so a car recalled while the banner slides
    // in is only acted on once the banner is shown.
    if (record.phase == kSlideShown) {
        if (!racing || !out)
            record.phase = kSlideOutRequested;
    } else if (record.phase == kSlideOff || record.phase > kSlidingOut) {
        record.phase = racing && out ? kSlideInRequested : kSlideOff;
    }
    // Resetting while off makes the next showing begin its light cycles from the start.
    if (record.phase == kSlideOff) {
        resetState();
        return;
    }
    runLights(dt);
}

void OsdElementSafetyCar::runLights(float dt)
{
    if (links.tuning == nullptr)
        return;
    const OsdTuning& t = *links.tuning;
    const float lightStart = float(t.safetyLightAnimStart) / kFramesPerSecond;
    const float lightEnd = float(t.safetyLightAnimEnd) / kFramesPerSecond;
    const float lightRange = lightEnd - lightStart;
    record.lightTime = wrapCycle(record.lightTime + t.safetyAnimSpeed * dt, lightRange);
    record.leftLightTime = record.lightTime + lightStart;
    record.rightLightTime = float(t.safetyLightOffset) / kFramesPerSecond + lightStart + record.lightTime;
    // The right light runs ahead by the offset and wraps once: with start 0, end 60 frames and
    // offset 15, a lightTime of 0.9 gives 1.15, which becomes 0.15.
    if (record.rightLightTime > lightEnd)
        record.rightLightTime -= lightRange;
    const float ledStart = float(t.safetyLedAnimStart) / kFramesPerSecond;
    const float ledRange = float(t.safetyLedAnimEnd) / kFramesPerSecond - ledStart;
    record.ledTime = wrapCycle(record.ledTime + t.safetyAnimSpeed * dt, ledRange);
    record.ledAnimTime = record.ledTime + ledStart;
}

// ---- Screen fade

OsdElementScreenFade::OsdElementScreenFade() : OsdElement(kName, &record, sizeof(record))
{
    fade.bind<OsdElementScreenFade, &OsdElementScreenFade::onScreenFade>(this);
}

OsdElementScreenFade::~OsdElementScreenFade()
{
    fade.cancel();
}

void OsdElementScreenFade::attach(int32_t quadrant, Player* owner)
{
    fade.cancel();
    OsdElement::attach(quadrant, owner);
    subscribe(fade, "SCREENFADE");
}

void OsdElementScreenFade::detach()
{
    fade.cancel();
    OsdElement::detach();
}

void OsdElementScreenFade::resetState()
{
    // The colour outlives a reset, while the opacity returns to 0 and a running fade is dropped.
    const uint32_t colour = record.colour;
    record = ScreenFadeRecord{};
    record.colour = colour;
}

void OsdElementScreenFade::onScreenFade(const GameMessageHeader* header)
{
    const ScreenFadeMessage* message = messageAs<ScreenFadeMessage>(header);
    if (message == nullptr || localPlayer < 0 || message->quadrant != localPlayer)
        return;
    // Starting from the present opacity lets a new fade take over from a running one without a
    // jump.
    record.from = message->startOpacity == -1.0f ? record.opacity : message->startOpacity;
    record.to = message->endOpacity;
    record.duration = message->duration;
    record.timeLeft = message->duration;
    // A fade of no duration stands at its end at once (it has no frames to get there).
    record.opacity = message->duration > 0.0f ? record.from : record.to;
    record.colour = message->colour;
    record.fadeBack = message->fadeBack != 0 ? 1 : 0;
    record.holdTime = message->holdTime;
    record.holding = 0;
}

void OsdElementScreenFade::update(float dt)
{
    if (record.timeLeft > 0.0f) {
        record.timeLeft = record.timeLeft > dt ? record.timeLeft - dt : 0.0f;
        // While holding, the timer only counts the wait and the opacity stays. Otherwise a fade
        // from 0 to 1 over 2 s has timeLeft 1.5 after half a second, so t and the opacity are
        // 0.25.
        const float t = record.holding != 0 || record.duration <= 0.0f ? 1.0f : 1.0f - record.timeLeft / record.duration;
        if (record.holding == 0)
            record.opacity = record.from * (1.0f - t) + record.to * t;
    }
    if (record.timeLeft > 0.0f || record.fadeBack == 0)
        return;
    // The hold is spent first: holdTime moves into timeLeft and is zeroed, so the next time the
    // timer runs out the code falls through to the way back.
    if (record.holdTime != 0.0f) {
        record.timeLeft = record.holdTime;
        record.holdTime = 0.0f;
        record.holding = 1;
        return;
    }
    // Cleared before the return starts, so the fade comes back once and then rests. The ends swap,
    // with the present opacity as the new start.
    record.fadeBack = 0;
    record.to = record.from;
    record.from = record.opacity;
    record.holding = 0;
    record.timeLeft = record.duration;
}

} // namespace game
