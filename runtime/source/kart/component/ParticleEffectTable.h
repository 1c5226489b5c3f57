// Pooled particle effects addressed by 32-bit handles. A table owns a fixed number of slots; each
// slot keeps the effect object it spawned once and reuses it for every later effect. The
// allocated slots form one chain, oldest first, so a full table takes over its oldest slot that is
// neither locked (an operation on it is under way) nor kept. A handle is the slot index in its
// low 16 bits and the slot's generation in its high 16; the generation moves on at every
// allocation and every free, so a stale handle resolves to nothing. Update thread only; the
// effect commands reach the render thread through the effect's render interface.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeParticleEffectComponent;
class QeRenderParticleEffect;
class QeWorldObjectRecord;
struct QeMatrix4;
struct QeRnParticleEffectDesc;
} // namespace qevo

namespace game {

class AttachmentHelper;

// One spawned effect object: the world object, its particle-effect component (null when the
// spawner gives the render interface alone) and the render interface every command goes to.
struct ParticleEffectObject {
    qevo::QeWorldObjectRecord* object = nullptr;
    qevo::QeParticleEffectComponent* component = nullptr;
    qevo::QeRenderParticleEffect* effect = nullptr;
};

// Where effect objects come from: the game's form spawns "RuntimeParticleEffect" objects through
// the world-object control module; tests record instead.
class ParticleEffectSpawner {
public:
    virtual ~ParticleEffectSpawner();
    // An object at the identity transform playing `desc`, not started. 0 with *out filled (its
    // effect non-null), or an error code with *out left empty.
    virtual qevo::QEerrno spawnEffectObject(const qevo::QeRnParticleEffectDesc& desc, ParticleEffectObject* out) = 0;
    virtual void despawnEffectObject(const ParticleEffectObject& object) = 0;
};

class ParticleEffectTable {
public:
    static constexpr uint32_t kMaxPackages = 24;
    static constexpr uint32_t kNoHandle = 0xFFFFu; // index 0xFFFF, generation 0
    static constexpr uint32_t kMaxCapacity = 0xFFFEu; // the no-handle index never names a slot
    static constexpr const char* kObjectTemplate = "RuntimeParticleEffect";

    enum SlotFlag : uint32_t { eLocked = 0x1, eAllocated = 0x2, eKept = 0x4 };

    struct Slot {
        uint16_t generation;
        ParticleEffectObject object; // kept for reuse once spawned
        uint32_t flags;              // SlotFlag
        int32_t next;                // the next allocated slot; -1 at the end or when free
    };

    explicit ParticleEffectTable(qevo::QeIAllocPool* pool) : pool(pool) {}
    ~ParticleEffectTable(); // clearAll
    ParticleEffectTable(const ParticleEffectTable&) = delete;
    ParticleEffectTable& operator=(const ParticleEffectTable&) = delete;

    // The pool of the next slot array; the table must be empty (capacity 0).
    void setPool(qevo::QeIAllocPool* newPool) { pool = newPool; }
    // Copies up to 24 package ids, raises the capacity to `slotCount` (never lowers it, at most
    // kMaxCapacity) and resets every slot, despawning the objects it held; the chain starts empty.
    // 12 when the slot array cannot be had, 14 without a pool (the table is then empty).
    qevo::QEerrno construct(uint32_t slotCount, const uint64_t* packageIds, uint32_t packageCount,
                            ParticleEffectSpawner* spawner);
    // Despawns every slot's object and frees the slot array: capacity 0, every handle invalid.
    void clearAll();
    // The kart's own package (index 1 to 12 of the kart module's table); ignored beyond the list.
    void setPackage(uint32_t index, uint64_t packageId);

    // The slot's effect for a valid handle, its slot then locked; null otherwise.
    qevo::QeRenderParticleEffect* get(uint32_t handle);
    // The slot's object; only for a handle that get has just accepted.
    qevo::QeWorldObjectRecord* getObject(uint32_t handle) const;
    // A new handle for `effectName` (cut to 31 characters) of package `packageIndex` (below the
    // package count), or kNoHandle when every allocated slot is locked or kept, the spawn failed
    // or the index is past the 24-entry list.
    uint32_t create(const char* effectName, uint32_t packageIndex, bool keep);
    // A new handle for `effectName` of package `packageIndex` in slot `slotIndex` itself, kept
    // when `options` has eKept; the slot's object is spawned once and set up anew after. A slot
    // still in the chain moves to its end. kNoHandle for a slot or package outside the table or
    // a failed spawn.
    uint32_t play(uint32_t slotIndex, const char* effectName, uint32_t packageIndex, uint32_t options);
    // The slot's object for a valid handle; null otherwise.
    qevo::QeWorldObjectRecord* objectOf(uint32_t handle) const;
    // Takes slot `index` out of the chain; `previous` is its predecessor, or -1 to search for it.
    // A slot outside the chain, or a previous that is not its predecessor, changes nothing.
    void unlink(int32_t index, int32_t previous);
    // Frees the slot of a valid handle: its generation moves on and it leaves the chain (when it
    // is in it); the object stays for reuse. An invalid handle changes nothing.
    void free(uint32_t handle);
    bool isValid(uint32_t handle) const;
    void unlock(uint32_t handle); // clears the locked bit of a valid handle's slot

    uint32_t getCapacity() const { return capacity; }
    uint32_t getUsed() const { return used; }
    int32_t getHead() const { return head; }
    int32_t getTail() const { return tail; }
    uint32_t getPackageCount() const { return packageCount; }
    uint64_t getPackage(uint32_t index) const { return index < kMaxPackages ? packages[index] : 0; }
    const Slot* getSlot(uint32_t index) const { return index < capacity ? &slots[index] : nullptr; }
    // True when the chain holds exactly the allocated slots, `used` of them, head to tail
    // (a test and debug check).
    bool validate() const;

private:
    int32_t takeFreeSlot() const;
    int32_t takeOldestUnheld();
    void unlink(int32_t index);
    qevo::QEerrno prepareObject(Slot& slot, const qevo::QeRnParticleEffectDesc& desc);
    void appendToChain(int32_t index);
    Slot* slotOf(uint32_t handle) const; // null for an invalid handle

    qevo::QeIAllocPool* pool;                   // the owner's; the slot array comes from it
    ParticleEffectSpawner* spawner = nullptr;   // not owned
    uint64_t packages[kMaxPackages] = {};
    uint32_t packageCount = 0;
    uint32_t capacity = 0;
    uint32_t used = 0;
    int32_t head = -1;
    int32_t tail = -1;
    Slot* slots = nullptr; // capacity entries, from pool
};

// One effect an owner can show: which effect, where it hangs, and the handle of its instance.
struct ParticleEffectHandle {
    static constexpr uint32_t kNameBytes = 32;
    enum EmitterOperation : uint32_t { eEmitterAdd = 0, eEmitterScale = 1, eEmitterAssign = 2 };

    // Names the effect (cut to 31 characters) and finds its attach point: -1 without a point
    // name, 0 when the helper has no point list, else the helper's index of the name (-1 when
    // absent). The handle becomes kNoHandle; the caller sets the table.
    void setup(const char* name, const char* attachPointName, AttachmentHelper* helper, uint32_t package);
    // 1 when the effect plays (restarted from the beginning), 0 when no instance could be had.
    int32_t acquire(bool keep);
    // Posts stop when the handle resolves; with keepSlot the handle stays valid for a later
    // acquire, otherwise the slot is freed. 0 when the handle did not resolve.
    int32_t release(bool keepSlot);
    void stop();                                   // clear: every live particle goes at once
    void apply(const qevo::QeMatrix4& world);      // the effect's world transform
    void setViewMask(uint32_t mask);               // bit i: drawn in viewport i
    // The emitter keeps one override per parameter id.
    void setEmitterParameter(float value, uint32_t emitter, uint32_t parameter, EmitterOperation operation);
    // The effect with its slot locked, or null; the caller ends with unmark.
    qevo::QeRenderParticleEffect* resolve();
    void unmark();
    // Frees the slot without posting anything (a playing effect runs on until its slot is
    // reused) and forgets the handle.
    void reset();
    bool isSetUp() const { return table != nullptr && name[0] != 0; }

    ParticleEffectTable* table = nullptr;
    AttachmentHelper* helper = nullptr; // null: not attached
    uint32_t package = 0;
    char name[kNameBytes] = {};
    int32_t attachPoint = -1;
    uint32_t handle = ParticleEffectTable::kNoHandle;
};

} // namespace game
