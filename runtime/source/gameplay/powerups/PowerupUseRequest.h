// One use of a power-up: who used it, which kind, which shot of a triple or spread, the karts it
// may reach and how often it hit. A request from a `PowerupUseRequestPool` is shared by
// reference count between the power-up that made it, the weapons it launched and the network
// handlers; it starts at count 0, each holder retains it and the last release gives it back to
// its pool. A request built on the stack (no pool) is a plain record and is never counted.
// Update thread only.
#pragma once
#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class Kart;
class PowerupUseRequestPool;

enum PowerupFireDirection : uint32_t {
    kFireDefault = 0,
    kFireAlternative = 1,
    kFireForwards = 2,
    kFireBackwards = 3,
};

struct PowerupUseRequest {
    static constexpr uint32_t kNoPlayer = 12;
    static constexpr uint32_t kMaxTargets = 11;
    // Launch variants 4 to 8 are the shots of a spread; 9 is the last variant the wire carries.
    static constexpr uint32_t kFirstSpreadVariant = 4;
    static constexpr uint32_t kLastSpreadVariant = 8;

    // Records the using kart and its list index (kNoPlayer when it is not listed). The target
    // list and the hit count are left alone: `setUserWithTargets` fills them.
    void setUser(Kart* kart, uint32_t kartIndex)
    {
        user = kart;
        userIndex = kart != nullptr ? kartIndex : kNoPlayer;
    }
    // The use's user as a power-up sets it: every other kart of the kart's module joins the target
    // list in module order (at most 11), the hit count starts at 0, an aim selection of 1 to 3
    // becomes the launch variant and the source object is the kart.
    void setUserWithTargets(Kart& kart, uint32_t aimSelection);

    bool isSpread() const { return launchVariant >= kFirstSpreadVariant && launchVariant <= kLastSpreadVariant; }

    void retain() { ++refCount; }
    // Count - 1; at 0 a pooled request goes back to its pool (the caller's pointer is then stale).
    void release();
    // A new request of the same pool, a copy of this one with count 1; null when the pool is full
    // or this request has no pool.
    PowerupUseRequest* clone() const;

    PowerupUseRequestPool* allocator = nullptr; // the pool it returns to; null for a stack record
    uint32_t refCount = 0;
    Kart* user = nullptr;            // not owned; null for a launch by a track object
    uint32_t userIndex = kNoPlayer;  // the player slot that owns what the use launches
    const void* sourceObject = nullptr; // what the use comes from (the user kart, a weapon); identity only
    uint32_t peer = 0;               // network peer the use came from; 0 for this machine offline
    uint32_t targetCount = 0;
    Kart* targets[kMaxTargets] = {}; // not owned
    uint32_t kind = 0;               // power-up kind, 0 to 17 (a triple's own kind)
    uint32_t displayKind = 0;        // the kind the holder showed at the use
    uint32_t tripleIndex = 0;        // which single of a triple fires, 0 to 2
    uint32_t launchVariant = kFireDefault; // PowerupFireDirection, or a spread shot 4 to 8
    uint32_t hitCount = 0;
    float awardTime = 0.0f;          // game clock (s) when the power-up was created
    uint8_t launcherId[16] = {};     // object id of a launching track object (a spawner); zero for karts
    // With valuesFlag set, the game-value record whose values replace the launched weapon's
    // defaults (the shockwave's value table); at most 127 characters.
    static constexpr uint32_t kValuesNameBytes = 128;
    char valuesName[kValuesNameBytes] = {};
    uint8_t valuesFlag = 0;
    void setValuesRecord(const char* name); // null or "" clears the flag
};

// A fixed number of requests carved from one named pool at construction; taking one when all are
// live gives null. The live count is what the race's tear-down checks.
class PowerupUseRequestPool {
public:
    PowerupUseRequestPool(qevo::QeIAllocPool& pool, uint32_t capacity);
    ~PowerupUseRequestPool();
    PowerupUseRequestPool(const PowerupUseRequestPool&) = delete;
    PowerupUseRequestPool& operator=(const PowerupUseRequestPool&) = delete;

    // A default request of this pool at count 0; null when none is free.
    PowerupUseRequest* take();
    void giveBack(PowerupUseRequest* request);
    uint32_t getLiveCount() const { return liveCount; }
    uint32_t getCapacity() const { return capacity; }

private:
    qevo::QeIAllocPool& pool;
    PowerupUseRequest* slots = nullptr;
    uint8_t* inUse = nullptr;
    uint32_t capacity = 0;
    uint32_t liveCount = 0;
};

} // namespace game
