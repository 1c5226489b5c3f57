// The model plugin's cross-fade state: per point-of-interest index (0 to 15) a pool of 256 blend
// records, a table of 1024 blend slots (each naming one record per point-of-interest index, -1
// none), and the request list the hierarchical visibility jobs append to. Slots and records are
// taken and returned on the render thread; the jobs only read them and append requests with an
// atomic reservation.
#pragma once
#include "base/core/QeErrno.h"

#include <atomic>
#include <cstdint>

namespace qevo {

class QeIAllocPool;

constexpr uint32_t QE_RN_BLEND_POI_COUNT = 16;
constexpr uint32_t QE_RN_BLEND_RECORDS = 256;  // per point-of-interest index
constexpr uint32_t QE_RN_BLEND_SLOTS = 1024;
constexpr uint32_t QE_RN_BLEND_REQUESTS = 1024;

struct QeRnBlendRecord {
    float weight;     // 0 to 2 over a fade
    uint8_t modes[2]; // from and to: a node's states (0 own mesh, 1 children, 2 nothing), a mesh's levels
    uint8_t target;   // the target state or level
    uint8_t live;     // 1 while a slot names the record
    uint8_t reserved[8];
};
static_assert(sizeof(QeRnBlendRecord) == 16, "16-byte blend records");

struct QeRnBlendSlot {
    int16_t records[QE_RN_BLEND_POI_COUNT]; // per point-of-interest index; -1 none
};
static_assert(sizeof(QeRnBlendSlot) == 32, "32-byte blend slots");

enum QeRnBlendRequestKind : uint8_t {
    QE_RN_BLEND_CREATE = 0, // a record for a node or mesh that crossed a boundary
    QE_RN_BLEND_CHANGE = 1, // a new target for a live record
};

struct QeRnBlendRequest {
    uint8_t kind;      // QeRnBlendRequestKind
    uint8_t target;
    uint8_t states[2];
    uint8_t isMesh;    // bit 0: a mesh record (1) or a node record (0)
    uint8_t poiIndex;
    uint16_t record;   // change requests
    float value;       // the new target of a change; weight 1.0 for a create
    const void* owner; // the node or LOD mesh
};

class QeRnModelBlendState {
public:
    // Every pool full of free records, every slot free, no request. 12 without memory.
    QEerrno init(QeIAllocPool& pool);
    void release();

    // A free slot with no records (-1 when none is left).
    int32_t takeSlot();
    // Each record the slot names goes back to its pool, cleared; the slot is cleared and freed.
    void releaseSlot(uint32_t slot);
    // A record of that point-of-interest index for the slot (-1 when none is left or the index is
    // above 15); weight 0.
    int32_t takeRecord(uint32_t slot, uint32_t poiIndex);
    // The slot's record of that index goes back to its pool, cleared. True when the slot names
    // no record any more.
    bool releaseRecord(uint32_t slot, uint32_t poiIndex);
    bool isSlotTaken(uint32_t slot) const { return slot < QE_RN_BLEND_SLOTS && owners != nullptr && taken[slot] != 0; }
    // What a taken slot fades: a node or a LOD mesh (isMesh), as the requests name it.
    void setSlotOwner(uint32_t slot, const void* owner, bool isMesh);
    const void* getSlotOwner(uint32_t slot) const { return isSlotTaken(slot) ? owners[slot] : nullptr; }
    bool isMeshSlot(uint32_t slot) const { return isSlotTaken(slot) && taken[slot] == 2; }

    // Any thread: false (dropped) unless index + 1 stays below the capacity.
    bool appendRequest(const QeRnBlendRequest& request);
    uint32_t getRequestCount() const { return requestCount.load(std::memory_order_acquire); }
    const QeRnBlendRequest* getRequests() const { return requests; }
    void clearRequests() { requestCount.store(0, std::memory_order_release); }
    // Render thread, between the jobs of two frames: requests naming a freed node or mesh are
    // dropped (their owner becomes null).
    void cancelRequests(const void* owner);
    QeRnBlendRequest* getRequestsForUpdate() { return requests; }

    const QeRnBlendSlot* getSlots() const { return slots; }
    QeRnBlendRecord* getRecords(uint32_t poiIndex) const { return records[poiIndex]; }
    uint32_t getFreeSlotCount() const { return freeSlotCount; }
    uint32_t getFreeRecordCount(uint32_t poiIndex) const { return freeRecordCount[poiIndex]; }

private:
    QeIAllocPool* pool = nullptr;
    QeRnBlendRecord* records[QE_RN_BLEND_POI_COUNT] = {}; // 256 each
    uint16_t* freeRecords[QE_RN_BLEND_POI_COUNT] = {};    // stacks of free indexes
    uint32_t freeRecordCount[QE_RN_BLEND_POI_COUNT] = {};
    QeRnBlendSlot* slots = nullptr;
    uint16_t* freeSlots = nullptr;
    uint32_t freeSlotCount = 0;
    const void** owners = nullptr; // per slot
    uint8_t* taken = nullptr;      // per slot: 0 free, 1 a node's, 2 a mesh's
    QeRnBlendRequest* requests = nullptr;
    std::atomic<uint32_t> requestCount{0};
};

} // namespace qevo
