// Use requests and their pool.
#include "gameplay/powerups/PowerupUseRequest.h"

#include "base/core/memory/QeAllocPool.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"

#include <new>

namespace game {

// Fills the record of one power-up use and manages the fixed pool such records come from. A taken
// request starts at count 0 with its allocator set; retain and release move the count, and the
// release that reaches 0 hands the slot back through giveBack. Here the user's own slot is skipped
// in the target walk, so with karts in slots 0, 1 and 2 and the user in 1, the targets are 0 and
// 2.
void PowerupUseRequest::setUserWithTargets(Kart& kart, uint32_t aimSelection)
{
    KartModule* module = kart.owner != nullptr ? kart.owner->getKartModule() : nullptr;
    setUser(&kart, module != nullptr ? module->indexOfKart(&kart) : kNoPlayer);
    if (userIndex >= KartModule::kMaxKarts)
        userIndex = kNoPlayer;
    targetCount = 0;
    hitCount = 0;
    for (uint32_t i = 0; module != nullptr && i < KartModule::kMaxKarts && targetCount < kMaxTargets; ++i) {
        Kart* other = module->getKart(i);
        if (other != nullptr && other != &kart)
            targets[targetCount++] = other;
    }
    if (aimSelection >= kFireAlternative && aimSelection <= kFireBackwards)
        launchVariant = aimSelection;
    sourceObject = &kart;
}

void PowerupUseRequest::setValuesRecord(const char* name)
{
    valuesFlag = name != nullptr && name[0] != 0 ? 1 : 0;
    uint32_t i = 0;
    // Stops at index 127 at the latest, which leaves room for the terminator; a cleared flag skips
    // the copy and leaves an empty name.
    for (; valuesFlag != 0 && i + 1 < kValuesNameBytes && name[i] != 0; ++i)
        valuesName[i] = name[i];
    valuesName[i] = 0;
}

void PowerupUseRequest::release()
{
    // The guard keeps a count of 0 from wrapping round, so releasing a request nobody retained
    // also returns it.
    if (refCount > 0)
        --refCount;
    if (refCount == 0 && allocator != nullptr)
        allocator->giveBack(this);
}

PowerupUseRequest* PowerupUseRequest::clone() const
{
    PowerupUseRequest* copy = allocator != nullptr ? allocator->take() : nullptr;
    if (copy == nullptr)
        return nullptr;
    *copy = *this;
    // The assignment copied the source's count as well. The caller owns this one reference, unlike
    // after take, which gives count 0.
    copy->refCount = 1;
    return copy;
}

PowerupUseRequestPool::PowerupUseRequestPool(qevo::QeIAllocPool& pool, uint32_t capacity) : pool(pool)
{
    void* memory = capacity > 0 ? pool.allocate(capacity * sizeof(PowerupUseRequest), alignof(PowerupUseRequest) < 8 ? 8 : alignof(PowerupUseRequest)) : nullptr;
    void* flags = memory != nullptr ? pool.allocate(capacity, 8) : nullptr;
    // On failure the capacity member stays 0, so take finds no slot and returns null.
    if (memory == nullptr || flags == nullptr) {
        pool.deallocate(memory);
        return;
    }
    slots = static_cast<PowerupUseRequest*>(memory);
    inUse = static_cast<uint8_t*>(flags);
    for (uint32_t i = 0; i < capacity; ++i) {
        new (&slots[i]) PowerupUseRequest();
        inUse[i] = 0;
    }
    this->capacity = capacity;
}

PowerupUseRequestPool::~PowerupUseRequestPool()
{
    pool.deallocate(slots);
    pool.deallocate(inUse);
}

PowerupUseRequest* PowerupUseRequestPool::take()
{
    for (uint32_t i = 0; i < capacity; ++i) {
        if (inUse[i] != 0)
            continue;
        inUse[i] = 1;
        ++liveCount;
        // The reset also clears the allocator, so it must be set afterwards.
        slots[i] = PowerupUseRequest();
        slots[i].allocator = this;
        return &slots[i];
    }
    return nullptr;
}

void PowerupUseRequestPool::giveBack(PowerupUseRequest* request)
{
    if (request < slots || request >= slots + capacity)
        return;
    const uint32_t index = uint32_t(request - slots);
    // A slot that is already free is ignored, which keeps liveCount from dropping twice.
    if (inUse[index] == 0)
        return;
    inUse[index] = 0;
    --liveCount;
}

} // namespace game
