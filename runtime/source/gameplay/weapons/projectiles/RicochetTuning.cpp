/*
 * Fills the ricochet projectile's tuning from the game-value database, one lookup per number.
 * Small readers build each key, turn an absent entry into 0 and join three values into an offset,
 * while the loader decides which key feeds which field. It overwrites the fields it reads on each
 * call, so it can run again on the same structure.
 */
#include "gameplay/weapons/projectiles/RicochetTuning.h"

#include "base/core/text/QeStringUtil.h"
#include "game_values/GameValue.h"

namespace game {

using namespace qevo;

namespace {

float readValue(const char* name)
{
    // The lookup gives null for an unknown name, so a misspelt key shows up as a 0 in the tuning
    // and raises no error.
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

float readRicochet(const char* field)
{
    // The fixed prefix takes 32 characters, which leaves 95 for the field name before the
    // terminator.
    char key[128];
    qeStringFormat(key, sizeof(key), "weapon_debug.ricochetprojectile.%s", field);
    return readValue(key);
}

// An offset in kart space, as three values "<name>.x", ".y" and ".z".
QeVector4 readOffset(const char* name)
{
    char key[128];
    QeVector4 offset = {0.0f, 0.0f, 0.0f, 0.0f};
    // Pointers to the members let one loop fill them in the order of the axis letters; w keeps its
    // 0, so the offset is a displacement and no point.
    float* parts[3] = {&offset.x, &offset.y, &offset.z};
    const char* axes[3] = {"x", "y", "z"};
    for (uint32_t i = 0; i < 3; ++i) {
        qeStringFormat(key, sizeof(key), "team_modifiers.TripleBubble.%s.%s", name, axes[i]);
        *parts[i] = readValue(key);
    }
    return offset;
}

} // namespace

void loadRicochetTuning(RicochetTuning* tuning)
{
    ProjectileFlightTuning& flight = tuning->flight;
    flight.contactFrontDistance = readRicochet("contactfrontdistance");
    flight.contactFrontDepth = readRicochet("contactfrontdepth");
    flight.contactRearDistance = readRicochet("contactreardistance");
    flight.contactRearDepth = readRicochet("contactreardepth");
    flight.gravityPower = readRicochet("gravitypower");
    flight.rotationSpeed = readRicochet("rotationspeed");
    tuning->startCooldown = readRicochet("startcooldown");
    // This one is a flag, so it bypasses the float readers; absent means false.
    const GameValue* addKartSpeed = getGameValue("weapon_debug.ricochetprojectile.speedaddkartspeed");
    tuning->speedAddKartSpeed = addKartSpeed != nullptr && addKartSpeed->asBool();
    tuning->speedReduction = readRicochet("speedreduction");
    tuning->minSpeedLimit = readRicochet("minspeedlimit");
    tuning->maxSpeedLimit = readRicochet("maxspeedlimit");
    tuning->radiusTerrain = readRicochet("collisionradiusterrain");
    tuning->radiusKart = readRicochet("collisionradiuskart");
    tuning->stickyPower = readRicochet("stickypower");
    tuning->stickyTargetHeight = readRicochet("stickytargetheight");
    tuning->offsetY = readRicochet("offsety");
    tuning->offsetZFront = readRicochet("offsetzfront");
    tuning->offsetZRear = readRicochet("offsetzrear");
    tuning->modelOffsetY = readRicochet("modelOffsetY");
    // The spread-shot values lie under another prefix and are therefore read by their full names.
    tuning->twoSpreadAngle = readValue("team_modifiers.TripleBubble.twoSpreadAngle");
    tuning->threeSpreadAngle = readValue("team_modifiers.TripleBubble.threeSpreadAngle");
    tuning->leftOffset = readOffset("leftOffset");
    tuning->rightOffset = readOffset("rightOffset");
    tuning->middleOffset = readOffset("middleOffset");
    tuning->bubbleImmuneTime = readValue("team_modifiers.TripleBubble.bubbleImmuneTime");
}

} // namespace game
