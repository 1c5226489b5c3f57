/*
 * Reads effect names and offsets from the game values, binds them to particle handles and places
 * the effects in the frame of the projectile or of a struck kart. loadProjectileEffectTuning fills
 * the tuning that bind copies into the handles, and bind has to come before start, playAt or
 * playOnKart for anything to show. start records in trailShown whether the trail got an instance;
 * follow and stop do nothing while that flag is clear.
 */
#include "gameplay/weapons/projectiles/ProjectileEffects.h"

#include "base/core/maths/QeTransform.h"
#include "game_values/GameValue.h"
#include "gameplay/weapons/projectiles/ProjectileFlight.h"

#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

const char* const s_effectKeys[kProjectileEffectCount] = {"Fire", "Transition", "Burst", "Trail", "Ricochet"};

float readValue(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

// The effect's transform: the frame's rotation at frame origin + side, up and forward moved by
// the offset.
QeMatrix4 placedFrame(const QeVector4& side, const QeVector4& up, const QeVector4& forward, const QeVector4& origin,
                      const QeVector4& offset)
{
    QeMatrix4 m;
    m.row[0] = QeVector4{side.x, side.y, side.z, 0.0f};
    m.row[1] = QeVector4{up.x, up.y, up.z, 0.0f};
    m.row[2] = QeVector4{forward.x, forward.y, forward.z, 0.0f};
    // The offset is measured along the frame's own axes: (0, 0.5, -1) lands half a unit up and one
    // unit behind the origin, however the frame is turned.
    m.row[3] = QeVector4{origin.x + side.x * offset.x + up.x * offset.y + forward.x * offset.z,
                         origin.y + side.y * offset.x + up.y * offset.y + forward.y * offset.z,
                         origin.z + side.z * offset.x + up.z * offset.y + forward.z * offset.z, 1.0f};
    return m;
}

QeMatrix4 projectileFrame(const QeVector4& position, const QeQuaternion& orientation, const QeVector4& offset)
{
    QeVector4 side, up, forward;
    projectileAxes(orientation, &side, &up, &forward);
    return placedFrame(side, up, forward, position, offset);
}

} // namespace

void loadProjectileEffectTuning(const char* colour, uint32_t effectCount, ProjectileEffectTuning* out)
{
    char key[128];
    *out = ProjectileEffectTuning();
    for (uint32_t i = 0; i < effectCount && i < kProjectileEffectCount; ++i) {
        ProjectileEffectTuning::Entry& entry = out->effects[i];
        snprintf(key, sizeof key, "weapon.VFX.%s.%s.effectName", colour, s_effectKeys[i]);
        const GameValue* name = getGameValue(key);
        const char* text = name != nullptr ? name->asText() : nullptr;
        // Cleared first and copied one byte short, so a name that is too long is cut and still
        // ends in a zero.
        memset(entry.name, 0, sizeof entry.name);
        if (text != nullptr)
            strncpy(entry.name, text, sizeof entry.name - 1);
        float* fields[3] = {&entry.offset.x, &entry.offset.y, &entry.offset.z};
        const char* axes[3] = {"offsetX", "offsetY", "offsetZ"};
        for (uint32_t a = 0; a < 3; ++a) {
            snprintf(key, sizeof key, "weapon.VFX.%s.%s.%s", colour, s_effectKeys[i], axes[a]);
            *fields[a] = readValue(key);
        }
    }
}

void ProjectileEffects::bind(ParticleEffectTable* table, const ProjectileEffectTuning& values)
{
    for (uint32_t i = 0; i < kProjectileEffectCount; ++i) {
        ParticleEffectHandle& handle = handles[i];
        const ProjectileEffectTuning::Entry& entry = values.effects[i];
        // Copied before the early continue, so a changed offset reaches a handle that keeps its
        // instance.
        offsets[i] = entry.offset;
        // The table counts as well as the name: the same name in another table starts again.
        if (handle.table == table && strncmp(handle.name, entry.name, sizeof handle.name) == 0)
            continue;
        handle.reset();
        handle.setup(entry.name, nullptr, nullptr, 0);
        handle.table = entry.name[0] != 0 ? table : nullptr;
    }
}

void ProjectileEffects::start(const QeVector4& position, const QeQuaternion& orientation)
{
    playAt(kEffectFire, position, orientation);
    ParticleEffectHandle& trail = handles[kEffectTrail];
    // Without an instance the flag stays 0, so stop never releases a slot that start did not get.
    trailShown = trail.isSetUp() && trail.acquire(false) != 0 ? 1 : 0;
    if (trailShown != 0)
        trail.apply(projectileFrame(position, orientation, offsets[kEffectTrail]));
}

void ProjectileEffects::follow(const QeVector4& position, const QeQuaternion& orientation)
{
    if (trailShown != 0)
        handles[kEffectTrail].apply(projectileFrame(position, orientation, offsets[kEffectTrail]));
}

void ProjectileEffects::stop()
{
    // A second stop in a row ends here, so the slot is not released twice.
    if (trailShown == 0)
        return;
    handles[kEffectTrail].release(false);
    trailShown = 0;
}

void ProjectileEffects::playAt(ProjectileEffect effect, const QeVector4& position, const QeQuaternion& orientation)
{
    ParticleEffectHandle& handle = handles[effect];
    if (handle.isSetUp() && handle.acquire(false) != 0)
        handle.apply(projectileFrame(position, orientation, offsets[effect]));
}

void ProjectileEffects::playOnKart(ProjectileEffect effect, const QeMatrix4& kart)
{
    ParticleEffectHandle& handle = handles[effect];
    if (!handle.isSetUp() || handle.acquire(false) == 0)
        return;
    // The kart's axes are normalised so that a scale in its matrix stretches neither the effect
    // nor its offset; the position row is used as it stands.
    handle.apply(placedFrame(normalisedVector(kart.row[0]), normalisedVector(kart.row[1]), normalisedVector(kart.row[2]),
                             kart.row[3], offsets[effect]));
}

} // namespace game
