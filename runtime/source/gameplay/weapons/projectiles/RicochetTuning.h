// The ricochet projectile's tuning, read from the game values when the weapons system loads
// them ("weapon_debug.ricochetprojectile.*", "team_modifiers.TripleBubble.*"); absent values 0.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"

namespace game {

struct RicochetTuning {
    ProjectileFlightTuning flight;
    float startCooldown = 0.0f;    // s the user's own kart is ignored after launch
    bool speedAddKartSpeed = false;
    float speedReduction = 0.0f;   // factor on speed at each true bounce
    float minSpeedLimit = 0.0f, maxSpeedLimit = 0.0f; // m/s after a bounce
    float radiusTerrain = 0.0f, radiusKart = 0.0f;    // m
    float stickyPower = 0.0f, stickyTargetHeight = 0.0f;
    float offsetY = 0.0f, offsetZFront = 0.0f, offsetZRear = 0.0f; // launch point in kart space
    float modelOffsetY = 0.0f;
    float twoSpreadAngle = 0.0f, threeSpreadAngle = 0.0f; // degrees
    qevo::QeVector4 leftOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 rightOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    qevo::QeVector4 middleOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    float bubbleImmuneTime = 0.0f; // s
};

// Reads every value above from the game-value database.
void loadRicochetTuning(RicochetTuning* tuning);

} // namespace game
