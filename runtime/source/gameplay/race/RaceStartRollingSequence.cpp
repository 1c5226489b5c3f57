// The rolling start's placement and its run to the line.
#include "gameplay/race/RaceStartRollingSequence.h"

#include "base/core/QeObjectTypeInfo.h"
#include "databases/RaceKartClass.h"
#include "engine/systems/services/QeUIModule.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/GameMessage.h"
#include "gameplay/GameModule.h"
#include "gameplay/cameras/CameraChaseComponent.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceFlowSystem.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "kart/component/Kart.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "track_data/TrackSpace.h"

#include <cmath>
#include <cstdio>

namespace game {

using namespace qevo;

// Runs a flying start for one kart: it sets the kart down a configured distance before the line,
// already at speed and under AI control, and starts the race when it gets there. The message
// handlers for begin and restart only note that a placement is due; the next update carries it
// out, and later updates measure progress along the track, ease a speed multiplier, fade the
// screen in and announce the start. Placement prepares the distances those updates rely on. When
// the race starts, the kart is handed back from the AI.
const QeObjectTypeInfo RaceStartRollingSequence::typeInfo("RaceStartRollingSequence", "RaceStartRollingSequence",
                                                          &RaceStartSequenceGameSubsystem::typeInfo);
const GameSubsystemPools RaceStartRollingSequence::pools = {nullptr, 0};

static float floatOf(const GameValue* value)
{
    return value != nullptr ? value->asFloat() : 0.0f;
}

RaceStartRollingSequence::RaceStartRollingSequence()
{
    startKind = 1;
    startListener.bind<RaceStartRollingSequence, &RaceStartRollingSequence::onRaceStart>(this);
    beginListener.bind<RaceStartRollingSequence, &RaceStartRollingSequence::onRaceBegin>(this);
    restartListener.bind<RaceStartRollingSequence, &RaceStartRollingSequence::onRaceRestart>(this);
}

RaceStartRollingSequence::~RaceStartRollingSequence()
{
    // Covers destruction while still active, when the subscriptions would otherwise point at a
    // dead object.
    unsubscribe(startListener, beginListener, restartListener);
}

const QeObjectTypeInfo* RaceStartRollingSequence::getType() const
{
    return &typeInfo;
}

QEerrno RaceStartRollingSequence::initialise()
{
    bindSystems();
    return QE_OK;
}

void RaceStartRollingSequence::onGameValuesChanged()
{
    defaultStartDelta = getGameValue("start_modes.rolling.default_start_delta");
    fadeInTime = getGameValue("start_modes.rolling.fade_in_time");
}

void RaceStartRollingSequence::activate()
{
    subscribe(startListener, beginListener, restartListener);
    const RaceManagerSystem* race = owner != nullptr ? owner->getRaceManager() : nullptr;
    // The record is chosen by track and kart class here only, so a change of either takes effect
    // at the next activation.
    loadRecord(race != nullptr ? race->getWorldName() : "", raceKartClass());
}

void RaceStartRollingSequence::deactivate()
{
    // Drops a placement not yet carried out, which would otherwise run on the first update after
    // the next activation.
    placePending = kNoPlace;
    unsubscribe(startListener, beginListener, restartListener);
}

void RaceStartRollingSequence::loadRecord(const char* trackName, int32_t kartClass)
{
    // Cleared first, so that a track without a record keeps nothing from the previous one: the
    // default delta applies, with no offsets and no speed reduction.
    recordStartDelta = offsetX = offsetZ = reductionDistance = speedReductionAtStart = nullptr;
    GameValueCollection records("start_modes.rolling", "RollingStart");
    bool found = false;
    GameValueCollection record = records.findRecord(trackName != nullptr ? trackName : "", &found);
    if (!found)
        return;
    offsetX = record.findValue("offset_x");
    offsetZ = record.findValue("offset_z");
    static const char* const classes[] = {"50cc", "100cc", "150cc"};
    // The offsets do not depend on the class, so they stay in force even when the class is out of
    // range.
    if (kartClass < 0 || kartClass > 2)
        return;
    char field[96];
    // Class 1, for example, reads "100cc_start_delta".
    std::snprintf(field, sizeof(field), "%s_start_delta", classes[kartClass]);
    recordStartDelta = record.findValue(field);
    std::snprintf(field, sizeof(field), "start_speed_reduction.reduction_distance.%s", classes[kartClass]);
    reductionDistance = record.findValue(field);
    std::snprintf(field, sizeof(field), "start_speed_reduction.speed_reduction_at_start.%s", classes[kartClass]);
    speedReductionAtStart = record.findValue(field);
}

float RaceStartRollingSequence::startDelta() const
{
    return floatOf(recordStartDelta != nullptr ? recordStartDelta : defaultStartDelta);
}

Kart* RaceStartRollingSequence::findKart() const
{
    if (kartOverride != nullptr)
        return kartOverride;
    PlayerSystem* players = owner != nullptr ? owner->getPlayerSystem() : nullptr;
    const Player* first = players != nullptr ? players->getPlayer(0) : nullptr;
    return first != nullptr ? first->getKart() : nullptr;
}

const TrackSpace* RaceStartRollingSequence::findTrackSpace() const
{
    const TrackSpace* space = trackSpace;
    if (space == nullptr)
        if (const TrackSpaceSystem* system = TrackSpaceSystem::getInstance())
            space = system->getTrackSpace(0);
    // An unbuilt model answers no distances: the kart would seem to be at the line.
    return space != nullptr && space->isBuilt() ? space : nullptr;
}

QeUIModule* RaceStartRollingSequence::findUIModule() const
{
    if (uiModule != nullptr)
        return uiModule;
    QeModule* module = owner != nullptr ? owner->getUIModule() : nullptr;
    // The type is checked before the static_cast, so a UI module of another type counts as none.
    return module != nullptr && module->getTypeInfo()->isA(&QeUIModule::typeInfo) ? static_cast<QeUIModule*>(module)
                                                                                  : nullptr;
}

void RaceStartRollingSequence::place()
{
    // The marker makes the next update take its first measured distance as the baseline, so the
    // jump to the start position is not counted as progress.
    lastTrackDistance = kNoDistance;
    announceDistance = 0.0f;
    trackLength = 0.0f;
    remainingDistance = 0.0f;
    messageShown = false;
    startSpeedMultiplier = 1.0f;
    fadeTimer = floatOf(fadeInTime);
    if (QeUIModule* ui = findUIModule())
        ui->fadeOut(0);

    kart = findKart();
    const TrackSpace* space = findTrackSpace();
    if (kart == nullptr || space == nullptr)
        return;
    const float length = space->getMainLength();
    const float delta = startDelta();
    // On a track of 1000 with a delta of 150, d is 850 and 150 remain. A delta of 1200 gives -200,
    // which wraps to 800 and leaves 200. Only one lap is added back.
    float d = length - delta;
    if (d < 0.0f)
        d += length;
    trackLength = length;
    remainingDistance = length - d;

    QeMatrix4 transform;
    space->getTransformAtDistance(&transform, d, nullptr);
    const QeVector4 up = transform.row[1];
    const QeVector4 position = transform.row[3];
    // The ray runs along the track's own up axis, 20 units either side of the surface point, so it
    // also works on banked track. Without a hit the track space's position is kept.
    const QeVector4 above{position.x + up.x * 20.0f, position.y + up.y * 20.0f, position.z + up.z * 20.0f, 1.0f};
    const QeVector4 below{position.x - up.x * 20.0f, position.y - up.y * 20.0f, position.z - up.z * 20.0f, 1.0f};
    QePhysicsRayHit hit;
    if (QePhysicsWorld::rayCastStatic(above, below, &hit) && hit.geometry != nullptr)
        transform.row[3] = QeVector4{hit.point.x, hit.point.y, hit.point.z, 1.0f};
    // Applied after the ray cast, along the world x and z axes, so the height stays that of the
    // point found. Both offsets must be present for either to count.
    if (offsetX != nullptr && offsetZ != nullptr) {
        transform.row[3].x += offsetX->asFloat();
        transform.row[3].z += offsetZ->asFloat();
    }

    kart->resetForRace(transform, true);
    kart->aiDriven = 1;
    const float topSpeed = kart->getTopSpeedFactor();
    QeVector4 direction = transform.row[2];
    const float size = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // A zero-length forward axis is left as it is, which avoids a division by zero.
    if (size > 0.0f)
        direction = QeVector4{direction.x / size, direction.y / size, direction.z / size, 0.0f};
    if (kart->physics.body != nullptr)
        kart->physics.setLinearVelocity(QeVector4{direction.x * topSpeed, direction.y * topSpeed, direction.z * topSpeed, 0.0f});
    // The same speed in the kart's own axes, where forward is z, so that locomotion agrees with
    // the physics body.
    kart->locomotion.localVelocity = QeVector4{0.0f, 0.0f, topSpeed, 0.0f};
    // The distance covered in two seconds at this speed: 25 gives 50.
    announceDistance = 2.0f * topSpeed;
}

void RaceStartRollingSequence::sendStartMessage(bool shown)
{
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    GameMessage message;
    const Player* player = kart != nullptr ? kart->getPlayer() : nullptr;
    message.set(player != nullptr && player->getLocalIndex() >= 0 ? uint32_t(player->getLocalIndex()) : 0, kStartMessageKind, shown, nullptr, 0);
    bus->send(&message.header, "OSDONSCREENMESSAGE", sizeof(message));
}

void RaceStartRollingSequence::onRaceBegin(const GameMessageHeader*)
{
    // Replaces a pending restart, because only a placement for the beginning also sets the driver
    // mode.
    placePending = kPlaceForBegin;
    // A rolling start is seen through the chase cameras alone.
    CameraSystemModule* cameras = owner != nullptr ? owner->getCameraSystem() : nullptr;
    for (uint32_t viewport = 0; cameras != nullptr && viewport < 4; ++viewport)
        if (CameraChaseComponent* camera = cameras->getViewportCamera(viewport))
            camera->dropOverlayLogics();
}

void RaceStartRollingSequence::onRaceRestart(const GameMessageHeader*)
{
    // A pending begin is kept, since it places the kart as well.
    if (placePending == kNoPlace)
        placePending = kPlaceForRestart;
}

void RaceStartRollingSequence::onRaceStart(const GameMessageHeader*)
{
    if (kart != nullptr)
        kart->aiDriven = 0;
    playCue(kCueGo);
}

QEerrno RaceStartRollingSequence::update(float timeStep)
{
    if (placePending != kNoPlace) {
        const bool begin = placePending == kPlaceForBegin;
        placePending = kNoPlace;
        place();
        if (begin)
            setDriverMode(2);
        return QE_OK;
    }
    const TrackSpace* space = findTrackSpace();
    if (!isStarting() || space == nullptr || kart == nullptr)
        return QE_OK;
    if (fadeTimer > 0.0f) {
        fadeTimer -= timeStep;
        // Reached once per placement: the timer is then no longer positive and the outer test
        // skips the block.
        if (fadeTimer <= 0.0f)
            if (QeUIModule* ui = findUIModule())
                ui->fadeIn();
    }
    const float t = space->getTrackDistanceAt(kart->kartTransform, nullptr);
    if (lastTrackDistance == kNoDistance)
        lastTrackDistance = t;
    // Progress is the change in track distance: going from 850 to 860 takes the remainder from 150
    // to 140. Driving backwards adds to it.
    remainingDistance -= t - lastTrackDistance;
    lastTrackDistance = t;

    const float reduction = floatOf(reductionDistance);
    if (reduction > 0.0f && speedReductionAtStart != nullptr) {
        // f is 0 at the placement and 1 once reductionDistance has been covered. With a delta of
        // 150, a reduction distance of 50 and 0.6 at the start, 125 remaining gives f 0.5 and a
        // multiplier of 0.8. Outside 0 to 1 the last multiplier stands.
        const float f = (startDelta() - remainingDistance) / reduction;
        const float atStart = speedReductionAtStart->asFloat();
        if (f >= 0.0f && f <= 1.0f)
            startSpeedMultiplier = atStart + (1.0f - atStart) * f;
    }

    // The second test catches the distance wrapping at the line. On a track of 1000, going from
    // 999 to 1 with 1 remaining gives 1 + 998 = 999, above 1000 - 150 for a default delta of 150.
    // The placed distance must therefore not exceed that bound, or the first measurement already
    // starts the race.
    if (remainingDistance <= 0.0f || remainingDistance > trackLength - floatOf(defaultStartDelta)) {
        raceFlow->startRace();
        if (messageShown) {
            sendStartMessage(false);
            messageShown = false;
        }
    } else if (remainingDistance <= announceDistance && !messageShown) {
        sendStartMessage(true);
        // Keeps the message from being sent again on each update, and tells the start branch that
        // there is one to hide.
        messageShown = true;
    }
    return QE_OK;
}

} // namespace game
