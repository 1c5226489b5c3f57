// Potentially visible sets ("PV"): the track's box divided into a grid of cells, each with one
// visibility bit field; every named object owns a run of bits (first index, count) in them. The
// factory keeps the id of the set loaded last as the current one (0 once that set is gone), which
// the frame reads for each view and interfaces read at creation. Loaded on the render thread,
// read-only afterwards.
#pragma once
#include "renderer/scene/resources/QeRnResource.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <atomic>
#include <cstdint>

namespace qevo {

class QeFixedBlockPool;
class QeRnPVSFactory;

struct QeRnPVSName {
    const char* name; // NUL-terminated copy
    uint32_t bitCount;
    uint32_t firstBit;
};

struct QeRnPVSCell {
    uint32_t key;
    float centre[4];   // (x, y, z, 0)
    float extent[4];   // (x, y, z, 0)
    const uint8_t* bits; // 16-byte aligned
    uint32_t bitCount;   // 8 x byteCount
    uint32_t byteCount;  // the cell's own stride rounded up to 16
};

class QeRnPVSResource final : public QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "RnPVSRes"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QeRnPVSResource(QeIAllocPool* pool, QeRnPVSFactory* owner, uint64_t id) : QeRnResource(pool), owner(owner), id(id) {}
    ~QeRnPVSResource() override; // frees its tables; no longer current
    void releaseGpuObjects(QeGfxDX11&) override {}

    // The object's bit run; false when the name is unknown.
    bool findName(const char* name, uint32_t* bitCount, uint32_t* firstBit) const;
    // The cell of a position: indexes by the grid, one on the maximum face counting as the last;
    // null outside the box or where the set has no cell.
    const QeRnPVSCell* findCellAt(const float position[3]) const;
    const QeRnPVSCell* findCell(uint32_t key) const;

    float boxMin[4] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 1.0f};
    float boxMax[4] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, 1.0f};
    uint32_t counts[3] = {};
    QeRnPVSName* names = nullptr; // sorted by name
    uint32_t nameCount = 0;
    QeRnPVSCell* cells = nullptr; // sorted by key
    uint32_t cellCount = 0;
    uint8_t* bitBlock = nullptr;  // every cell's bits
    char* nameBlock = nullptr;

private:
    friend QEerrno qeRnLoadPVS(QeRnPVSFactory&, const QeRnCreationContext&, QeRnPVSResource**);
    friend class QeRnPVSFactory;
    QeRnPVSFactory* owner; // null once the factory is gone
    uint64_t id;
    bool current = false; // made current by its load; a discarded copy leaves the current id alone
    QeRnPVSResource* next = nullptr; // the factory's list of loaded sets
    QeRnPVSResource* previous = nullptr;
};

constexpr uint32_t QE_RN_PVS_MAX_NAMES = 16384; // a track's named objects

// Reads a set from its asset bytes (the header range: code, then the fields at their offsets)
// and registers it under `id`. 79 for a short or inconsistent asset (a name, cell or grid past
// the end, a cell's data longer than its own stride, a box that is not finite or inside out,
// more grid cells than 32-bit keys; nothing registered), 12 without memory, or the
// registration's code. A name given twice keeps its first entry (17 recorded); names past the
// factory's maximum are left out (28 recorded); the load goes on in both cases.
QEerrno qeRnLoadPVS(QeRnPVSFactory& factory, const QeRnCreationContext& context, QeRnPVSResource** out);

class QeRnPVSFactory final : public QeRnResourceFactory {
public:
    // Sets and their tables come from `pool`; each set's name map holds at most `maxNames`.
    // `objectPool` (may be null), a fixed-block pool of sets over `pool`, takes their place: the
    // pool tables list it.
    explicit QeRnPVSFactory(QeIAllocPool& pool, uint32_t maxNames = QE_RN_PVS_MAX_NAMES,
                            QeFixedBlockPool* objectPool = nullptr);
    ~QeRnPVSFactory() override; // sets still loaded forget it (resources may outlive factories)
    QeRnResource* create(const QeRnCreationContext& context) override;
    uint32_t getDataAlignment() const override { return 4; }
    const char* getTypeCode() const override { return "PV"; }
    bool needsLoadBlock() const override { return false; }
    uint32_t getObjectPools(const QeFixedBlockPool** out, uint32_t room) const override;

    // The id of the set loaded last with success; 0 when none is or it was released. Any thread.
    uint64_t getCurrentPVSId() const { return currentId.load(std::memory_order_acquire); }
    QeIAllocPool& getPool() const { return *pool; }
    uint32_t getMaxNames() const { return maxNames; }

private:
    friend class QeRnPVSResource;
    friend QEerrno qeRnLoadPVS(QeRnPVSFactory&, const QeRnCreationContext&, QeRnPVSResource**);
    QeIAllocPool* pool;
    QeFixedBlockPool* objectPool;
    uint32_t maxNames;
    std::atomic<uint64_t> currentId{0};
    QeRnPVSResource* loaded = nullptr;
};

} // namespace qevo
