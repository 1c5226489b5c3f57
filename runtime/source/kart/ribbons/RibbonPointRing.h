// A ribbon's trail points in a ring of slots. Invariant: the held points run from `head` to the
// slot before `tail` in ring order, oldest first, and slot `tail` always holds a copy of the live
// head, so the shader gets held + 1 points with the emitter's current point last; at most
// slots - 1 points are held. Render thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

// 32 bytes, also the layout of one point in the shader's point array.
struct RibbonPoint {
    float x, y, z;
    float number;       // counts every point the instance emitted
    float sideX, sideY, sideZ;
    float segment;      // distance from the previous point
};

// One run of slots to upload: `start` is a slot index, `bytes` 32 per point.
struct RibbonSpan {
    uint32_t start;
    uint32_t bytes;
};

class RibbonPointRing {
public:
    static constexpr uint32_t kMinSlots = 2;

    RibbonPointRing() = default;
    ~RibbonPointRing() { release(); }
    RibbonPointRing(const RibbonPointRing&) = delete;
    RibbonPointRing& operator=(const RibbonPointRing&) = delete;

    // Empty, with `slots` slots (at least kMinSlots) from `pool`; 12 when the pool refuses.
    qevo::QEerrno initialise(qevo::QeIAllocPool& pool, uint32_t slots);
    void release();
    void clear(); // empty, slots kept
    // `slots` slots keeping the newest points (at most slots - 1) in order from slot 0; 12 (ring
    // unchanged) when the pool refuses.
    qevo::QEerrno resize(uint32_t slots);

    // The point becomes the live head; its segment is set to the distance from the previous head.
    void push(const RibbonPoint& point);
    bool dropOldest(); // false when nothing is held
    void computeSpans();

    uint32_t getHeld() const { return held; }
    uint32_t getSlotCount() const { return slotCount; }
    float getTotalLength() const { return totalLength; }
    // Point i of the held + 1 uploaded points, 0 the oldest, held the live head.
    const RibbonPoint& at(uint32_t i) const { return slots[(head + i) % slotCount]; }
    const RibbonPoint& getLiveHead() const { return liveHead; }
    const RibbonPoint& getFirstPoint() const { return firstPoint; }
    const RibbonPoint* getSlots() const { return slots; }
    const RibbonSpan& getSpan(uint32_t i) const { return spans[i]; }

private:
    qevo::QeIAllocPool* pool = nullptr;
    RibbonPoint* slots = nullptr; // slotCount, from pool
    uint32_t slotCount = 0;
    uint32_t head = 0;
    uint32_t tail = 0;
    uint32_t held = 0;
    float totalLength = 0.0f;
    RibbonPoint firstPoint = {};
    RibbonPoint liveHead = {};
    bool pushedAny = false;
    RibbonSpan spans[2] = {};
};

} // namespace game
