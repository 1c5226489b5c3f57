// The model plugin: the render side of QeRenderModel. Its objects form trees of nodes taken from
// node pools of fixed capacity; each object has levels of detail whose entries are the draw
// slots of mesh-group objects, and a node's sphere bounds them. An attach sent to an object that
// is not in a tree yet is kept as a pending pair and applied when that object is attached, and
// a detached child remembers its own children the same way, so whole subtrees follow their
// root. Render thread only.
#pragma once
#include "architecture/low_level/renderer/QeRnPlugin.h"

#include <cstdint>

namespace qevo {

class QeRnModelObject;
class QeRnModelPlugin;
struct QeRnDrawSlot;

struct QeRnModelLevelDesc {
    uint32_t entryCount;
    float range;
};

struct QeRnModelCreate {
    uint32_t levelCount;
    const QeRnModelLevelDesc* levels;
    uint32_t detached;     // not 0: no node until a parent attaches the object
    uint32_t poolCapacity; // below 2: a free node of the first pool that has one
};

struct QeRnModelLevelEntry {
    float range;
    uint16_t first; // entry indexes; last = first - 1 for an empty level
    uint16_t last;
};

struct QeRnModelLevelData {
    uint16_t levelCount;
    uint16_t blendWord; // bit 15: may cross-fade; bits 0-14 blend slot, all ones none
    QeRnModelLevelEntry* levels;
    QeRnDrawSlot** entries; // null: none
    uint32_t entryCount;
};

struct QeRnModelNode {
    float sphere[4];
    float nearDistance;
    float farDistance;
    int16_t blendSlot; // -1 none
    QeRnModelLevelData* levelData;
    QeRnModelObject* object;
    QeRnModelNode* firstChild;  // also the free list's link
    QeRnModelNode* nextSibling; // also the root list's link
};

struct QeRnModelNodePool {
    QeRnModelNode* nodes;
    QeRnModelNode* freeHead;
    QeRnModelNode* rootHead;
    uint32_t capacity;
    QeRnModelNodePool* next; // the plugin's list
};

enum QeRnModelCommand : uint32_t {
    QE_RN_MODEL_ENTRIES = 3, // level index, count, address of count handles
    QE_RN_MODEL_BOUND = 4,
    QE_RN_MODEL_ATTACH = 5,  // handle of the child
    QE_RN_MODEL_DETACH = 6,  // handle of the child
};

class QeRnModelObject : public QeRnObject {
public:
    void handleCommand(const QeRnCommandRecord& record, const void* payload) override;
    void apply(uint32_t command, const void* payload, uint32_t bytes);

    QeRnModelNode* getNode() const { return node; }
    QeRnModelNodePool* getPool() const { return pool; }
    bool ownsNodePool() const { return ownsPool != 0; }
    const QeRnModelLevelData* getLevelData() const { return levelData; }

private:
    friend class QeRnModelPlugin;
    QeRnModelPlugin* plugin = nullptr;
    QeRnModelNodePool* pool = nullptr; // none until the object is in a tree
    uint8_t ownsPool = 0;
    QeRnModelNode* node = nullptr;
    QeRnModelLevelData* levelData = nullptr; // one allocation with its tables
};

class QeRnModelPlugin : public QeRnPlugin, public QeRnObjectFactory {
public:
    // `pool` null: the host's allocator. Registers itself with the published host, if any.
    explicit QeRnModelPlugin(QeIAllocPool* pool);
    ~QeRnModelPlugin() override;

    void registerStageNames(QeRnPassTable& passTable) override; // "blendLOD"

    QeRnObject* createObject(const void* payload) override; // QeRnModelCreate
    void destroyObject(QeRnObject* object) override;

    // Tree operations (commands 4, 5 and 6).
    void bound(QeRnModelObject& object);
    void attach(QeRnModelObject& parent, QeRnModelObject& child);
    void detach(QeRnModelObject& parent, QeRnModelObject& child);

    const QeRnModelNodePool* getNodePools() const { return pools; }
    uint32_t getPendingCount() const { return pendingCount; }

private:
    struct Pending {
        QeRnModelObject* parent;
        QeRnModelObject* child;
    };
    QeRnModelNodePool* makePool(uint32_t capacity);
    void freePool(QeRnModelNodePool* pool);
    void returnNode(QeRnModelNodePool& pool, QeRnModelNode* node);
    bool addPending(QeRnModelObject* parent, QeRnModelObject* child);
    // Frees the nodes of a subtree; their objects are left out of any tree.
    void dropSubtree(QeRnModelNodePool& pool, QeRnModelNode* node);

    QeRnModelNodePool* pools = nullptr;
    Pending* pending = nullptr;
    uint32_t pendingCount = 0, pendingCapacity = 0;
};

} // namespace qevo
