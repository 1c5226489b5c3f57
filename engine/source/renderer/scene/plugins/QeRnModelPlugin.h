// The model plugin: the render side of QeRenderModel. Its objects form trees of nodes taken from
// node pools of fixed capacity; each object has levels of detail whose entries are the draw
// slots of mesh-group objects, and a node's sphere bounds them. An attach sent to an object that
// is not in a tree yet is kept as a pending pair and applied when that object is attached, and
// a detached child remembers its own children the same way, so whole subtrees follow their
// root. It keeps the previous and current eye of every point-of-interest index and the
// cross-fade state (blend records, slots, requests) that the hierarchical jobs read. Render
// thread only.
#pragma once
#include "base/core/maths/QeVector.h"
#include "renderer/scene/plugins/QeRnModelBlendState.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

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

// One past a level's last entry index, within `entryCount`; the level's first when it is empty
// (an empty level's last index is its first minus one, which wraps for the first level).
inline uint32_t qeRnModelLevelEnd(const QeRnModelLevelEntry& level, uint32_t entryCount)
{
    const uint32_t end = uint32_t(level.last) + 1;
    if (end <= level.first || end > 0xFFFF)
        return level.first;
    return end < entryCount ? end : entryCount;
}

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

class QeRnModelPlugin : public QeRnPlugin, public QeRnObjectFactory, public QeRnSceneJobSource {
public:
    // `pool` null: the host's allocator. Registers itself with the published host, if any.
    explicit QeRnModelPlugin(QeIAllocPool* pool);
    ~QeRnModelPlugin() override;

    void registerStageNames(QeRnPassTable& passTable) override; // "blendLOD"
    // The 1-based id of "main" and of the stages "blendLOD" and "default" (0 when absent).
    QEerrno bindPasses() override;
    void bindTable(const QeRnPassTable& passes);

    // Applies the last frame's fade requests and moves every fade on by the host's frame time
    // (see applyFades); then the current eyes become the previous ones and the current array
    // takes n entries, new ones zero.
    void beginFrame(uint32_t viewCount, uint32_t pointOfInterestCameraCount) override;
    void resetFrame() override {}
    // The view's eye becomes the current eye of its point-of-interest index; one hierarchical
    // visibility job per node pool with roots walks the trees for the view.
    void addSceneJobs(const QeRnSceneJobRequest& request) override;
    // Between the jobs of two frames. Create requests take a slot for their node or mesh when it
    // has none and a record of their point-of-interest index (weight and sides from the request:
    // from the previous eye's side, to the current one); change requests give a live record a
    // new side to fade to (see changeFade). Then every live record gains frameSeconds /
    // fadeSeconds of weight; one that reaches 2 goes back to its pool, and a slot left without
    // records goes back to the table. The request list is emptied.
    void applyFades(float frameSeconds);
    // Seconds a fade takes from a create's weight 1 to its end at 2; at least a millisecond.
    void setFadeSeconds(float seconds) { fadeSeconds = seconds >= kMinFadeSeconds ? seconds : kMinFadeSeconds; }
    float getFadeSeconds() const { return fadeSeconds; }
    static constexpr float kDefaultFadeSeconds = 0.25f;
    static constexpr float kMinFadeSeconds = 0.001f;
    // Current and previous eye of a point-of-interest index: the previous one is the current
    // one when the index is new this frame. False for an index outside this frame's array.
    bool getEyes(uint32_t poiIndex, QeVector4* current, QeVector4* previous) const;
    void setEye(uint32_t poiIndex, const QeVector4& eye);

    // Returns the slot's blend records to their pools and the slot to the table.
    void releaseBlendSlot(uint32_t slot);
    QeRnModelBlendState& getBlendState() { return blend; }
    uint32_t getMainPassId() const { return mainPassId; }
    uint32_t getBlendLodStageId() const { return blendLodStageId; }
    uint32_t getDefaultStageId() const { return defaultStageId; }
    uint32_t getMainSceneBit() const { return mainSceneBit; }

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
    void createFade(const QeRnBlendRequest& request);
    void changeFade(const QeRnBlendRequest& request);
    void advanceFades(float weightStep);
    void endFade(uint32_t slot);

    QeRnModelNodePool* pools = nullptr;
    QeRnModelBlendState blend;
    QeVector4* eyes[2] = {}; // previous, current; one per point-of-interest index
    uint32_t eyeCounts[2] = {};
    uint32_t mainPassId = 0, blendLodStageId = 0, defaultStageId = 0;
    uint32_t mainSceneBit = 0; // 1 << the index of "MAIN_SCENE" among the scene types; 0 absent
    Pending* pending = nullptr;
    uint32_t pendingCount = 0, pendingCapacity = 0;
    float fadeSeconds = kDefaultFadeSeconds;
};

} // namespace qevo
