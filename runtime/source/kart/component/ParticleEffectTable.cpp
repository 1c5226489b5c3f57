// The particle-effect table and its handles. Slot reuse costs two commands (clear, set effect);
// only a slot's first effect spawns an object.
#include "kart/component/ParticleEffectTable.h"

#include "animation/AttachmentHelper.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/maths/QeVector.h"
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"

#include <cstring>
#include <new>

namespace game {

using namespace qevo;

namespace {

// Hands out pooled effect slots through handles that pack a generation in the high 16 bits and a
// slot index in the low 16. Slots in use form a singly linked chain from head, the oldest, to
// tail, the newest. create takes a free slot or recycles the oldest one that is neither locked nor
// kept, prepares its object and raises the generation, so that earlier handles stop matching. A
// ParticleEffectHandle remembers a name, package and attachment point; acquire creates the slot
// when needed, and its other calls look the slot up, post to the effect and unlock it.
uint32_t slotIndexOf(uint32_t handle) { return handle & 0xFFFFu; }
uint16_t generationOf(uint32_t handle) { return uint16_t(handle >> 16); }

// Cut to 31 characters in a zero-filled 32-byte field, so the terminator always fits.
void copyEffectName(char out[ParticleEffectHandle::kNameBytes], const char* text)
{
    memset(out, 0, ParticleEffectHandle::kNameBytes);
    if (text != nullptr)
        strncpy(out, text, ParticleEffectHandle::kNameBytes - 1);
}

void resetSlot(ParticleEffectTable::Slot& slot)
{
    slot.generation = 0;
    slot.object = ParticleEffectObject{};
    slot.flags = 0;
    slot.next = -1;
}

} // namespace

ParticleEffectSpawner::~ParticleEffectSpawner() = default;

// Despawns through spawner and frees through pool, so both must outlive the table.
ParticleEffectTable::~ParticleEffectTable() { clearAll(); }

QEerrno ParticleEffectTable::construct(uint32_t slotCount, const uint64_t* packageIds, uint32_t count,
                                       ParticleEffectSpawner* effectSpawner)
{
    spawner = effectSpawner;
    // Extra package ids are dropped, and entries past the count stay zero.
    packageCount = count < kMaxPackages ? count : kMaxPackages;
    memset(packages, 0, sizeof(packages));
    if (packageIds != nullptr)
        memcpy(packages, packageIds, packageCount * sizeof(uint64_t));
    const uint32_t wanted = slotCount < kMaxCapacity ? slotCount : kMaxCapacity;
    // The array only grows: asked for 16 slots after 32, the table keeps all 32; asked for more,
    // it gives the old array back and allocates a new one.
    if (wanted > capacity) {
        // Objects of the old array would be lost with it: they go back to the world first.
        clearAll();
        capacity = wanted;
    }
    if (slots == nullptr && capacity > 0) {
        if (pool == nullptr) {
            capacity = 0;
            return qeSetErrno(QE_EFAULT);
        }
        void* memory = pool->allocate(capacity * uint32_t(sizeof(Slot)), alignof(Slot) < 8 ? 8 : alignof(Slot));
        if (memory == nullptr) {
            // Capacity goes back to zero so that it agrees with the null array; slotOf then
            // refuses each handle by its index.
            capacity = 0;
            return qeSetErrno(QE_ENOMEM);
        }
        slots = static_cast<Slot*>(memory);
        for (uint32_t i = 0; i < capacity; ++i)
            new (&slots[i]) Slot{};
    }
    // A kept array may still hold objects from its earlier use; in a fresh one this loop finds
    // none.
    for (uint32_t i = 0; i < capacity; ++i) {
        if (slots[i].object.object != nullptr && spawner != nullptr)
            spawner->despawnEffectObject(slots[i].object);
        resetSlot(slots[i]);
    }
    head = tail = -1;
    used = 0;
    return QE_OK;
}

void ParticleEffectTable::clearAll()
{
    if (slots != nullptr) {
        for (uint32_t i = 0; i < capacity; ++i) {
            if (slots[i].object.object != nullptr && spawner != nullptr)
                spawner->despawnEffectObject(slots[i].object);
            resetSlot(slots[i]);
        }
        // The array exists only if pool was set when it was allocated, so pool needs no test here.
        pool->deallocate(slots);
        slots = nullptr;
    }
    head = tail = -1;
    capacity = used = 0;
}

// Slots already playing are untouched; the new id is read at the next create or play that names
// this index. An index out of range is ignored.
void ParticleEffectTable::setPackage(uint32_t index, uint64_t packageId)
{
    if (index < kMaxPackages)
        packages[index] = packageId;
}

// The index is tested before the slot is read. A handle goes stale once its slot's generation
// moves on, as it does in free, create and play.
ParticleEffectTable::Slot* ParticleEffectTable::slotOf(uint32_t handle) const
{
    const uint32_t index = slotIndexOf(handle);
    if (index >= capacity || slots[index].generation != generationOf(handle))
        return nullptr;
    return &slots[index];
}

bool ParticleEffectTable::isValid(uint32_t handle) const { return slotOf(handle) != nullptr; }

QeRenderParticleEffect* ParticleEffectTable::get(uint32_t handle)
{
    Slot* slot = slotOf(handle);
    if (slot == nullptr)
        return nullptr;
    // The lock keeps takeOldestUnheld from recycling the slot while the caller uses the effect. It
    // is a flag and not a count, so one unlock ends several gets.
    slot->flags |= eLocked;
    return slot->object.effect;
}

// Does no check of its own: the handle must be one that get has just resolved, as in acquire.
// objectOf is the variant that returns null for a stale handle.
QeWorldObjectRecord* ParticleEffectTable::getObject(uint32_t handle) const
{
    return slots[slotIndexOf(handle)].object.object;
}

void ParticleEffectTable::unlock(uint32_t handle)
{
    if (Slot* slot = slotOf(handle))
        slot->flags &= ~eLocked;
}

int32_t ParticleEffectTable::takeFreeSlot() const
{
    for (uint32_t i = 0; i < capacity; ++i) {
        if ((slots[i].flags & eAllocated) == 0)
            return int32_t(i);
    }
    return -1;
}

// The chain has no back links, so the walk carries the previous slot along. With 2, 5, 7 in the
// chain, removing 5 links 2 to 7, and removing 7 makes 5 the tail. An index that is not in the
// chain changes nothing, and the slot keeps its object for reuse.
void ParticleEffectTable::unlink(int32_t index)
{
    int32_t previous = -1;
    for (int32_t at = head; at != -1; previous = at, at = slots[at].next) {
        if (at != index)
            continue;
        if (previous == -1)
            head = slots[at].next;
        else
            slots[previous].next = slots[at].next;
        if (tail == at)
            tail = previous;
        slots[at].flags &= ~(eAllocated | eKept);
        slots[at].next = -1;
        --used;
        return;
    }
}

// New slots join at the tail, so the first match from the head is the oldest. With 3 (kept), 0, 4
// in the chain it takes 0 and leaves 3, 4. When every slot is locked or kept it returns -1 and
// create gives no handle.
int32_t ParticleEffectTable::takeOldestUnheld()
{
    for (int32_t at = head; at != -1; at = slots[at].next) {
        if ((slots[at].flags & (eLocked | eKept)) == 0) {
            unlink(at);
            return at;
        }
    }
    return -1;
}

QEerrno ParticleEffectTable::prepareObject(Slot& slot, const QeRnParticleEffectDesc& desc)
{
    if (slot.object.object == nullptr) {
        if (spawner == nullptr)
            return qeSetErrno(QE_EFAULT);
        ParticleEffectObject spawned;
        const QEerrno err = spawner->spawnEffectObject(desc, &spawned);
        if (err != QE_OK)
            return err;
        slot.object = spawned;
        // The render side builds a new object's effect only when told; a start before that
        // finds no effect and the object never shows.
        if (spawned.effect != nullptr && spawned.effect->isDirty())
            spawned.effect->postClear3();
        return QE_OK;
    }
    if (slot.object.effect != nullptr) {
        // The old effect is cleared before the new description is set, on the same object.
        slot.object.effect->postReset();
        slot.object.effect->postSetup40(&desc);
    }
    return QE_OK;
}

// The slot must not be in the chain already; play unlinks it first for that reason.
void ParticleEffectTable::appendToChain(int32_t index)
{
    if (tail != -1)
        slots[tail].next = index;
    if (head == -1)
        head = index;
    tail = index;
    slots[index].next = -1;
    ++used;
}

uint32_t ParticleEffectTable::create(const char* effectName, uint32_t packageIndex, bool keep)
{
    // The list has 24 entries whatever the count in use: an index past it names no package.
    if (packageIndex >= kMaxPackages)
        return kNoHandle;
    int32_t index = used < capacity ? takeFreeSlot() : -1;
    if (index == -1)
        index = takeOldestUnheld();
    if (index == -1)
        return kNoHandle;

    QeRnParticleEffectDesc desc = {};
    desc.packId = packages[packageIndex];
    copyEffectName(desc.effectName, effectName);
    Slot& slot = slots[index];
    if (prepareObject(slot, desc) != QE_OK)
        return kNoHandle;
    // Slot 5 going from generation 2 to 3 yields the handle 3 * 65536 + 5 = 196613, and the handle
    // made with generation 2 no longer resolves.
    ++slot.generation;
    slot.flags |= eAllocated | (keep ? eKept : 0u);
    appendToChain(index);
    return uint32_t(slot.generation) << 16 | uint32_t(index);
}

// Takes exactly the slot asked for, even a locked or kept one, and its former holder's handle
// stops matching. The old chain entry is removed only after prepareObject succeeds, so a failure
// leaves the slot's place in the chain as it was.
uint32_t ParticleEffectTable::play(uint32_t slotIndex, const char* effectName, uint32_t packageIndex, uint32_t options)
{
    if (slotIndex >= capacity || packageIndex >= kMaxPackages)
        return kNoHandle;
    QeRnParticleEffectDesc desc = {};
    desc.packId = packages[packageIndex];
    copyEffectName(desc.effectName, effectName);
    Slot& slot = slots[slotIndex];
    if (prepareObject(slot, desc) != QE_OK)
        return kNoHandle;
    // Appended a second time the chain would loop through the slot.
    if ((slot.flags & eAllocated) != 0)
        unlink(int32_t(slotIndex));
    ++slot.generation;
    // Only the kept bit of options gets through, so a caller cannot set the table's other flags.
    slot.flags |= eAllocated | (options & eKept);
    appendToChain(int32_t(slotIndex));
    return uint32_t(slot.generation) << 16 | slotIndex;
}

QeWorldObjectRecord* ParticleEffectTable::objectOf(uint32_t handle) const
{
    const Slot* slot = slotOf(handle);
    return slot != nullptr ? slot->object.object : nullptr;
}

// Skips the walk when the caller knows the predecessor. A previous of -1 falls back to the walking
// version, and a wrong predecessor changes nothing.
void ParticleEffectTable::unlink(int32_t index, int32_t previous)
{
    if (previous == -1) {
        unlink(index);
        return;
    }
    if (index < 0 || uint32_t(index) >= capacity || previous < 0 || uint32_t(previous) >= capacity ||
        slots[previous].next != index || (slots[index].flags & eAllocated) == 0)
        return;
    slots[previous].next = slots[index].next;
    if (tail == index)
        tail = previous;
    slots[index].flags &= ~(eAllocated | eKept);
    slots[index].next = -1;
    --used;
}

void ParticleEffectTable::free(uint32_t handle)
{
    Slot* slot = slotOf(handle);
    if (slot == nullptr)
        return;
    // Raised so that this handle and its copies stop resolving; a second free with the same handle
    // does nothing.
    ++slot->generation;
    unlink(int32_t(slotIndexOf(handle)));
}

bool ParticleEffectTable::validate() const
{
    uint32_t walked = 0;
    int32_t last = -1;
    for (int32_t at = head; at != -1; last = at, at = slots[at].next) {
        // Counting against used also ends a looping chain: with two slots in use, the third step
        // returns false.
        if (at < 0 || uint32_t(at) >= capacity || (slots[at].flags & eAllocated) == 0 || ++walked > used)
            return false;
    }
    if (walked != used || last != tail)
        return false;
    // The walk cannot see a slot that is marked allocated but missing from the chain; this count
    // does.
    uint32_t allocated = 0;
    for (uint32_t i = 0; i < capacity; ++i)
        allocated += (slots[i].flags & eAllocated) != 0 ? 1u : 0u;
    return allocated == used;
}

// Spawns nothing: the slot is made at the first acquire. Without a point name attachPoint is -1
// and the effect stays unattached.
void ParticleEffectHandle::setup(const char* effectName, const char* attachPointName, AttachmentHelper* attachment,
                                 uint32_t packageIndex)
{
    helper = attachment;
    package = packageIndex;
    copyEffectName(name, effectName);
    if (attachPointName == nullptr)
        attachPoint = -1;
    else if (attachment == nullptr || !attachment->hasPointList())
        attachPoint = 0;
    else
        attachPoint = attachment->findPointIndex(attachPointName);
    handle = ParticleEffectTable::kNoHandle;
}

int32_t ParticleEffectHandle::acquire(bool keep)
{
    if (table == nullptr)
        return 0;
    QeRenderParticleEffect* effect = table->get(handle);
    // Null also when the slot was recycled for another effect since the last use, so a new one is
    // created. keep matters only here; a slot still held keeps its earlier setting.
    if (effect == nullptr) {
        handle = table->create(name, package, keep);
        effect = table->get(handle);
        if (effect == nullptr)
            return 0;
    }
    if (helper != nullptr) {
        QeWorldObjectRecord* object = table->getObject(handle);
        // A reused object may still hang from its last use, so it is detached even when no point
        // follows.
        helper->detachObject(object);
        // The attachment pass of this frame has run: placed now, the effect starts where it
        // hangs, not where its object last stood (a new object at the origin), which would hand
        // its first particles the whole jump as their speed.
        if (attachPoint != -1 && helper->attachToPointIndex(attachPoint, object) == QE_OK)
            helper->placeAttached(object);
    }
    effect->show();
    table->unlock(handle);
    return 1;
}

int32_t ParticleEffectHandle::release(bool keepSlot)
{
    QeRenderParticleEffect* effect = table != nullptr ? table->get(handle) : nullptr;
    if (effect == nullptr)
        return 0;
    effect->hide();
    // Must come before free, which raises the generation: after that unlock would no longer find
    // the slot and the lock would stay set.
    table->unlock(handle);
    // With keepSlot the handle stays valid and the next acquire shows the same slot again, unless
    // create has recycled it meanwhile.
    if (!keepSlot)
        table->free(handle);
    return 1;
}

// Unlike release, leaves the slot allocated and the handle valid.
void ParticleEffectHandle::stop()
{
    if (QeRenderParticleEffect* effect = resolve()) {
        effect->postReset();
        unmark();
    }
}

void ParticleEffectHandle::apply(const QeMatrix4& world)
{
    if (QeRenderParticleEffect* effect = resolve()) {
        effect->setTransform(world);
        unmark();
    }
}

void ParticleEffectHandle::setViewMask(uint32_t mask)
{
    if (QeRenderParticleEffect* effect = resolve()) {
        effect->postInt13(mask);
        unmark();
    }
}

void ParticleEffectHandle::setEmitterParameter(float value, uint32_t emitter, uint32_t parameter,
                                               EmitterOperation operation)
{
    // With a stale handle the value is dropped, not remembered, so it has to be posted again once
    // acquire has made a new slot.
    if (QeRenderParticleEffect* effect = resolve()) {
        effect->postVector(value, emitter, parameter, operation);
        unmark();
    }
}

// A non-null result leaves the slot locked, so the caller must follow it with unmark.
QeRenderParticleEffect* ParticleEffectHandle::resolve() { return table != nullptr ? table->get(handle) : nullptr; }

void ParticleEffectHandle::unmark()
{
    if (table != nullptr)
        table->unlock(handle);
}

void ParticleEffectHandle::reset()
{
    if (table == nullptr)
        return;
    table->free(handle);
    handle = ParticleEffectTable::kNoHandle;
}

} // namespace game
