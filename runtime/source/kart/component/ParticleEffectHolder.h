// Effects an owner shows for itself: spawned effect objects hung at the owner's attachment points,
// or bare render effects with no world object. Each is a record the holder keeps in its list
// until the record is removed or the holder is torn down. Every effect comes from the default
// particle pack. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "kart/component/ParticleEffectTable.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
} // namespace qevo

namespace game {

class AttachmentHelper;

// One effect of a holder. A spawned effect has its object (and component when the spawner gives
// one); a bare render effect has only its render interface, which the record owns.
class AttachedEffect {
public:
    virtual ~AttachedEffect() = default;
    // Undoes the effect: a spawned object is despawned through `spawner` and all three references
    // are forgotten; a bare render effect is hidden and destroyed, its memory going back to
    // `allocator` (the holder's, which made it).
    virtual void release(qevo::QeIAllocPool& allocator, ParticleEffectSpawner& spawner);

    ParticleEffectObject effect;
    bool attached = false; // hung at one of the owner's attachment points
};

struct AttachedEffectRequest {
    const char* effectName = "";  // cut to 31 characters
    const char* attachPoint = ""; // the owner's point; null or "": not attached
    bool autoStart = false;
};

struct RenderEffectRequest {
    const char* effectName = ""; // cut to 31 characters
    bool start = false;          // shown at once
};

class ParticleEffectHolder {
public:
    static constexpr const char* kDefaultPack = "iaid://ixo_package/particles/default.ppk";
    static constexpr uint32_t kMaxEffects = 64;

    // Records and bare effects come from `allocator`; `helper` (null: no points) and `spawner`
    // are the owner's and outlive the holder.
    ParticleEffectHolder(qevo::QeIAllocPool& allocator, AttachmentHelper* helper, ParticleEffectSpawner& spawner);
    ~ParticleEffectHolder(); // tearDown
    ParticleEffectHolder(const ParticleEffectHolder&) = delete;
    ParticleEffectHolder& operator=(const ParticleEffectHolder&) = delete;

    // A spawned effect attached to the owner's named point and kept; null when the spawn failed or
    // the list is full (the object is then despawned again).
    AttachedEffect* spawnAttached(const AttachedEffectRequest& request);
    // A bare render effect of the default pack, kept; null when it cannot be made.
    AttachedEffect* createRenderEffect(const RenderEffectRequest& request);
    // Takes one record out: detached when it hangs at a point, released, dropped from the list and
    // destroyed; the list's storage goes once it is empty. Null or a record of another holder:
    // nothing.
    void remove(AttachedEffect* record);
    // Every record released and destroyed, the list emptied and its storage freed.
    void tearDown();

    uint32_t getCount() const { return effects.size(); }
    AttachedEffect* getEffect(uint32_t index) const { return index < effects.size() ? effects[index] : nullptr; }

private:
    qevo::QeRnParticleEffectDesc describe(const char* effectName) const;
    AttachedEffect* keep(const ParticleEffectObject& effect, bool attached);
    void destroy(AttachedEffect* record);

    qevo::QeIAllocPool& allocator;
    AttachmentHelper* helper;
    ParticleEffectSpawner& spawner;
    qevo::QeArray<AttachedEffect*> effects; // from allocator, at most kMaxEffects
};

} // namespace game
