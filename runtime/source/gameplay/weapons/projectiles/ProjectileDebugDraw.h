// The projectiles' debug display. Each picture belongs to a named debug-draw group and is
// recorded into the calling thread's debug-draw context only while its group is enabled; a
// group is enabled unless listed among the engine's disabled groups, so "projectile" and
// "corner" are on until someone turns them off. Update thread.
#pragma once
#include "gameplay/weapons/projectiles/ProjectileFlight.h"

#include <cstdint>

namespace qevo {
class QeDebugDrawContext;
}

namespace game {

constexpr const char* kProjectileDebugGroup = "projectile";
// The corner speed factor is computed only while this group is enabled.
constexpr const char* kCornerDebugGroup = "corner";

// Debug colours as the projectiles name them: alpha, red, green, blue from the top byte down.
enum ProjectileDebugColour : uint32_t {
    kDebugGreen = 0xff00ff00u,
    kDebugBlue = 0xff0000ffu,
    kDebugRed = 0xffff0000u,
    kDebugCyan = 0xff00ffffu,
    kDebugMagenta = 0xffff00ffu,
    kDebugYellow = 0xffffff00u,
};

// The context's colour word (red in the lowest byte) of a projectile colour.
uint32_t projectileDebugPacked(uint32_t argb);
bool isDebugGroupEnabled(const char* group);
bool isCornerGroupEnabled();

// The calling thread's context when the group is enabled and a context exists; else null.
qevo::QeDebugDrawContext* beginProjectileDebug(const char* group);
void drawDebugLine(qevo::QeDebugDrawContext& context, const qevo::QeVector4& from, const qevo::QeVector4& to,
                   uint32_t argb);
void drawDebugSphere(qevo::QeDebugDrawContext& context, const qevo::QeVector4& centre, float radius, uint32_t argb);

// Group "projectile": the three probe segments (green when their probe hit, blue when not), a
// sphere of radius 0.05 at each hit (green when all three hit, else blue) and, when the whole
// accepted set hit, the triangle through it in both windings. Whether anything was recorded.
bool drawProjectileProbes(const ProjectileFlightState& flight);

} // namespace game
