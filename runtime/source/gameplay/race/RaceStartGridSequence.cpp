// The grid start's lights and wait.
#include "gameplay/race/RaceStartGridSequence.h"

#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "tasks/modules/QeApplicationServices.h"

#include <cmath>

namespace game {

// Runs a standing start: it counts light steps on one timer, waits a randomly drawn time after the
// last, then asks the race flow to start. The update drives the lights and the wait, while the
// message handlers set driver mode, cameras and cues as the race begins, starts or restarts. Both
// sides depend on the light count, timer and wait that reset prepares, so activation ends with a
// reset. Tuning values are held as pointers and read at the moment of use.
const qevo::QeObjectTypeInfo RaceStartGridSequence::typeInfo("RaceStartGridSequence", "RaceStartGridSequence",
                                                             &RaceStartSequenceGameSubsystem::typeInfo);
const GameSubsystemPools RaceStartGridSequence::pools = {nullptr, 0};

// Whole intervals in `span`, at least 1; a count beyond any real wait is capped so the draw
// stays in range.
static int32_t wholeIntervals(float span, float inverseInterval)
{
    // The negated test below sends a NaN to 1 as well as a span shorter than one interval. With an
    // interval of 0.5, a span of 3.2 gives trunc(6.4), which is 6.
    const double count = std::trunc(double(inverseInterval) * double(span));
    if (!(count >= 1.0))
        return 1;
    // The cap keeps the conversion to int32_t defined and leaves room for the hi + 1 in drawWait.
    return count > 1.0e6 ? 1000000 : int32_t(count);
}

RaceStartGridSequence::RaceStartGridSequence()
{
    startKind = 0;
    random.seed(uint32_t(qevo::qeReadPerformanceCounter()));
    startListener.bind<RaceStartGridSequence, &RaceStartGridSequence::onRaceStart>(this);
    beginListener.bind<RaceStartGridSequence, &RaceStartGridSequence::onRaceBegin>(this);
    restartListener.bind<RaceStartGridSequence, &RaceStartGridSequence::onRaceRestart>(this);
}

RaceStartGridSequence::~RaceStartGridSequence()
{
    // Repeats what deactivate does, so that no subscription bound to this object outlives it if it
    // is destroyed while active.
    unsubscribe(startListener, beginListener, restartListener);
}

const qevo::QeObjectTypeInfo* RaceStartGridSequence::getType() const
{
    return &typeInfo;
}

qevo::QEerrno RaceStartGridSequence::initialise()
{
    bindSystems();
    return qevo::QE_OK;
}

void RaceStartGridSequence::onGameValuesChanged()
{
    // Only the pointers are refreshed; a wait already drawn stands until the next reset.
    registerGameValues();
}

void RaceStartGridSequence::registerGameValues()
{
    perLightTimer = getGameValue("start_modes.grid.perLightTimer");
    maxExtinguishTime = getGameValue("start_modes.grid.maxExtinguishTime");
    extinguishInterval = getGameValue("start_modes.grid.extinguishInterval");
    minimumTime = getGameValue("start_modes.grid.minimumTime");
    cameraBlendTime = getGameValue("start_modes.grid.camera.blendTime");
    for (CameraLogicStartRace& camera : startCameras)
        camera.loadValues();
}

// Each orbit is shown at once and hands back to the chase camera over the blend time.
void RaceStartGridSequence::showStartCameras()
{
    for (CameraLogicStartRace& camera : startCameras)
        camera.reset();
    CameraSystemModule* cameras = owner != nullptr ? owner->getCameraSystem() : nullptr;
    for (uint32_t viewport = 0; cameras != nullptr && viewport < 4; ++viewport)
        if (CameraChaseComponent* camera = cameras->getViewportCamera(viewport))
            camera->addLogic(&startCameras[viewport], 0.0f, valueOf(cameraBlendTime));
}

float RaceStartGridSequence::valueOf(const GameValue* value) const
{
    // A missing value reads as 0: without extinguishInterval, for example, drawWait returns no
    // wait.
    return value != nullptr ? value->asFloat() : 0.0f;
}

void RaceStartGridSequence::activate()
{
    subscribe(startListener, beginListener, restartListener);
    reset();
}

void RaceStartGridSequence::deactivate()
{
    unsubscribe(startListener, beginListener, restartListener);
}

float RaceStartGridSequence::drawWait(qevo::QeRandom& random, float interval, float maxTime, float minTime)
{
    if (!(interval > 0.0f))
        return 0.0f; // no interval to count in: the start follows the sixth light at once
    const float inverse = 1.0f / interval;
    const int32_t hi = wholeIntervals(maxTime, inverse);
    int32_t lo = wholeIntervals(minTime, inverse);
    if (lo > hi)
        lo = hi;
    // The upper bound is exclusive, hence the + 1. Interval 0.5, maximum 3 and minimum 1 give hi 6
    // and lo 2, so n is 2 to 6 and the wait 1.0 to 3.0 s.
    const int32_t n = random.rangeInt(lo, hi + 1);
    return float(n) * interval;
}

void RaceStartGridSequence::reset()
{
    lightsOutStarted = false;
    // Has to be tested before lightCount is overwritten. A completed start also leaves the count
    // at 6, so the next reset plays the cancel cue then too.
    if (lightCount == kLightSteps)
        playCue(kCueCancel);
    lightCount = 1;
    waitTime = drawWait(random, valueOf(extinguishInterval), valueOf(maxExtinguishTime), valueOf(minimumTime));
    lightTimer = 0.0f;
    const qevo::QeConfig* settings = config;
    if (settings == nullptr && owner != nullptr && owner->getApplication() != nullptr)
        settings = owner->getApplication()->getConfig();
    bool skip = false;
    if (settings != nullptr)
        settings->getBool("Game.SkipLights", &skip, false);
    skipLights = skip;
    if (skipLights) {
        // Leaves a single step to take: it brings the count to 6, and the race may start 0.1 s
        // later.
        lightCount = 5;
        waitTime = 0.1f;
    }
}

void RaceStartGridSequence::onRaceBegin(const GameMessageHeader*)
{
    setDriverMode(1);
    if (GameMessageBus* bus = GameMessageBus::get()) {
        for (int32_t player = 0; player < 12; ++player) {
            SequencerTriggerMessage message{};
            message.playerIndex = player;
            bus->send(&message.header, "SEQUENCER_TRIGGER_TRACK_ANIMATION", sizeof(message));
        }
    }
    if (driverAnimation != nullptr)
        driverAnimation->ResetAnimationIndex();
    showStartCameras();
}

void RaceStartGridSequence::onRaceStart(const GameMessageHeader*)
{
    playCue(kCueCancel);
    playCue(kCueGo);
    setDriverMode(2);
    lightsOutStarted = true;
}

void RaceStartGridSequence::onRaceRestart(const GameMessageHeader*)
{
    reset();
}

qevo::QEerrno RaceStartGridSequence::update(float timeStep)
{
    if (!isStarting())
        return qevo::QE_OK;
    lightTimer += timeStep;
    const float step = valueOf(perLightTimer);
    // At most one step is taken per update, and the subtraction carries the overshoot over: with 1
    // s steps, a timer of 1.02 leaves 0.02 towards the next step or the wait.
    if (lightCount <= 5 && lightTimer >= step) {
        lightTimer -= step;
        const int32_t n = lightCount;
        lightCount = n + 1;
        if (GameMessageBus* bus = GameMessageBus::get()) {
            StartLightsMessage message{};
            // n is the count before this step, so a full run sends 4, 3, 2, 1 and 0.
            message.lightsRemaining = 5 - n;
            message.secondsToGo = float(4 - n) * step + waitTime;
            bus->send(&message.header, "STARTLIGHTSCHANGED", sizeof(message));
        }
        playCue(kCueLight);
        if (lightCount == kLightSteps)
            playCue(kCueAllLit);
    } else if (lightCount == kLightSteps && raceFlow->canStartRace() && lightTimer >= waitTime) {
        // The timer keeps running while canStartRace refuses, so a late permission does not begin
        // the wait again.
        raceFlow->startRace();
    }
    return qevo::QE_OK;
}

} // namespace game
