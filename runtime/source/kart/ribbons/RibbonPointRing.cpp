// The ribbon point ring.
#include "kart/ribbons/RibbonPointRing.h"

#include "base/core/memory/QeAllocPool.h"

#include <cmath>
#include <cstring>

namespace game {

// Keeps a trail of points in a ring of pool memory, with running length and upload spans. A push
// measures the point against the live head, drops old points until it fits, stores it at the tail
// and copies it into the next slot as the live head. Pushes and drops leave the spans as they
// were, so computeSpans has to run before the spans are read for upload.
qevo::QEerrno RibbonPointRing::initialise(qevo::QeIAllocPool& from, uint32_t count)
{
    release();
    if (count < kMinSlots)
        count = kMinSlots;
    void* block = from.allocate(count * uint32_t(sizeof(RibbonPoint)), 16);
    if (block == nullptr)
        return qevo::QE_ENOMEM;
    pool = &from;
    slots = static_cast<RibbonPoint*>(block);
    slotCount = count;
    // The one-slot span that clear computes covers slot 0, which zeroing makes equal to the zeroed
    // live head.
    std::memset(slots, 0, count * sizeof(RibbonPoint));
    clear();
    return qevo::QE_OK;
}

void RibbonPointRing::release()
{
    if (slots != nullptr)
        pool->deallocate(slots);
    slots = nullptr;
    slotCount = 0;
    head = tail = held = 0;
    totalLength = 0.0f;
    pushedAny = false;
    spans[0] = spans[1] = RibbonSpan{0, 0};
}

void RibbonPointRing::clear()
{
    head = tail = held = 0;
    totalLength = 0.0f;
    pushedAny = false;
    firstPoint = liveHead = RibbonPoint{};
    computeSpans();
}

qevo::QEerrno RibbonPointRing::resize(uint32_t count)
{
    if (pool == nullptr)
        return qevo::QE_EINVAL;
    if (count < kMinSlots)
        count = kMinSlots;
    RibbonPoint* fresh = static_cast<RibbonPoint*>(pool->allocate(count * uint32_t(sizeof(RibbonPoint)), 16));
    if (fresh == nullptr)
        return qevo::QE_ENOMEM;
    std::memset(fresh, 0, count * sizeof(RibbonPoint));
    // One slot stays free for the live head. With 5 held and 4 new slots, 3 are kept: old points
    // 2, 3 and 4 land in slots 0 to 2 and the tail becomes 3.
    const uint32_t kept = held < count - 1 ? held : count - 1;
    float length = 0.0f;
    for (uint32_t i = 0; i < kept; ++i) {
        fresh[i] = at(held - kept + i);
        length += fresh[i].segment;
    }
    pool->deallocate(slots);
    slots = fresh;
    slotCount = count;
    head = 0;
    held = kept;
    tail = kept;
    totalLength = length;
    slots[tail] = liveHead;
    computeSpans();
    return qevo::QE_OK;
}

void RibbonPointRing::push(const RibbonPoint& point)
{
    RibbonPoint p = point;
    if (pushedAny) {
        const float dx = p.x - liveHead.x, dy = p.y - liveHead.y, dz = p.z - liveHead.z;
        p.segment = std::sqrt(dx * dx + dy * dy + dz * dz);
    } else {
        p.segment = 0.0f;
        firstPoint = p;
        pushedAny = true;
    }
    liveHead = p;
    // The new point and the live head copy both need a slot. With 4 slots and 3 held, 4 < 5 drops
    // one, and the push brings the count back to 3.
    while (held > 0 && slotCount < held + 2)
        dropOldest();
    slots[tail] = p;
    totalLength += p.segment;
    ++held;
    tail = (tail + 1) % slotCount;
    slots[tail] = liveHead;
}

bool RibbonPointRing::dropOldest()
{
    if (held == 0)
        return false;
    totalLength -= slots[head].segment;
    head = (head + 1) % slotCount;
    --held;
    if (held == 0)
        totalLength = 0.0f; // no rounding residue once the trail is empty
    return true;
}

void RibbonPointRing::computeSpans()
{
    const uint32_t bytes = uint32_t(sizeof(RibbonPoint));
    if (slotCount == 0) {
        spans[0] = spans[1] = RibbonSpan{0, 0};
        return;
    }
    if (head <= tail) {
        spans[0] = RibbonSpan{head, (tail - head + 1) * bytes};
        spans[1] = RibbonSpan{0, 0};
    } else {
        // The run wraps. With 4 slots, head 2 and tail 0, the spans are 64 bytes from slot 2 and
        // 32 bytes from slot 0, three points in all.
        spans[0] = RibbonSpan{head, (slotCount - head) * bytes};
        spans[1] = RibbonSpan{0, (tail + 1) * bytes};
    }
}

} // namespace game
