// The new-model plugin: the render side of QeRenderNewModel. Each object is a model resource's
// instance with its per-frame data in one 16-byte aligned block (cell spheres, pass mask, stage
// bits, render masks, constant block, LOD window); the plugin keeps one visibility record per
// object (and a second one for shadow casters) in dense arrays that the per-view visibility jobs
// read, and the LOD-group table whose levels those jobs test. Render thread only; the jobs only
// read the records.
#pragma once
#include "architecture/low_level/renderer/QeRnModelVis.h"
#include "architecture/low_level/renderer/QeRnPlugin.h"

#include <cstdint>

namespace qevo {

class QeRnLodGroupTable;
class QeRnModelResource;
class QeRnNewModelPlugin;
class QeRnPassTable;
class QeRnSceneIdTable;

enum QeRnNewModelCommand : uint32_t {
    QE_RN_NEW_MODEL_POSE = 2,      // world matrix, then one QeTransform per node (model space)
    QE_RN_NEW_MODEL_CONSTANTS = 3, // n vectors, then the 32-bit byte offset
    QE_RN_NEW_MODEL_MASK = 4,      // the whole object's render mask
    QE_RN_NEW_MODEL_NODE_MASK = 5, // node index, mask
    QE_RN_NEW_MODEL_PASS = 6,      // pass name, NUL, enable byte
    QE_RN_NEW_MODEL_SHOW = 7,
    QE_RN_NEW_MODEL_HIDE = 8,
    QE_RN_NEW_MODEL_STAGES = 9,    // two stage names with their NULs
    QE_RN_NEW_MODEL_LOD_WINDOW = 11, // first level byte, last level byte
};

// The create payload.
struct QeRnNewModelCreate {
    QeRnModelResource* model;
    char groupName[32]; // empty: the dummy group
    int32_t groupLevel; // the level of the group this model is drawn at; -1 always
    uint32_t pvsBitCount;
    uint32_t pvsFirstBit;
};

class QeRnNewModelObject : public QeRnObject {
public:
    void handleCommand(const QeRnCommandRecord& record, const void* payload) override;
    // Applies one command's payload of `bytes` bytes.
    void apply(uint32_t command, const void* payload, uint32_t bytes);

    const QeRnModelResource* getModel() const { return model; }
    const float* getSpheres() const { return spheres; } // entry 0 the whole model's
    const uint8_t* getConstants() const { return constants; }
    const uint8_t* getLodWindow() const { return lodWindow; }
    uint32_t getRenderMask(uint32_t entry) const { return renderMasks[entry]; }
    const uint32_t* getPassMask() const { return passMask; } // 128 bits
    const uint32_t* getStageBits() const { return stageBits; }
    uint32_t getRecordIndex() const { return recordIndex; }
    int32_t getGroupSlot() const { return groupSlot; }
    bool hasCoefficients() const { return coefficients != nullptr; }

private:
    friend class QeRnNewModelPlugin;
    void refreshMeshWords();
    void pose(const uint8_t* payload, uint32_t bytes);

    QeRnNewModelPlugin* plugin = nullptr;
    const QeRnModelResource* model = nullptr; // reference held
    void* block = nullptr; // the one allocation below
    float* spheres = nullptr;
    uint32_t* passMask = nullptr;
    uint32_t* stageBits = nullptr;
    uint32_t* renderMasks = nullptr;
    uint8_t* constants = nullptr;
    uint8_t* palettes = nullptr;
    uint8_t* coefficients = nullptr;
    uint8_t* lodWindow = nullptr;
    // What the visibility records point at.
    uint32_t sceneIdWords[4] = {};
    uint32_t* meshWords = nullptr; // 1 + mesh count: scene-type words
    QeRnModelLevel* levels = nullptr;
    QeRnModelMesh* meshes = nullptr;
    QeRnModelMaterial* materials = nullptr;
    QeRnModelPassEntry* passes = nullptr;
    uint32_t* meshCells = nullptr; // the cell index of each mesh
    uint32_t meshCount = 0;
    uint32_t recordIndex = 0;
    int32_t shadowIndex = -1;
    int32_t groupSlot = -1;
    int8_t groupLevel = -1;
};

class QeRnNewModelPlugin : public QeRnPlugin, public QeRnObjectFactory, public QeRnSceneJobSource {
public:
    // `pool` null: the host's allocator. Registers itself with the published host, if any.
    QeRnNewModelPlugin(QeIAllocPool* pool, uint32_t maxLodGroups, uint32_t maxLodGroupLevels, uint32_t maxLodLevels);
    ~QeRnNewModelPlugin() override;

    void registerStageNames(QeRnPassTable& passTable) override; // "blendLOD"
    QEerrno bindPasses() override;
    QEerrno reset() override; // the LOD-group table's reset

    QeRnObject* createObject(const void* payload) override; // QeRnNewModelCreate
    void destroyObject(QeRnObject* object) override;

    void beginFrame(uint32_t viewCount, uint32_t pointOfInterestCameraCount) override;
    void resetFrame() override {}
    void addSceneJobs(const QeRnSceneJobRequest& request) override;

    // Every frame, from the renderer's options: threshold is the setting (divided by 1280 here).
    void setFrameOptions(float cullingThreshold, uint8_t flags, float lodGroupRange, uint32_t localPlayerCount);
    // Resolves pass, stage and scene bits from explicit tables (bindPasses uses the host's).
    void bindTables(const QeRnPassTable& passes, const QeRnSceneIdTable* sceneIds, uint32_t mainSceneBit);
    // Fills a visibility request for one view from the plugin's values.
    void fillRequest(QeRnModelVisRequest* out, const QeRnVisibilityRequest& view) const;

    QeRnLodGroupTable* getLodGroups() const { return lodGroups; }
    const QeRnModelRecord* getRecords() const { return records; }
    uint32_t getRecordCount() const { return recordCount; }
    const QeRnModelRecord* getShadowRecords() const { return shadowRecords; }
    uint32_t getShadowRecordCount() const { return shadowCount; }
    uint32_t getAllPlayersMask() const { return allPlayers; }
    uint32_t getPassBitOf(const char* name) const;

private:
    friend class QeRnNewModelObject;
    QEerrno pushRecord(QeRnModelRecord*& array, uint32_t& count, uint32_t& capacity, const QeRnModelRecord& record);
    void removeRecord(QeRnModelRecord* array, uint32_t& count, uint32_t index, bool shadow);
    QEerrno buildShape(QeRnNewModelObject& object);
    void fillRecord(QeRnNewModelObject& object, QeRnModelRecord* out) const;
    QeRnModelRecord* recordOf(QeRnNewModelObject& object, bool shadow);

    QeRnLodGroupTable* lodGroups = nullptr;
    QeRnModelRecord* records = nullptr;
    uint32_t recordCount = 0, recordCapacity = 0;
    QeRnModelRecord* shadowRecords = nullptr;
    uint32_t shadowCount = 0, shadowCapacity = 0;
    uint32_t serial = 0;
    // Bits resolved by bindPasses (0x80000000 for a missing pass).
    uint32_t mainPass = 0, frontEndPass = 0, kartDriverPass = 0, kartDriverReflPass = 0, ui3dReflPass = 0,
             shadowPass = 0;
    uint32_t defaultStage = 0, blendLodStage = 0, lodStages[3] = {};
    uint32_t mainSceneBit = 0;
    uint32_t allPlayers = 15;
    const QeRnPassTable* passTable = nullptr;
    float threshold = 6.0f;      // radius / distance below this is culled
    float drawDistance = 4000.0f;
    uint8_t flags = 0;           // QeRnModelVisFlags
    uint32_t localPlayers = 1;
};

} // namespace qevo
