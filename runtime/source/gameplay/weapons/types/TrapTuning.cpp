/*
 * Fills the trap tuning from named game values, one loader for each weapon. Numbers go through a
 * reader that turns an absent value into 0, while graphs are loaded into curves that end up empty
 * when the value is absent or of another kind. Nothing is checked for range here, so the code that
 * uses a value has to cope with zero.
 */
#include "gameplay/weapons/types/TrapTuning.h"

#include "game_values/GameValue.h"

namespace game {

namespace {

// An absent value and a stored 0 look the same to the caller, so a misspelt name shows up only as
// a zero in the tuning.
float readValue(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

void loadOilSplat(OilSplatTuning& t)
{
    t.ownerCooldown = readValue("weapon.oilsplat.onSpawn.ownerCooldown");
    t.phantomRadius = readValue("weapon.oilsplat.onCreation.phantomGeometryRadius");
    t.phantomHalfLength = readValue("weapon.oilsplat.onCreation.phantomGeometryHalfLength");
    t.surfaceDistance = readValue("weapon.oilsplat.onSpawn.surfacedistance");
    t.forwardsSpeed = readValue("weapon.oilsplat.onSpawn.forwardsspeed");
    t.launchAngle = readValue("weapon.oilsplat.onSpawn.launchangle");
    t.launchRange = readValue("weapon.oilsplat.onSpawn.launchRange");
    t.gravityScale = readValue("weapon.oilsplat.onSpawn.gravityScale");
    t.scaleDuration = readValue("weapon.oilsplat.onSpawn.scaleDuration");
    // A null result may be passed straight on: the curve's load accepts it and leaves the curve
    // empty, which then evaluates to 0.
    t.scaleGraph.load(getGameValue("weapon.oilsplat.onSpawn.scaleGraph"));
    t.forwardsScaleGraph.load(getGameValue("weapon.oilsplat.onSpawn.forwardsScaleGraph"));
    t.attachTime = readValue("weapon.oilsplat.onSpawn.attachTime");
    // The spacing and offset of the triple come from the team modifiers, not from the weapon's own
    // group of values.
    t.trapSeparation = readValue("team_modifiers.TripleBubbleTrap.trapSeparation");
    // Put together from three separate values. The w of 0 marks it as an offset rather than a
    // point.
    t.overrideOffset = qevo::QeVector4{readValue("team_modifiers.TripleBubbleTrap.overrideOffset.x"),
                                       readValue("team_modifiers.TripleBubbleTrap.overrideOffset.y"),
                                       readValue("team_modifiers.TripleBubbleTrap.overrideOffset.z"), 0.0f};
}

void loadBalloon(BalloonTuning& t)
{
    const GameValue* count = getGameValue("weapon.balloon.countPerGroup");
    // Read as an integer, so it cannot use readValue, but it follows the same rule: 0 when absent.
    t.countPerGroup = count != nullptr ? count->asInt() : 0;
    t.groupExpandDuration = readValue("weapon.balloon.groupExpandDuration");
    t.groupRadius = readValue("weapon.balloon.groupRadius");
    t.groupAttachedTimer = readValue("weapon.balloon.groupAttachedTimer");
    t.groupAttachedOffset = readValue("weapon.balloon.groupAttachedOffset");
    t.physRadius = readValue("weapon.balloon.physRadius");
    t.particleLifetime = readValue("weapon.balloon.ScreenspaceOverrides.particleLifetime");
    t.particleLifetimeVariance = readValue("weapon.balloon.ScreenspaceOverrides.particleLifetimeVariance");
    t.clumpRadius = readValue("weapon.balloon.ScreenspaceOverrides.clumpRadius");
    t.clumpRadiusVariance = readValue("weapon.balloon.ScreenspaceOverrides.clumpRadiusVariance");
    t.edgePenetration = readValue("weapon.balloon.ScreenspaceOverrides.edgePenetration");
}

void loadRainCloud(RainCloudTuning& t)
{
    t.heightAboveKart = readValue("weapon.rain_cloud.heightAboveKart");
    t.upHeight = readValue("weapon.rain_cloud.upHeight");
    t.formingTime = readValue("weapon.rain_cloud.formingTime");
    // The raising, falling and dissipating motions each have a graph, a time and a lower bound,
    // which belong together when one of them is changed.
    t.raisingGraph.load(getGameValue("weapon.rain_cloud.raisingMotionGraph"));
    t.raisingTime = readValue("weapon.rain_cloud.raisingMotionTime");
    t.raisingLower = readValue("weapon.rain_cloud.raisingGraphLowerBounds");
    t.victimSpawnDelay = readValue("weapon.rain_cloud.victimSpawnDelay");
    t.fallingGraph.load(getGameValue("weapon.rain_cloud.fallingMotionGraph"));
    t.fallingTime = readValue("weapon.rain_cloud.fallingMotionTime");
    t.fallingLower = readValue("weapon.rain_cloud.fallingGraphLowerBounds");
    t.rainingTime = readValue("weapon.rain_cloud.rainingTime");
    t.speedMult = readValue("weapon.rain_cloud.speedMult");
    t.dissipateDelay = readValue("weapon.rain_cloud.dissipateDelay");
    t.dissipateGraph.load(getGameValue("weapon.rain_cloud.dissipateMotionGraph"));
    t.dissipateTime = readValue("weapon.rain_cloud.dissipateMotionTime");
    t.dissipateLower = readValue("weapon.rain_cloud.dissipateGraphLowerBounds");
    t.movementSmoothing = readValue("weapon.rain_cloud.movementSmoothing");
}

void loadSmokeScreen(SmokeScreenTuning& t)
{
    // The smoke screen divides by this to get its growth rate and its place on the expansion
    // curve. It guards both against 0, and a life of 0 lets the cloud end in its first update.
    t.life = readValue("weapon.smokescreen.onSpawn.life");
    t.ownerCooldown = readValue("weapon.smokescreen.onSpawn.ownerCooldown");
    t.initialRadius = readValue("weapon.smokescreen.OnCreation.initial_radius");
    // Also the reach of the cloud's search for karts, so it should not be smaller than the
    // collision radius is meant to become.
    t.finalRadius = readValue("weapon.smokescreen.OnCreation.final_radius");
    // Held as a percentage, such as 80; the smoke screen multiplies it by 0.01 at launch.
    t.collisionRadiusPercent = readValue("weapon.smokescreen.OnCreation.collision_radius_percent");
    t.initialHeight = readValue("weapon.smokescreen.OnCreation.initial_height");
    // A positive distance puts the cloud behind the kart, since the launch code negates it.
    t.dropDistance = readValue("weapon.smokescreen.OnCreation.drop_distance");
    // Unlike the sizes above, this curve is read from the tuning during each growth step, so a
    // reload also changes clouds that are already growing. A flat curve of 1 gives even growth.
    t.expansionRate.load(getGameValue("weapon.smokescreen.OnCreation.expansion_rate"));
}

} // namespace

// Overwrites each field the loaders read, so it can be run again on a filled structure when the
// values change. The pointer must not be null.
void loadTrapTuning(TrapTuning* tuning)
{
    loadOilSplat(tuning->oilSplat);
    loadBalloon(tuning->balloon);
    loadRainCloud(tuning->rainCloud);
    loadSmokeScreen(tuning->smokeScreen);
}

} // namespace game
