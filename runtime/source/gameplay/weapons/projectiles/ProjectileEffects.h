// The particle effects of the ricochet, homing and energy projectiles: a flash at launch ("Fire"),
// a trail that follows the projectile ("Trail"), an effect on the kart it hits ("Transition"), a
// burst where it ends ("Burst") and, for the ricochet, one at each steep bounce ("Ricochet").
// Each is named by "weapon.VFX.<colour>.<effect>.effectName" (bluebubble, redbubble,
// purplebubble) and placed at its offsets in the frame of what it sits on. The effects come from
// the weapons system's shared effect table; without one nothing shows. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "kart/component/ParticleEffectTable.h"

#include <cstdint>

namespace game {

enum ProjectileEffect : uint32_t {
    kEffectFire = 0,
    kEffectTransition = 1,
    kEffectBurst = 2,
    kEffectTrail = 3,
    kEffectRicochet = 4,
    kProjectileEffectCount = 5,
};

struct ProjectileEffectTuning {
    struct Entry {
        char name[ParticleEffectHandle::kNameBytes] = {}; // empty: the effect is not shown
        qevo::QeVector4 offset = {0.0f, 0.0f, 0.0f, 0.0f}; // along side, up and forward
    };
    Entry effects[kProjectileEffectCount];
};
// "weapon.VFX.<colour>.<Fire|Transition|Burst|Trail|Ricochet>.effectName" and ".offsetX/Y/Z" of
// the first `effectCount` effects (the ricochet's 5, the others' 4); missing values, and the
// effects past the count, are empty names and zero offsets.
void loadProjectileEffectTuning(const char* colour, uint32_t effectCount, ProjectileEffectTuning* out);

struct ProjectileEffects {
    // Names every handle after `values` in `table` (not owned; null: nothing shows). Handles of
    // effects whose name changed start again; the others keep their instances.
    void bind(ParticleEffectTable* table, const ProjectileEffectTuning& values);
    // Launch: the flash and the trail restart at the projectile.
    void start(const qevo::QeVector4& position, const qevo::QeQuaternion& orientation);
    // Every frame: the trail follows.
    void follow(const qevo::QeVector4& position, const qevo::QeQuaternion& orientation);
    // The end: the trail lets its particles die out and gives back its slot.
    void stop();
    // A one-shot effect on the projectile (Burst, Ricochet) or on a kart's transform (Transition).
    void playAt(ProjectileEffect effect, const qevo::QeVector4& position, const qevo::QeQuaternion& orientation);
    void playOnKart(ProjectileEffect effect, const qevo::QeMatrix4& kartTransform);

    ParticleEffectHandle handles[kProjectileEffectCount];
    qevo::QeVector4 offsets[kProjectileEffectCount] = {};
    uint8_t trailShown = 0;
};

} // namespace game
