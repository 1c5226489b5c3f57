// The new-model plugin: the render side of QeRenderNewModel. Each object is a model resource's
// instance with its per-frame data in one 16-byte aligned block (cell spheres, pass mask, stage
// bits, render masks, constant block, LOD window); the plugin keeps one visibility record per
// object (and a second one for shadow casters) in dense arrays that the per-view visibility jobs
// read, and the LOD-group table whose levels those jobs test. Per-object commands are queued as
// they arrive and run together by the plugin's command jobs in the display-list pass; all
// commands of one object go to one job, in arrival order, so no two jobs touch one object.
// Render thread only, but for those jobs; the visibility jobs only read the records.
#pragma once
#include "renderer/scene/plugins/QeRnModelVis.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cstdint>

namespace qevo {

class QeFixedBlockPool;
class QeGfxDX11;
class QeGfxMappedTexture1D;
class QeRnGIResource;
class QeRnLodGroupTable;
class QeRnModelResource;
class QeRnNewModelObject;
class QeRnNewModelPlugin;
class QeRnPassTable;
class QeRnSceneIdTable;
struct QeRnGIEntry;

enum QeRnNewModelCommand : uint32_t {
    QE_RN_NEW_MODEL_POSE = 2,      // world matrix, then one QeTransform per node (model space)
    QE_RN_NEW_MODEL_CONSTANTS = 3, // n vectors, then the 32-bit byte offset
    QE_RN_NEW_MODEL_MASK = 4,      // the whole object's render mask
    QE_RN_NEW_MODEL_NODE_MASK = 5, // node index, mask
    QE_RN_NEW_MODEL_PASS = 6,      // pass name, NUL, enable byte
    QE_RN_NEW_MODEL_SHOW = 7,
    QE_RN_NEW_MODEL_HIDE = 8,
    QE_RN_NEW_MODEL_STAGES = 9,    // two stage names with their NULs
    QE_RN_NEW_MODEL_ADDRESSES = 10, // two addresses: where the palette record and coefficients go
    QE_RN_NEW_MODEL_LOD_WINDOW = 11, // first level byte, last level byte
};

// The create payload.
struct QeRnNewModelCreate {
    QeRnModelResource* model;
    char groupName[32]; // empty: the dummy group
    int32_t groupLevel; // the level of the group this model is drawn at; -1 always
    uint32_t pvsBitCount;
    uint32_t pvsFirstBit;
    QeRnGIResource* gi;         // null: no global-illumination data (a reference is held)
    const QeRnGIEntry* giEntry; // the object's entry in it; null: none
};

// Command 10's payload: the render thread writes the addresses of the object's skin-palette
// record and of its coefficient block (null without one) into these.
struct QeRnNewModelAddresses {
    const void** paletteRecord;
    const void** coefficients; // null: not asked
};

// The object's two texture palettes and which one the next pose writes.
struct QeRnNewModelPalettes {
    QeRnTextureBinding palettes[2];
    uint32_t current;
};

// One queued command; the payload stays in the display list until the pass's jobs are done.
struct QeRnNewModelJobRecord {
    uint32_t command;
    uint32_t payloadBytes;
    const uint8_t* payload;
    QeRnNewModelObject* object;
    uint32_t cost;          // the job split's weight
    uint32_t chainCost;     // on an object's first record: the cost of all its records
    int32_t nextOfObject;   // the object's next queued record, -1 none
    uint8_t first;          // the object's first record in the queue: its job runs the chain
    uint8_t done;           // executed (by a job or at once)
};

class QeRnNewModelObject : public QeRnObject {
public:
    // Queues the command for the plugin's command jobs.
    void handleCommand(const QeRnCommandRecord& record, const void* payload) override;
    // Applies one command's payload of `bytes` bytes at once (a pose is finished too).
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
    const uint8_t* getCoefficients() const { return coefficients; }
    // Null when the model has no skin skeleton.
    const QeRnNewModelPalettes* getPalettes() const { return palettesMade ? palettes : nullptr; }

private:
    friend class QeRnNewModelPlugin;
    void refreshMeshWords();
    // The job side of a command: touches only this object's memory and its mapped palette.
    void execute(uint32_t command, const uint8_t* payload, uint32_t bytes);
    void pose(const uint8_t* payload, uint32_t bytes);
    // The commands with a payload to check; false when it is too short or names nothing known.
    bool setConstants(const uint8_t* payload, uint32_t bytes);
    bool setNodeMask(const uint8_t* payload, uint32_t bytes);
    bool setPass(const uint8_t* payload, uint32_t bytes);
    bool setStages(const uint8_t* payload, uint32_t bytes);
    bool giveAddresses(const uint8_t* payload, uint32_t bytes);
    // Render thread: maps the current palette for a pose's writes (once per batch).
    void mapPalette();
    // Render thread, after a pose ran: unmaps and flips the palettes, grows the LOD group.
    void finishPose();

    QeRnNewModelPlugin* plugin = nullptr;
    const QeRnModelResource* model = nullptr; // reference held
    void* block = nullptr; // the one allocation below
    float* spheres = nullptr;
    uint32_t* passMask = nullptr;
    uint32_t* stageBits = nullptr;
    uint32_t* renderMasks = nullptr;
    uint8_t* constants = nullptr;
    QeRnNewModelPalettes* palettes = nullptr;
    bool palettesMade = false;
    QeGfxMappedTexture1D* mappedPalette = nullptr; // while a pose of the batch writes it
    QeRnGIResource* gi = nullptr; // reference held
    int32_t firstQueued = -1; // the object's first and last records in the plugin's queue
    int32_t lastQueued = -1;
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
    // The last pose while the plugin holds poses (from the plugin's allocator); the objects
    // holding one are linked through heldPrev and heldNext.
    uint8_t* heldPose = nullptr;
    uint32_t heldPoseBytes = 0, heldPoseCapacity = 0;
    bool poseHeld = false;
    QeRnNewModelObject* heldPrev = nullptr;
    QeRnNewModelObject* heldNext = nullptr;
};

class QeRnNewModelPlugin : public QeRnPlugin, public QeRnObjectFactory, public QeRnSceneJobSource {
public:
    // `pool` null: the host's allocator. Registers itself with the published host, if any.
    // `device` null: objects get no skin palettes. With `maxModels` the objects come from a pool
    // "QeRnNewModel" of that many blocks (further ones from the allocator); 0: no pool.
    QeRnNewModelPlugin(QeIAllocPool* pool, uint32_t maxLodGroups, uint32_t maxLodGroupLevels, uint32_t maxLodLevels,
                       QeGfxDX11* device = nullptr, uint32_t maxModels = 0);
    ~QeRnNewModelPlugin() override;

    void registerStageNames(QeRnPassTable& passTable) override; // "blendLOD"
    QEerrno bindPasses() override;
    QEerrno reset() override; // the LOD-group table's reset

    QeRnObject* createObject(const void* payload) override; // QeRnNewModelCreate
    void destroyObject(QeRnObject* object) override;

    void beginFrame(uint32_t viewCount, uint32_t pointOfInterestCameraCount) override;
    void resetFrame() override {}
    void addSceneJobs(const QeRnSceneJobRequest& request) override;

    // Splits the queue into at most 20 jobs of about equal cost (qeRnNewModelCommandJob).
    void submitJobs(QeJobBatch& batch) override;
    // A queue cheaper than kChainWorthCost runs on the render thread at endJobs: kicking the
    // chain and waiting for it would take longer than its commands.
    static constexpr uint64_t kChainWorthCost = 256;
    bool hasJobsToSubmit() const override { return queuedCost >= kChainWorthCost; }
    // Runs what no job ran, finishes the poses in queue order and empties the queue.
    void endJobs() override;
    // Queues one command; a full queue that cannot grow is run at once first, then the command.
    // While poses are held, a pose is kept instead; a held pose is queued ahead of its object's
    // next command that is not a pose.
    void queueCommand(QeRnNewModelObject& object, uint32_t command, const void* payload, uint32_t bytes);
    // Render thread, between frames. While no scene is drawn (the renderer disabled) nothing
    // reads a pose's results, so each object keeps only its last pose; ending the hold works
    // out every held pose at once.
    void holdPoses(bool hold);
    bool arePosesHeld() const { return posesHeld; }
    // The binding every cell parameter named "s_gi_..." receives at creation.
    void setGITextureBinding(const QeRnTextureBinding& binding) { giTexture = binding; }
    uint32_t getQueuedCount() const { return queueCount; }
    const QeRnNewModelJobRecord* getQueue() const { return queue; }
    uint32_t getLastJobCount() const { return lastJobCount; }
    // Most records the queue grows to (65536 unless set; at least 2).
    void setQueueLimit(uint32_t records) { queueLimit = records < 2 ? 2 : records; }

    // Every frame, from the renderer's options: threshold is the setting (divided by 1280 here).
    void setFrameOptions(float cullingThreshold, uint8_t flags, float lodGroupRange, uint32_t localPlayerCount);
    // Resolves pass, stage and scene bits from explicit tables (bindPasses uses the host's); objects
    // made before then whose models cast join the shadow list.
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
    const QeFixedBlockPool* getObjectPool() const { return objectPool; } // null without one

private:
    friend class QeRnNewModelObject;
    QeIAllocPool* objectAllocator() const;
    QEerrno pushRecord(QeRnModelRecord*& array, uint32_t& count, uint32_t& capacity, const QeRnModelRecord& record);
    void removeRecord(QeRnModelRecord* array, uint32_t& count, uint32_t index, bool shadow);
    void joinShadowRecords();
    // createObject's steps: the object with its one block, its first state, its shape (below),
    // its LOD group and its visibility records (false: no room for the main record).
    QeRnNewModelObject* allocateObject(QeRnModelResource& model);
    void setInitialState(QeRnNewModelObject& object);
    void joinLodGroup(QeRnNewModelObject& object, QeRnNewModelCreate& create);
    bool addRecords(QeRnNewModelObject& object, const QeRnNewModelCreate& create);
    QEerrno buildShape(QeRnNewModelObject& object);
    void fillRecord(QeRnNewModelObject& object, QeRnModelRecord* out) const;
    QeRnModelRecord* recordOf(QeRnNewModelObject& object, bool shadow);
    QEerrno growQueue();
    void enqueue(QeRnNewModelObject& object, uint32_t command, const void* payload, uint32_t bytes);
    // False without memory for the copy: the pose is queued as usual then.
    bool holdPose(QeRnNewModelObject& object, const void* payload, uint32_t bytes);
    void unlinkHeldPose(QeRnNewModelObject& object);
    // Runs the object's records from `index` on, in queue order.
    static void runChain(QeRnNewModelJobRecord* queue, int32_t index);
    friend void qeRnNewModelCommandJob(const QeJob* job, void* workspace);
    // Runs every record not yet run, then finishes the poses and empties the queue.
    void drainQueue();
    QEerrno makePalettes(QeRnNewModelObject& object);
    void destroyPalettes(QeRnNewModelObject& object);

    void writeGI(QeRnNewModelObject& object, const QeRnGIEntry* entry);

    QeGfxDX11* device = nullptr;
    QeFixedBlockPool* objectPool = nullptr; // from allocator; freed once the destructor destroyed every object
    QeRnTextureBinding giTexture = {};
    QeRnNewModelJobRecord* queue = nullptr;
    uint32_t queueCount = 0, queueCapacity = 0;
    uint64_t queuedCost = 0; // the queued records' cost
    uint32_t lastJobCount = 0;
    uint32_t queueLimit = 1u << 16;
    bool posesHeld = false;
    QeRnNewModelObject* heldPoses = nullptr; // the first object holding a pose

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

// Job function: binding 0 (kind 3) holds a run of queue records; each object's first record
// runs that object's whole chain in queue order.
void qeRnNewModelCommandJob(const QeJob* job, void* workspace);

} // namespace qevo
