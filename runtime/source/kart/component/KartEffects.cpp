// The sound block: its events go to the game's services.
#include "kart/component/KartEffects.h"

#include "game_event_structure/Player.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "track_data/TrackSurfaceProperties.h"

#include <cmath>

namespace game {

using namespace qevo;

// Turns a kart's motion, contacts, damage, boosts and rain into sound events and parameters and
// hands them to the kart's owner. update drives the continuous sounds, while contacts, gear
// changes, boosts and damage come in as calls. The play helpers drop events while the block is
// disabled or has no owner, and routing events follow many of them for split screen. Parameters
// are sent only once startEngine has run. This counter is shared by all the blocks and has to
// match the number of local karts marked covered, since it decides when the rain is muffled.
uint32_t KartAudio::coveredLocalKarts = 0;

namespace {

// Event and game-parameter ids are djb2 hashes of the lower-cased names the banks give them.
constexpr uint32_t djb2(const char* name)
{
    uint32_t hash = 5381u;
    for (; *name != 0; ++name) {
        const char c = (*name >= 'A' && *name <= 'Z') ? char(*name - 'A' + 'a') : *name;
        // Unsigned arithmetic wraps, which the hash relies on. For "rpm" the first step is 5381 *
        // 33 + 114 = 177687, and "RPM" gives the same value since capitals are lowered first.
        hash = hash * 33u + uint8_t(c);
    }
    return hash;
}

// The sound table's events by entry; entries 3 and 4 share the kart collision.
constexpr const char* kEntryNames[KartAudio::kEntries] = {
    "engine_loop", "engine_stop", "engine_misfire", "kart_collision", "kart_collision", "kart_hit",
    "engine_start", "engine_sweep_down", "engine_start_remote", "engine_sweep_down_remote",
    "engine_loop_player_1", "engine_stop_player_1", "engine_loop_player_2", "engine_stop_player_2",
    "engine_loop_player_3", "engine_stop_player_3", "engine_loop_player_4", "engine_stop_player_4",
    "engine_loop_remote", "engine_stop_remote",
    "boost_start", "boost_end", "boost_start_remote", "boost_end_remote", "boost_short", "boost_medium",
    "boost_long", "boost_remote",
    "pickup_collect", "powerup_ready", "powerup_fire", "horn", "gesture", "jump", "kart_reset",
    "teleport_out", "teleport_in", "bubble_enter", "bubble_exit", "shield_on", "shield_off",
    "battery_level_one", "battery_charge_lost", "battery_release_1", "battery_release_2", "battery_release_3",
    "battery_release_remote", "battery_release_medium", "battery_release_long", "battery_charge_start_0",
    "battery_charge_start_1", "battery_charge_start_2", "battery_charge_stop_0", "battery_charge_stop_1",
    "battery_charge_stop_2", "battery_banked_1", "battery_banked_2", "battery_banked_3", "battery_lost_level_1",
    "battery_lost_level_2", "battery_lost_level_3", "battery_released", "battery_fire",
    "gear_up", "gear_down", "gear_up_remote", "gear_down_remote", "engine_limiter", "engine_limiter_remote",
    "engine_idle_drop", "damage_minor", "damage_repaired_minor", "damage_major", "damage_repaired_major",
    "kart_collision_special", "brake_squeal_start", "brake_squeal_stop", "brake_squeal_surface_start",
    "brake_squeal_surface_stop",
};

// Game parameters by index; index 4 has none (the engine loop's own "rpm" carries the revs).
constexpr const char* kParameterNames[14] = {
    "kart_misfire", "kart_collision_strength", "kart_throttle", "kart_speed", nullptr, "kart_progress",
    "battery_level", "kart_turbo", "kart_surface", "kart_over_rev", "kart_steer", "battery_charge",
    "kart_distance", "kart_sweep",
};

constexpr const char* kChainNames[KartAudio::kChainSteps] = {
    "chain_1", "chain_2", "chain_3", "chain_4", "chain_5", "chain_6", "chain_7", "chain_8", "chain_9", "chain_10",
};

struct IdTable {
    uint32_t entries[KartAudio::kEntries];
    uint32_t parameters[14];
    uint32_t chain[KartAudio::kChainSteps];
};

constexpr IdTable makeIdTable()
{
    IdTable table = {};
    for (uint32_t i = 0; i < KartAudio::kEntries; ++i)
        table.entries[i] = djb2(kEntryNames[i]);
    // An index without a name gets id 0, which setParameter takes as a value to store but not to
    // send.
    for (uint32_t i = 0; i < 14; ++i)
        table.parameters[i] = kParameterNames[i] != nullptr ? djb2(kParameterNames[i]) : 0;
    for (uint32_t i = 0; i < KartAudio::kChainSteps; ++i)
        table.chain[i] = djb2(kChainNames[i]);
    return table;
}

// Built at compile time, so the assertions below can check it and no name is hashed while the game
// runs.
constexpr IdTable kIds = makeIdTable();
static_assert(kIds.entries[0] == 0x10acc894u, "the engine loop keeps the engine bank's id");
static_assert(kIds.entries[3] == kIds.entries[4], "entries 3 and 4 share the collision");

// Events outside the table.
enum : uint32_t {
    kEventEngineStartHuman = djb2("engine_start_human"),
    kEventEngineStartOther = djb2("engine_start_other"),
    kEventSweepDownHuman = djb2("engine_teleport_down"),
    kEventSweepDownRemote = djb2("engine_teleport_down_remote"),
    kEventLanding = djb2("kart_land"),
    kEventRainTick = djb2("rain_reminder"),
    kEventRainStart = djb2("rain_start"),
    kEventRainLoopRemote = djb2("rain_loop_remote"),
    kEventRainLoopHuman = djb2("rain_loop"),
    kEventRainEndRemote = djb2("rain_end_remote"),
    kEventRainEndHuman = djb2("rain_end"),
    kEventCoveredAll = djb2("rain_muffled"),
    kEventUncovered = djb2("rain_unmuffled"),
    kParameterRpm = djb2("rpm"),     // the loop's pitch, revs over the limit (0-1)
    kParameterSpeed = djb2("speed"), // the engine group's level, speed fraction (0-1)
    // Routing events of the split-screen router, + the local player slot or listener index.
    kEventWallLocal = djb2("kart_wall"),
    kEventWallRemote = djb2("kart_wall_remote"),
    kRoutePlayer = djb2("route_kart_player_1"),
    kRouteBoostPlayer = djb2("route_boost_player_1"),
    kRouteBoostListener = djb2("route_boost_listener_1"),
};

// Entry roles.
enum : uint32_t {
    kEntryEngineLoop = 0,
    kEntryEngineStop = 1,
    kEntryMisfire = 2,
    kEntryCollision = 3,
    kEntryEngineLoopPlayer0 = 10, // 10, 12, 14, 16: loops of local players 0-3; 11-17 odd: stops
    kEntryEngineLoopRemote = 18,
    kEntryEngineStopRemote = 19,
    kEntryBoostStart = 20,
    kEntryBoostStartRemote = 22,
    kEntryBoostShort = 24,
    kEntryBoostMedium = 25,
    kEntryBoostLong = 26,
    kEntryBoostRemote = 27,
    kEntryGearUp = 63,
    kEntryGearDown = 64,
    kEntryGearUpRemote = 65,
    kEntryGearDownRemote = 66,
    kEntryIdleDrop = 69,
    kEntryDamageMinor = 70,
    kEntryRepairedFromMinor = 71,
    kEntryDamageMajor = 72,
    kEntryRepairedFromMajor = 73,
    kEntryCollisionSpecial = 74,
    kEntrySquealStart = 75,
    kEntrySquealStop = 76,
    kEntrySquealSurfaceStart = 77,
    kEntrySquealSurfaceStop = 78,
};

enum : uint32_t {
    kParamMisfire = 0,
    kParamCollision = 1,
    kParamThrottle = 2,
    kParamDistance = 12,
    kParamSweep = 13,
    // Lies past the fourteen named parameters, so parameterIdOf gives 0 for it. playBoost writes
    // the slot directly and the owner is not told.
    kParamBoostKind = 14,
};

enum : uint32_t { kRaceAudioStartLoop = 0, kRaceAudioStopLoop = 1 };
constexpr uint32_t kHudCueRainStart = 51;
constexpr uint32_t kHudCueRainEnd = 52;
constexpr uint32_t kChainLayout = 7;

// Parameter changes below this are not sent (the loop's pitch does not move audibly).
constexpr float kParameterStep = 0.005f;
constexpr float kSweepRate = 2.0f;
constexpr float kIdleLoad = 0.1f;
constexpr float kMisfireDip = 0.5f;
constexpr float kLandingLongAir = 2.0f;
constexpr float kLandingAir = 1.2f;
constexpr float kLandingDrop = 1.5f;
constexpr float kMaxRevs = 18000.0f;
constexpr float kPi = 3.14159265358979f;

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

bool isLocalHumanPlayer(const Kart& kart)
{
    return kart.player != nullptr && kart.player->getKind() == Player::eTypeProfile;
}

uint32_t localSlotOf(const Kart& kart)
{
    const int32_t slot = kart.player != nullptr ? kart.player->getLocalIndex() : 0;
    // Slots outside 1 to 3, and a kart without a player, fall back to 0. That keeps entry numbers
    // such as 10 + 2 * slot within the four local players' loops and stops, 10 to 17.
    return slot > 0 && slot < 4 ? uint32_t(slot) : 0;
}

// Carried by a rocket, teleporting or riding a power-up's path.
bool isPowerupDriven(const Kart& kart)
{
    return kart.bottleRocket != nullptr || kart.rocketRide != 0 || kart.teleporting != 0;
}

} // namespace

uint32_t KartAudio::eventOfEntry(uint32_t entry)
{
    return entry < kEntries ? kIds.entries[entry] : 0;
}

uint32_t KartAudio::parameterIdOf(uint32_t index)
{
    return index < 14 ? kIds.parameters[index] : 0;
}

uint32_t KartAudio::wallEvent(bool local)
{
    return local ? kEventWallLocal : kEventWallRemote;
}

uint32_t KartAudio::chainEventOf(uint32_t step)
{
    return step < kChainSteps ? kIds.chain[step] : 0;
}

bool KartAudio::isLocalHuman() const
{
    return kart != nullptr && isLocalHumanPlayer(*kart);
}

bool KartAudio::isSplitScreen() const
{
    // True also guarantees a kart and an owner, which is why the routing methods can use both
    // without testing them again.
    return kart != nullptr && kart->owner != nullptr && kart->owner->getLocalPlayerCount() > 1;
}

void KartAudio::routeMainEvent()
{
    if (isSplitScreen())
        kart->owner->routeKartSound(*kart, 0);
}

void KartAudio::routeForPlayer(uint32_t baseEvent)
{
    if (isLocalHuman() && isSplitScreen())
        kart->owner->routeKartSound(*kart, baseEvent + localSlotOf(*kart));
}

void KartAudio::playEvent(uint32_t eventId)
{
    if (enabled != 0 && kart != nullptr && kart->owner != nullptr)
        kart->owner->playKartSound(*kart, eventId);
}

void KartAudio::playSurfaceEvent(uint32_t eventId)
{
    if (enabled != 0 && kart != nullptr && kart->owner != nullptr)
        kart->owner->playKartSurfaceSound(*kart, eventId);
}

void KartAudio::playEntry(uint32_t entry)
{
    if (enabled != 0 && kart != nullptr && kart->owner != nullptr)
        kart->owner->playKartSoundEntry(*kart, entry);
}

void KartAudio::update(float dt)
{
    clock += dt;
    // The contact clocks stop once they have passed the gap, as the sounds just need to know that
    // it is over. They run even without a kart.
    if (sinceCollision <= kCollisionGap)
        sinceCollision += dt;
    if (sinceObjectContact <= kCollisionGap)
        sinceObjectContact += dt;
    if (kart == nullptr)
        return;
    // The sweep moves first because updateMisfire reads its flags: a sweep that ends in this frame
    // already allows a misfire draw in the same frame.
    updateSweep(dt);
    if (isLocalHuman())
        updateBrakeSqueal();
    updateSurface(dt);
    if (raining != 0) {
        rainClock += dt;
        if (rainClock >= kRainTickSeconds) {
            // Subtracting the interval instead of zeroing the clock carries the remainder over, so
            // ticks do not drift with the frame length. A frame plays one tick at most.
            rainClock -= kRainTickSeconds;
            if (isLocalHuman())
                playEvent(kEventRainTick);
        }
    }
    updateMisfire(dt);
    // Distance to the listener is sent for karts that are not a local human's.
    if (!isLocalHuman() && enabled != 0 && kart->owner != nullptr)
        setParameter(kParamDistance, kart->owner->getRouterDistance(*kart));
}

void KartAudio::updateSweep(float dt)
{
    if (sweepActive != 0) {
        setParameter(kParamSweep, parameters[kParamSweep] + kSweepRate * dt);
    } else if (sweepFalling != 0) {
        const float value = parameters[kParamSweep] - kSweepRate * dt;
        setParameter(kParamSweep, value);
        if (value <= 0.0f)
            sweepFalling = 0;
    }
}

// Braking at speed squeals; the tail played depends on whether a surface is under the wheels.
void KartAudio::updateBrakeSqueal()
{
    const KartLocomotion& motion = kart->locomotion;
    // Brake has to outweigh throttle while rolling forward: throttle 0.3 with brake 0.5 gives -0.2
    // and squeals, equal values do not.
    const bool squeal =
        kart->getForwardSpeedFraction() > 0.0f && !isPowerupDriven(*kart) && motion.throttle - motion.brake < 0.0f;
    const bool surface = hasSurface();
    bool played = true;
    if (squeal && squealing == 0) {
        playEntry(surface ? kEntrySquealSurfaceStart : kEntrySquealStart);
    } else if (squeal && surface != (squealOnSurface != 0)) {
        // The squeal goes on but the ground changed, so the sound that was running is stopped
        // before its counterpart starts. The entry to stop is therefore the opposite of the new
        // surface state.
        playEntry(surface ? kEntrySquealStop : kEntrySquealSurfaceStop);
        playEntry(surface ? kEntrySquealSurfaceStart : kEntrySquealStart);
    } else if (!squeal && squealing != 0) {
        playEntry(squealOnSurface != 0 ? kEntrySquealSurfaceStop : kEntrySquealStop);
    } else {
        played = false;
    }
    squealing = squeal ? 1 : 0;
    squealOnSurface = surface ? 1 : 0;
    if (played)
        routeForPlayer(kRoutePlayer);
}

bool KartAudio::hasSurface() const
{
    return frontSurface != nullptr || rearSurface != nullptr;
}

void KartAudio::updateSurface(float dt)
{
    if (kart->player == nullptr)
        return;
    const bool driven = isPowerupDriven(*kart);
    if (kart->physics.groundState != 0 || driven) {
        stopSurfaceLoop();
        // Forgetting the surfaces makes a landing on the same one count as a change, which
        // restarts the loop that was just stopped.
        frontSurface = rearSurface = nullptr;
        airborne = 1;
        if (driven) {
            // A zero air clock makes updateLanding return early, so a kart set down by a rocket or
            // a teleport lands without a thump.
            airClock = 0.0f;
            highestPoint = 0.0f;
        } else {
            QeMatrix4 body;
            kart->getBodyTransform(&body);
            // The first airborne frame takes its height unconditionally. Comparing with the
            // cleared 0 would keep 0 as the peak on a track below that level and overstate the
            // drop.
            if (airClock == 0.0f || body.row[3].y > highestPoint)
                highestPoint = body.row[3].y;
            airClock += dt;
        }
        return;
    }
    airborne = 0;
    updateLanding();
    const WheelContact* wheels = kart->physics.stableWheelContacts;
    // Wheels 0 and 1 form the front group, 2 and 3 the rear. The second wheel of a pair counts
    // only when the first touches no surface.
    const TrackSurfaceProperties* front = wheels[0].surface != nullptr ? wheels[0].surface : wheels[1].surface;
    const TrackSurfaceProperties* rear = wheels[2].surface != nullptr ? wheels[2].surface : wheels[3].surface;
    followSurfaces(front, rear);
    if (isLocalHuman() && raining != 0)
        updateRainCover();
}

// A new surface under either wheel group with sounds of its own takes over the loop; leaving
// every surface stops it. Surfaces without sounds leave the playing loop alone.
void KartAudio::followSurfaces(const TrackSurfaceProperties* front, const TrackSurfaceProperties* rear)
{
    if (front == nullptr && rear == nullptr) {
        stopSurfaceLoop();
        frontSurface = rearSurface = nullptr;
        return;
    }
    if (front == frontSurface && rear == rearSurface)
        return;
    // A change at the front wins over one at the rear. With the front still on A and the rear
    // moving from A to B, the result is B. It is null when the front is unchanged and the rear has
    // left its surface, and then the current loop plays on.
    const TrackSurfaceProperties* reached = front != frontSurface && front != nullptr ? front : rear;
    frontSurface = front;
    rearSurface = rear;
    if (reached == nullptr)
        return;
    const uint32_t events[kSurfaceEvents] = {uint32_t(reached->audioSurfaceStartPlayer), uint32_t(reached->audioSurfaceStartNpc),
                                             uint32_t(reached->audioSurfaceStopPlayer), uint32_t(reached->audioSurfaceStopNpc)};
    if ((events[0] | events[1] | events[2] | events[3]) == 0)
        return;
    // The old loop must stop before the table is overwritten, because stopSurfaceLoop looks up its
    // stop event there. Copying first would send the new surface's stop event instead.
    stopSurfaceLoop();
    for (uint32_t i = 0; i < kSurfaceEvents; ++i)
        surfaceEvents[i] = events[i];
    startSurfaceLoop();
}

void KartAudio::startSurfaceLoop()
{
    const uint32_t event = surfaceEvents[isLocalHuman() ? kSurfaceStartLocal : kSurfaceStartRemote];
    if (surfaceLooping != 0 || event == 0)
        return;
    surfaceLooping = 1;
    playSurfaceEvent(event);
    routeForPlayer(kRoutePlayer);
}

void KartAudio::stopSurfaceLoop()
{
    if (surfaceLooping == 0)
        return;
    // Cleared before the event is looked up, so a surface that has a start event but no stop event
    // does not block the next loop from starting.
    surfaceLooping = 0;
    const uint32_t event = surfaceEvents[isLocalHuman() ? kSurfaceStopLocal : kSurfaceStopRemote];
    if (event == 0)
        return;
    playSurfaceEvent(event);
    routeForPlayer(kRoutePlayer);
}

// A long enough flight, or a high enough one, lands with a thump for a local human.
void KartAudio::updateLanding()
{
    if (airClock <= 0.0f)
        return;
    QeMatrix4 body;
    kart->getBodyTransform(&body);
    const float drop = highestPoint - body.row[3].y;
    // A flight of 1.3 s with a drop of 1.6 thumps, the same flight with a drop of 1.0 does not,
    // and 2.1 s in the air thumps at any drop.
    if (isLocalHuman() && ((airClock > kLandingAir && drop > kLandingDrop) || airClock > kLandingLongAir))
        playSurfaceEvent(kEventLanding);
    airClock = 0.0f;
    highestPoint = 0.0f;
}

void KartAudio::updateRainCover()
{
    const bool nowCovered = kart->owner != nullptr && kart->owner->isKartCovered(*kart);
    // Only a change of cover counts. Calling enterCover twice for one kart would count it twice
    // and upset the shared total.
    if (nowCovered && covered == 0)
        enterCover();
    else if (!nowCovered && covered != 0)
        leaveCover();
}

// The rain is muffled once every local player is under cover.
void KartAudio::enterCover()
{
    covered = 1;
    // With two local players the first to take cover makes the count 1 and nothing plays; the
    // second makes it 2 and the rain is muffled.
    ++coveredLocalKarts;
    if (kart->owner != nullptr && coveredLocalKarts == kart->owner->getLocalPlayerCount())
        playSurfaceEvent(kEventCoveredAll);
}

void KartAudio::leaveCover()
{
    covered = 0;
    // The count is taken before the decrement, so the event plays for the first kart to come out.
    // With two players 2 matches and the rain is heard again; the second kart leaves with 1 and is
    // silent.
    const uint32_t before = coveredLocalKarts;
    if (coveredLocalKarts > 0)
        --coveredLocalKarts;
    if (kart->owner != nullptr && before == kart->owner->getLocalPlayerCount())
        playSurfaceEvent(kEventUncovered);
}

void KartAudio::updateMisfire(float dt)
{
    if (engineStarted == 0)
        return;
    float value = blendBase;
    if (sweepActive != 0) {
        // A blend towards 0 takes two seconds, any other half a second. Progress is held within 0
        // to 1 because the sine below would fall again beyond it.
        blendProgress += double(dt) * (blendTarget == 0.0f ? 0.5 : 2.0);
        blendProgress = blendProgress < 0.0 ? 0.0 : (blendProgress > 1.0 ? 1.0 : blendProgress);
        // A quarter sine moves quickly at first and settles gently: at progress 0.5, going from 0
        // to 1, the value is already about 0.71. Without an active sweep the value is blendBase.
        value = blendBase + (blendTarget - blendBase) * float(std::sin(blendProgress * double(kPi) / 2.0));
    }
    setParameter(kParamMisfire, value);

    if (engineLoad < kIdleLoad) {
        // The flag lets the drop sound play once per fall below idle load, not on each frame spent
        // there.
        if (loadAboveIdle != 0) {
            playEntry(kEntryIdleDrop);
            routeMainEvent();
        }
        loadAboveIdle = 0;
    } else {
        loadAboveIdle = 1;
    }

    misfireClock -= dt;
    // The clock is not rewound while a sweep runs, so an interval that expires during a boost
    // leads to a draw in the first frame after the sweep has ended.
    if (misfireClock <= 0.0f && sweepActive == 0 && sweepFalling == 0) {
        if (randomSeeded == 0) {
            random.seed(kMisfireSeed);
            randomSeeded = 1;
        }
        const uint32_t damageState = kart->damage.state;
        const float draw = random.rangeFloat(0.0f, 100.0f);
        // The draw lies between 0 and 100, so the limits read as percentages: 0.3 misfires with
        // major damage but not with minor. An undamaged engine draws too but cannot misfire.
        const bool misfire = (damageState == KartDamage::kMinor && draw < 0.1f) ||
                             (damageState == KartDamage::kMajor && draw < 0.5f);
        misfireClock = kMisfireInterval;
        if (misfire) {
            playEntry(kEntryMisfire);
            dipClock = kMisfireDip;
        }
    }
    if (dipClock > 0.0f)
        dipClock -= dt;
    // Half throttle is imposed during the short dip after a misfire and for as long as the kart is
    // airborne.
    if (dipClock > 0.0f || airborne != 0)
        setParameter(kParamThrottle, kMisfireDip);
}

// A kart put back on the grid or at a respawn keeps its engine running; what it was doing in
// the air, under cover or on the brakes is forgotten.
void KartAudio::reset()
{
    squealing = 0;
    // The kart has to leave the shared count along with its flag, or the remaining players could
    // no longer match it. No unmuffling event is sent here.
    if (covered != 0 && coveredLocalKarts > 0)
        --coveredLocalKarts;
    covered = 0;
    raining = 0;
    rainClock = 0.0f;
    airClock = highestPoint = 0.0f;
    airborne = 0;
    stopSurfaceLoop();
    frontSurface = rearSurface = nullptr;
    misfireClock = kMisfireInterval;
    dipClock = 0.0f;
    lastDamageState = KartDamage::kNone;
    chainStep = 0;
    // A negative time means no earlier chain sound, so the next one starts at the first step.
    chainClock = -1.0f;
}

void KartAudio::setEnabled(bool on)
{
    enabled = on ? 1 : 0;
    if (!on)
        stopAll();
}

void KartAudio::stopAll()
{
    if (sweepActive != 0 || sweepFalling != 0) {
        sweepActive = sweepFalling = 0;
        parameters[kParamSweep] = 0.0f;
    }
    if (squealing != 0) {
        playEntry(squealOnSurface != 0 ? kEntrySquealSurfaceStop : kEntrySquealStop);
        squealing = 0;
    }
    // This has to run while engineStarted is still set, since stopEngineLoop returns at once
    // without it. The flag is cleared after the routing below for the same reason.
    stopEngineLoop();
    if (kart != nullptr && kart->owner != nullptr && engineStarted != 0)
        kart->owner->routeKartSound(*kart, 0);
    engineStarted = 0;
    // Ratios lie between 0 and 1, so -1 differs from any of them by more than the send threshold
    // and the next update is sent for certain.
    revsSent = speedSent = -1.0f;
}

void KartAudio::stopEngineLoop()
{
    if (engineStarted == 0 || kart == nullptr)
        return;
    if (!isLocalHuman())
        playEntry(kEntryEngineStopRemote);
    else if (kart->owner != nullptr && kart->owner->getLocalPlayerCount() > 1)
        playEntry(kEntryEngineLoopPlayer0 + 2 * localSlotOf(*kart) + 1);
    else
        playEntry(kEntryEngineStop);
}

bool KartAudio::startEngine()
{
    if (engineStarted != 0 || kart == nullptr || kart->player == nullptr)
        return false;
    // True is returned just for a kart that is not a local human's and whose loop has now started.
    // A local human's loop starts as well but gives false, as does a call that starts nothing, so
    // the result is no test for success.
    engineStarted = 1;
    if (!isLocalHuman()) {
        playEntry(kEntryEngineLoopRemote);
        return true;
    }
    playEntry(isSplitScreen() ? kEntryEngineLoopPlayer0 + 2 * localSlotOf(*kart) : kEntryEngineLoop);
    return false;
}

void KartAudio::setEngineRevs(float revs, float maxRevs)
{
    if (engineStarted == 0)
        return;
    if (limiterOn != 0) {
        // While the limiter is on, the given revs are ignored: a positive level holds them at the
        // maximum, any other at 0. Parameters go out only when that held value changes.
        const float held = limiterLevel > 0.0f ? maxRevs : 0.0f;
        if (held != engineRevs) {
            engineRevs = held;
            sendEngineParameters(maxRevs);
        }
        return;
    }
    engineRevs = clampf(revs, 0.0f, kMaxRevs);
    sendEngineParameters(maxRevs);
}

void KartAudio::setLimiter(bool on, float level)
{
    // Worked out before the flag is overwritten. Letting go of the limiter sounds like a gear
    // change down, provided the engine runs.
    const bool leaving = limiterOn != 0 && !on;
    limiterOn = on ? 1 : 0;
    limiterLevel = level;
    if (leaving && engineStarted != 0)
        playEntry(isLocalHuman() ? kEntryGearDown : kEntryGearDownRemote);
}

// The loop's pitch follows the revs and its level the speed; sent only when they move.
void KartAudio::sendEngineParameters(float maxRevs)
{
    if (enabled == 0 || kart == nullptr || kart->owner == nullptr)
        return;
    const float rpm = maxRevs > 0.0f ? clampf(engineRevs / maxRevs, 0.0f, 1.0f) : 0.0f;
    const float speed = clampf(kart->getSpeedFraction(), 0.0f, 1.0f);
    // The comparison is with the last value sent, not the last one computed, so slow changes add
    // up: after 0.500 was sent, 0.503 is held back and 0.506 goes out.
    if (std::fabs(rpm - revsSent) >= kParameterStep) {
        revsSent = rpm;
        kart->owner->setKartSoundParameter(*kart, kParameterRpm, rpm);
    }
    if (std::fabs(speed - speedSent) >= kParameterStep) {
        speedSent = speed;
        kart->owner->setKartSoundParameter(*kart, kParameterSpeed, speed);
    }
}

void KartAudio::playCollision(const Kart& other)
{
    if (sinceCollision <= kCollisionGap || enabled == 0 || kart == nullptr)
        return;
    sinceCollision = 0.0f;
    // The strength is set before the event so that it is in place when the sound starts. A speed
    // fraction of 0.4 gives 4, and full speed gives 10.
    setParameter(kParamCollision, clampf(kart->getSpeedFraction() * 10.0f, 0.0f, 10.0f));
    playEntry(kEntryCollision);
    if (isSplitScreen())
        kart->owner->routeKartSound(const_cast<Kart&>(other), 0);
}

void KartAudio::onBodyContact(const Kart* otherKart, uint32_t localEvent, uint32_t remoteEvent, bool silent)
{
    if (kart == nullptr)
        return;
    // Contacts in the first moments of the physics body's life make no sound, which keeps a kart
    // quiet while it settles after being placed.
    const bool weighty = kart->physics.physicsAge > kContactQuietAge;
    const float strength = std::fmin(kart->getForwardSpeedFraction() * 10.0f, 10.0f);
    if (otherKart != nullptr && weighty)
        playCollision(*otherKart);
    // A contact that brings no events of its own, such as one between two karts, ends here after
    // the collision sound.
    if (localEvent == 0 && remoteEvent == 0)
        return;
    // An object touched over several physics steps sounds once per half second, not per step.
    const bool sounds = weighty && sinceObjectContact > kCollisionGap;
    if (sounds)
        sinceObjectContact = 0.0f;
    if (isLocalHuman()) {
        // The message depends on neither the quiet age nor the gap, so a local human's contact is
        // reported even when its sound is held back. The silent flag suppresses the message, not
        // the sound.
        if (!silent && kart->owner != nullptr) {
            KartTimeMessage message = {{0, 0}, kart, strength};
            kart->owner->sendMessage(&message, "COLLISIONWITHTERRAIN", sizeof(message));
        }
        if (sounds)
            playEvent(localEvent);
    } else if (sounds) {
        playEvent(remoteEvent);
    }
    routeMainEvent();
    setParameter(kParamCollision, clampf(strength, 0.0f, 10.0f));
}

void KartAudio::playGearChange(bool up)
{
    const bool human = isLocalHuman();
    playEntry(up ? (human ? kEntryGearUp : kEntryGearUpRemote) : (human ? kEntryGearDown : kEntryGearDownRemote));
    if (kart != nullptr && kart->owner != nullptr && isSplitScreen())
        kart->owner->routeKartSound(*kart, 0);
}

void KartAudio::setParameter(uint32_t index, float value)
{
    if (index >= kParameters || enabled == 0)
        return;
    if (parameters[index] == value)
        return;
    // Stored before the send conditions are tested, because updateSweep reads the sweep value back
    // as its running total, with or without a started engine.
    parameters[index] = value;
    const uint32_t id = parameterIdOf(index);
    if (id != 0 && engineStarted != 0 && kart != nullptr && kart->owner != nullptr)
        kart->owner->setKartSoundParameter(*kart, id, value);
}

void KartAudio::startSweepUp()
{
    sweepActive = 1;
    sweepFalling = 0;
    // The blend in updateMisfire starts over with each sweep up. Its progress moves only while
    // sweepActive is set.
    blendProgress = 0.0;
    if (isLocalHuman() && kart->owner != nullptr)
        kart->owner->requestRaceAudioCue(kRaceAudioStartLoop);
}

void KartAudio::startSweepDown()
{
    sweepActive = 0;
    sweepFalling = 1;
    if (isLocalHuman() && kart->owner != nullptr)
        kart->owner->requestRaceAudioCue(kRaceAudioStopLoop);
}

void KartAudio::startSweepDownWithEvent()
{
    if (kart == nullptr)
        return;
    playEvent(isLocalHuman() ? kEventSweepDownHuman : kEventSweepDownRemote);
    startSweepDown();
}

void KartAudio::playBoost(uint32_t kind)
{
    parameters[kParamBoostKind] = float(kind);
    if (kart == nullptr)
        return;
    const bool human = isLocalHuman();
    // A boost taken while another still sweeps skips the start and gear sounds and leaves the
    // sweep running; just the sound for its kind is added.
    if (sweepActive == 0) {
        playEntry(human ? kEntryBoostStart : kEntryBoostStartRemote);
        playEntry(human ? kEntryGearUp : kEntryGearUpRemote);
        routeMainEvent();
        startSweepUp();
    }
    // For a local human kinds 0 and 1 play the short sound, 2 the medium and 3 the long one. Other
    // karts share one sound, and kinds above 3 add none.
    if (kind <= 3)
        playEntry(human ? (kind <= 1 ? kEntryBoostShort : (kind == 2 ? kEntryBoostMedium : kEntryBoostLong))
                        : kEntryBoostRemote);
    if (isSplitScreen()) {
        if (human)
            kart->owner->routeKartSound(*kart, kRouteBoostPlayer + localSlotOf(*kart));
        else
            kart->owner->routeKartSound(*kart, kRouteBoostListener + kart->owner->getNearestListener(*kart));
    }
    // The pending flag is cleared before the battery plays its release sound, so one request gives
    // one sound.
    if (boostPending != 0) {
        boostPending = 0;
        kart->racingLineBattery.playReleaseSound();
    }
}

void KartAudio::onDamageStateChanged(uint32_t state)
{
    switch (state) {
    case KartDamage::kMajor:
        if (lastDamageState != KartDamage::kMajor)
            playEntry(kEntryDamageMajor);
        break;
    case KartDamage::kMinor:
        if (lastDamageState != KartDamage::kMinor)
            playEntry(kEntryDamageMinor);
        break;
    case KartDamage::kNone:
        // Which repair sound plays depends on the state being left, so lastDamageState is updated
        // after the switch. An unknown state returns early and leaves it untouched.
        if (lastDamageState == KartDamage::kMinor)
            playEntry(kEntryRepairedFromMinor);
        else if (lastDamageState == KartDamage::kMajor)
            playEntry(kEntryRepairedFromMajor);
        break;
    default:
        return;
    }
    routeMainEvent();
    lastDamageState = state;
}

void KartAudio::playChainSound()
{
    if (!isLocalHuman() || kart->owner == nullptr)
        return;
    // Sounds that follow within the gap climb one step and then stay on the last, index 9. The
    // time is renewed with each sound, so a chain lasts as long as no single pause exceeds the
    // gap.
    if (chainClock >= 0.0f && clock - chainClock <= kChainGap)
        chainStep = chainStep + 1 < kChainSteps ? chainStep + 1 : kChainSteps - 1;
    else
        chainStep = 0;
    kart->owner->playPlayerChannelSound(*kart->player, chainEventOf(chainStep), kChainLayout);
    chainClock = clock;
}

void KartAudio::onRainStart()
{
    if (kart == nullptr)
        return;
    raining = 1;
    playSurfaceEvent(kEventRainStart);
    const bool human = isLocalHuman();
    if (human && kart->owner != nullptr) {
        kart->owner->playHudCue(*kart->player, kHudCueRainStart, 0);
        kart->owner->requestRaceAudioCue(kRaceAudioStartLoop);
    }
    playSurfaceEvent(human ? kEventRainLoopHuman : kEventRainLoopRemote);
    routeForPlayer(kRoutePlayer);
}

void KartAudio::onRainEnd()
{
    if (kart == nullptr)
        return;
    const bool human = isLocalHuman();
    // A covered local kart has to leave the shared count before its flag is cleared below. Other
    // karts do not take part, since updateSurface checks cover for local humans alone.
    if (human && covered != 0)
        leaveCover();
    // The end sound needs rain that had started for this kart; the HUD cue and the race audio
    // request go out for a local human either way.
    if (raining != 0)
        playSurfaceEvent(human ? kEventRainEndHuman : kEventRainEndRemote);
    raining = 0;
    covered = 0;
    if (human && kart->owner != nullptr) {
        kart->owner->playHudCue(*kart->player, kHudCueRainEnd, 0);
        kart->owner->requestRaceAudioCue(kRaceAudioStopLoop);
    }
    rainClock = 0.0f;
}

KartCarrier::~KartCarrier() = default;

// The carrier's default reactions are empty, so a derived carrier overrides just the ones it
// needs.
void KartCarrier::onKartContact(Kart&, Kart&) {}

void KartCarrier::followSpline(Kart&, const PathSpline*, float) {}

} // namespace game
