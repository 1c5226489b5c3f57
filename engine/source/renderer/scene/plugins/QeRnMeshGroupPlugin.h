// The mesh-group plugin: the render side of QeRenderMeshGroup. Each object draws one mesh group
// with its own instance constant block; its world sphere and draw records sit in a draw slot
// taken from one of two slot pools (pages of 128 slots, a page freed when all its slots are).
// Model trees hold their LOD entries as draw slots, and the hierarchical jobs draw them there; as
// a scene job source of its own the plugin adds no job and no item. Render thread only; jobs
// read the slots.
#pragma once
#include "renderer/scene/plugins/QeRnPlugin.h"

#include <cstdint>

namespace qevo {

class QeRnForwardLitSlots;
class QeRnMeshGroupPlugin;
class QeRnMeshGroupResource;
class QeRnSkeletonObject;
struct QeRnDrawRecord;

struct QeRnMeshGroupCreate {
    uint32_t secondPool; // not 0: the second slot pool
    uint32_t slotByte;   // kept in the slot
    QeRnMeshGroupResource* group;
    QeRnSkeletonObject* skeleton; // null: no skin palette
};

struct QeRnDrawSlot {
    float sphere[4];           // world space
    uint32_t meshCount;
    uint8_t slotByte;
    QeRnDrawRecord* records;   // null: the slot is free
    const void* lightBlocks[4]; // forward-lit objects: four 16-byte blocks, each an end record until lit
};

constexpr uint32_t QE_RN_DRAW_SLOTS_PER_PAGE = 128;

struct QeRnDrawSlotPage {
    QeRnDrawSlot slots[QE_RN_DRAW_SLOTS_PER_PAGE];
    QeRnDrawSlotPage* next;
};

enum QeRnMeshGroupCommand : uint32_t {
    QE_RN_MESH_GROUP_VECTORS = 3, // first register, count, 8 unused bytes, count x 16 bytes
};

class QeRnMeshGroupObject : public QeRnObject {
public:
    void handleCommand(const QeRnCommandRecord& record, const void* payload) override;
    void apply(uint32_t command, const void* payload, uint32_t bytes);

    QeRnDrawSlot* getDrawSlot() const { return slot; }
    const QeRnDrawRecord* getRecords() const { return records; }
    const uint8_t* getInstanceBlock() const { return instanceBlock; }
    int32_t getInstanceModelRegister() const { return instanceModelRegister; }
    int32_t getForwardLightSlot() const { return forwardLightSlot; }

private:
    friend class QeRnMeshGroupPlugin;
    QeRnMeshGroupResource* group = nullptr; // reference held
    QeRnDrawSlot* slot = nullptr;
    QeRnDrawRecord* records = nullptr;
    uint8_t* instanceBlock = nullptr;
    uint32_t instanceBytes = 0;
    int32_t instanceModelRegister = -1;
    uint32_t poolIndex = 0;
    int32_t forwardLightSlot = -1; // from the light plugin's forward-lit slots; -1 none
    uint8_t* lightBlocks = nullptr; // 4 x 16 bytes when some mesh is forward-lit
};

class QeRnMeshGroupPlugin : public QeRnPlugin, public QeRnObjectFactory, public QeRnSceneJobSource {
public:
    // `pool` null: the host's allocator. Registers itself with the published host, if any.
    explicit QeRnMeshGroupPlugin(QeIAllocPool* pool);
    ~QeRnMeshGroupPlugin() override;

    QeRnObject* createObject(const void* payload) override; // QeRnMeshGroupCreate
    void destroyObject(QeRnObject* object) override;

    void beginFrame(uint32_t, uint32_t) override {}
    void resetFrame() override {}
    // Nothing: a group is drawn as an entry of a model tree, never on its own, so no view's
    // lists or draw-call buffers are touched.
    void addSceneJobs(const QeRnSceneJobRequest& request) override;

    // The light plugin's forward-lit slots; null: forward-lit objects get slot -1.
    void setForwardLitSlots(QeRnForwardLitSlots* slots) { forwardLitSlots = slots; }

    const QeRnDrawSlotPage* getPages(uint32_t pool) const { return pages[pool & 1]; }
    uint32_t getPageCount(uint32_t pool) const;

private:
    QeRnDrawSlot* takeSlot(uint32_t pool);
    // createObject's steps once the object, its slot and records are allocated.
    static bool hasForwardLitMesh(const QeRnMeshGroupResource& group);
    static void writeSkinPalette(QeRnMeshGroupObject& o, const QeRnMeshGroupCreate& create);
    void attachLightBlocks(QeRnMeshGroupObject& o);
    void fillDrawRecords(QeRnMeshGroupObject& o, const QeRnMeshGroupCreate& create);
    void returnSlot(uint32_t pool, QeRnDrawSlot* slot);
    uint32_t slotNumber(uint32_t pool, const QeRnDrawSlot* slot) const; // in page order

    QeRnDrawSlotPage* pages[2] = {nullptr, nullptr};
    QeRnForwardLitSlots* forwardLitSlots = nullptr;
};

} // namespace qevo
