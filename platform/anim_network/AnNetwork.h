// The animation-network runtime: bundle objects (rigs, network definitions, string tables) kept
// in a registry by type and id, animations (MRAN) located in place, and network instances whose
// state machines play clips, blend on requests and control parameters, and produce a pose, root
// motion and an event buffer. Every byte that comes from a file is checked when it is located;
// located objects are read without further checks. The registry and the memory hooks are
// process-wide and touched only by the loading thread; an instance is used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

namespace an {

enum AnResult : uint32_t {
    kOk = 0,
    kErrorFormat = 1,   // malformed bytes: a size, count, offset or value out of range
    kErrorMemory = 2,   // an allocator gave nothing
    kErrorNotFound = 3, // no object, type or handler
    kErrorState = 4,    // a call out of order (not initialised, already registered ...)
};

// Bundle object types.
enum : uint32_t {
    kTypeRig = 1,
    kTypeNetworkDef = 10,
    kTypeStringTable = 13, // a glue object: the loader keeps it itself
};

// Output attribute semantics and types.
enum : uint16_t {
    kSemanticTransforms = 6,
    kSemanticTrajectoryTranslation = 7,
    kSemanticTrajectoryRotation = 9,
    kSemanticEvents = 13,
};
enum : uint32_t {
    kAttribFloat = 3,
    kAttribVector3 = 4,
    kAttribQuaternion = 5,
    kAttribTransforms = 16,
    kAttribEventBuffer = 18,
};

constexpr uint16_t kInvalidNode = 0xFFFF;
constexpr uint32_t kUpdateStartUp = 1; // update flag: (re)start the network in its default state
constexpr uint32_t kRootNode = 0;

// ---- memory --------------------------------------------------------------------------------
struct AnMemoryHooks {
    void* (*allocate)(size_t size, void* user);
    void* (*allocateAligned)(size_t size, size_t alignment, void* user);
    void (*release)(void* block, void* user);
    void (*copy)(void* to, const void* from, size_t size);    // non-overlapping
    void (*move)(void* to, const void* from, size_t size);    // may overlap
    size_t (*allocationSize)(const void* block, void* user); // usable bytes of a block
    void* user;
};

// Installs the hooks (copied) and clears the registry; kErrorState when already initialised.
AnResult anInitialise(const AnMemoryHooks& hooks);
// Frees every registered object's located view and forgets the hooks.
void anShutdown();
bool anIsInitialised();
// Through the installed hooks; null when not initialised.
void* anAlloc(size_t size, size_t alignment);
void anFree(void* block);
// Blocks taken through anAlloc and not yet freed (any thread).
size_t anLiveBlocks();
// Hooks over the C library's aligned allocation, for tools and tests.
AnMemoryHooks anMallocHooks();

// An allocator that instances are made on.
class AnAllocator {
public:
    virtual ~AnAllocator() = default;
    virtual void* allocate(size_t size, size_t alignment) = 0;
    virtual void release(void* block) = 0;
};

// Carves blocks from chunks taken through the hooks; a chunk goes back when its last block does.
// Blocks larger than a chunk get a chunk of their own.
class AnChunkAllocator final : public AnAllocator {
public:
    explicit AnChunkAllocator(size_t chunkSize = 16 * 1024);
    ~AnChunkAllocator() override;
    AnChunkAllocator(const AnChunkAllocator&) = delete;
    AnChunkAllocator& operator=(const AnChunkAllocator&) = delete;
    void* allocate(size_t size, size_t alignment) override;
    void release(void* block) override;
    size_t chunkCount() const { return chunks; }

private:
    struct Chunk;
    Chunk* current;
    size_t chunkSize;
    size_t chunks;
};

// A bump allocator over a caller's block; release does nothing, reset empties it.
class AnScratchAllocator final : public AnAllocator {
public:
    AnScratchAllocator(void* block, size_t size);
    void* allocate(size_t size, size_t alignment) override;
    void release(void*) override {}
    void reset() { used = 0; }
    size_t bytesUsed() const { return used; }

private:
    uint8_t* base;
    size_t capacity;
    size_t used;
};

// ---- bundles ----------------------------------------------------------------------------------
struct AnBundleEntry {
    uint32_t type;
    uint32_t id;
    uint32_t size;
    uint32_t alignment; // a power of two, at most 4096
    const uint8_t* bytes;
};
// Checks the bundle header and every entry's range; *count gets the entry count.
AnResult anBundleOpen(const void* data, size_t size, uint32_t* count);
// Entry `index` of a bundle that anBundleOpen accepted.
AnResult anBundleEntry(const void* data, size_t size, uint32_t index, AnBundleEntry* out);

// ---- registry ---------------------------------------------------------------------------------
// Turns an object's bytes (which must stay alive and unchanged while it is registered) into its
// located form; `unlocate` frees what `locate` made.
struct AnLocateFunctions {
    AnResult (*locate)(const void* bytes, size_t size, void** outObject);
    void (*unlocate)(void* object);
};
// Rig and network-definition functions are known after anInitialise; others may be added.
AnResult anRegisterLocateFunctions(uint32_t type, const AnLocateFunctions& functions);
const AnLocateFunctions* anFindLocateFunctions(uint32_t type);
// Locates with the type's functions: kErrorNotFound for an unknown type, kErrorFormat on bad bytes.
AnResult anLocateObject(uint32_t type, const void* bytes, size_t size, void** outObject);
// Registers a located object with no reference; kErrorState when the id is taken.
AnResult anRegistryAdd(uint32_t type, uint32_t id, void* object);
void* anRegistryFind(uint32_t type, uint32_t id); // null when absent or of another type
void* anRegistryFindId(uint32_t id, uint32_t* outType);
uint32_t anRegistryAddRef(uint32_t id);  // new count; 0 when absent
uint32_t anRegistryRelease(uint32_t id); // remaining count; 0 also when absent
// Unregisters the object and frees its located form (not its bytes).
void anRegistryRemove(uint32_t id);
uint32_t anRegistryCount();

// ---- string tables ----------------------------------------------------------------------------
struct AnStringTable; // the validated bytes themselves
AnResult anStringTableLocate(const void* bytes, size_t size, const AnStringTable** out);
int32_t anStringTableFind(const AnStringTable* table, const char* name); // id, -1 when absent
const char* anStringTableText(const AnStringTable* table, uint32_t id);  // null when absent
uint32_t anStringTableCount(const AnStringTable* table);
// The text of record `record` (0 to count - 1) and its id; null past the last record.
const char* anStringTableRecord(const AnStringTable* table, uint32_t record, uint32_t* id);

// ---- animations -------------------------------------------------------------------------------
struct AnAnimation;
// Validates MRAN data (4-byte aligned, kept alive by the caller) and makes its located view.
AnResult anAnimationLocate(const void* data, size_t size, AnAnimation** out);
void anAnimationRelease(AnAnimation* animation);
float anAnimationDuration(const AnAnimation* animation);
uint32_t anAnimationBoneCount(const AnAnimation* animation);

// The engine's source of animation data: called with an animation's string id and the context
// given to anNetworkResolveAnimations; null when it has none.
typedef const AnAnimation* (*AnAnimationHandler)(uint32_t animationId, void* context);
void anSetAnimationHandler(AnAnimationHandler handler);

// ---- network definitions and rigs ----------------------------------------------------------------
struct AnNetworkDef;
struct AnRig;
const AnRig* anNetworkRig(const AnNetworkDef* def);
uint32_t anNetworkNodeCount(const AnNetworkDef* def);
uint16_t anNetworkFindNode(const AnNetworkDef* def, const char* name); // kInvalidNode when absent
// The node carries the control-parameter flag (false for a node outside the network).
bool anNetworkIsControlParameter(const AnNetworkDef* def, uint32_t node);
const AnStringTable* anNetworkNodeNames(const AnNetworkDef* def);
const AnStringTable* anNetworkMessageNames(const AnNetworkDef* def); // request ids
const AnStringTable* anNetworkEventNames(const AnNetworkDef* def);
uint32_t anNetworkAnimationSetCount(const AnNetworkDef* def);
// Asks the handler for every animation of the set; kErrorNotFound when one is missing (the
// others stay resolved). Instances play only networks whose animations are all resolved.
AnResult anNetworkResolveAnimations(AnNetworkDef* def, uint32_t set, void* context);

uint32_t anRigBoneCount(const AnRig* rig);
const char* anRigBoneName(const AnRig* rig, uint32_t bone);
int32_t anRigParent(const AnRig* rig, uint32_t bone); // -1 for a root
// Translation (x, y, z) and rotation quaternion (x, y, z, w) of the default pose.
void anRigDefaultTransform(const AnRig* rig, uint32_t bone, float translation[3], float rotation[4]);

// ---- instances --------------------------------------------------------------------------------
struct AnInstance;

struct AnTransform {
    float translation[4]; // x, y, z, 0
    float rotation[4];    // quaternion x, y, z, w
};
struct AnPoseBuffer {
    uint32_t boneCount;
    bool full;                 // every bone set; otherwise see usedBones
    const uint32_t* usedBones; // bit (31 - b % 32) of word b / 32 marks bone b
    const AnTransform* transforms;
};
struct AnTriggeredEvent {
    uint32_t nameId; // id in the event-name table
    uint32_t userId;
    uint32_t sourceNode;
    uint32_t playCount; // completed loops of the source clip when raised
    float time;         // clip time of the event
};
struct AnDurationEvent {
    uint32_t nameId;
    uint32_t userId;
    float position; // 0 to 1 through the event's span
    float duration; // seconds
};
struct AnEventBuffer {
    uint32_t triggeredCount;
    const AnTriggeredEvent* triggered;
    uint32_t durationCount;
    const AnDurationEvent* durations;
};
struct AnOutputAttribute {
    uint32_t type; // kAttrib...
    const void* data;
};

// Bytes an instance of `def` takes from its allocator.
size_t anInstanceMemoryRequirement(const AnNetworkDef* def);
// kErrorState when the definition's animations are not all resolved.
AnResult anInstanceCreate(const AnNetworkDef* def, AnAllocator* allocator, AnAllocator* scratch, AnInstance** out);
void anInstanceDestroy(AnInstance* instance);
const AnNetworkDef* anInstanceNetwork(const AnInstance* instance);
// The scratch allocator backs per-update work; null detaches it (updates then need a new one).
void anInstanceSetScratch(AnInstance* instance, AnAllocator* scratch);
AnAllocator* anInstanceScratch(const AnInstance* instance);

// Queues one update of `dt` seconds; run the queue before reading outputs.
AnResult anInstanceUpdate(AnInstance* instance, float dt, uint32_t flags);
// Runs queued tasks; true once the queue is empty. kErrorMemory from scratch shows in *result.
bool anInstanceRunTasks(AnInstance* instance, AnResult* result);

// Requests: true when the network knows the message id.
bool anInstanceSendRequest(AnInstance* instance, uint32_t messageId, bool on);
// Control parameters by node id; false for a node that is not a parameter of that kind.
bool anInstanceSetFloat(AnInstance* instance, uint16_t node, float value);
bool anInstanceSetVector(AnInstance* instance, uint16_t node, const float value[3]);
bool anInstanceGetFloat(const AnInstance* instance, uint16_t node, float* value);
bool anInstanceGetVector(const AnInstance* instance, uint16_t node, float value[3]);

// Keep or drop an output of a node after each update (all dropped at creation).
bool anInstanceSetOutputKept(AnInstance* instance, uint16_t node, uint16_t semantic, bool keep);
// The kept output of the last update; false when dropped or absent.
bool anInstanceGetOutput(const AnInstance* instance, uint16_t node, uint16_t semantic, AnOutputAttribute* out);
const AnPoseBuffer* anInstancePose(const AnInstance* instance);           // null when not kept
const AnEventBuffer* anInstanceEvents(const AnInstance* instance);         // null when not kept
void anInstanceRootMotion(const AnInstance* instance, float translation[4], float rotation[4]);
bool anInstanceNodeActive(const AnInstance* instance, uint16_t node); // took part in the last update
uint16_t anInstanceActiveState(const AnInstance* instance);            // node id of the current state

} // namespace an
