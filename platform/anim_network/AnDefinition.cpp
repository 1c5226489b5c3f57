// Rigs and network definitions: located from their bundle bytes into native records.
// Rig bytes: bone count, the parents (int32, -1 or an earlier bone), 7 floats a bone (default
// translation and rotation), then the bone-name string table. Network bytes: rig id, default
// state, the counts of states, parameters, transitions and animations, the sizes of the node,
// message and event string tables, then the states {animation, rate, loop}, parameters {kind,
// 3 floats}, transitions {from, to, blend, condition, subject, mode, value}, the animation ids and
// the three tables. Nodes: 0 the root, 1 the state machine, then one per state and one per parameter.
#include "platform/anim_network/AnRuntime.h"

#include <cmath>
#include <new>

namespace an {

// Turns rig and network bytes into records that the rest of the runtime can index without checking
// again. A rig stays a thin view: its parents, pose and names are read from the caller's bytes. A
// network copies its states, parameters, transitions and animation ids into one block and leaves
// only the three string tables in place. Its rig must be registered before anNetworkLocate runs,
// and its animation pointers stay null until anNetworkResolveAnimations fills them through the
// installed handler.
static constexpr uint32_t kMaxBones = 1024;
static constexpr uint32_t kMaxStates = 256;
static constexpr uint32_t kMaxParams = 256;
static constexpr uint32_t kMaxTransitions = 1024;
static constexpr uint32_t kMaxAnimations = 256;

bool anFinite(float v)
{
    return std::isfinite(v);
}

static bool wordAligned(const void* p)
{
    return (uintptr_t(p) & 3) == 0;
}

AnResult anRigLocate(const void* bytes, size_t size, void** out)
{
    *out = nullptr;
    // Parents and pose are used in place as int32 and float arrays, so the start must be 4-byte
    // aligned.
    if (!wordAligned(bytes))
        return kErrorFormat;
    AnReader r(bytes, size);
    uint32_t boneCount = r.u32();
    if (!r.ok || boneCount == 0 || boneCount > kMaxBones)
        return kErrorFormat;
    const uint8_t* parents = r.take(boneCount, 4);
    const uint8_t* pose = r.take(boneCount, 28);
    if (!r.ok)
        return kErrorFormat;
    const AnStringTable* names;
    // The names must fill the rest of the bytes exactly, since the table refuses a size that does
    // not match its contents.
    if (anStringTableLocate(r.data + r.pos, size - r.pos, &names) != kOk)
        return kErrorFormat;
    // Parents (4 bytes a bone) and pose (28 bytes a bone) lie back to back, so one reader of 32
    // bytes a bone covers both loops.
    AnReader check(parents, size_t(boneCount) * 32);
    for (uint32_t b = 0; b < boneCount; ++b) {
        int32_t parent = int32_t(check.u32());
        // A parent must come before its child. This rules out cycles and lets a single forward
        // pass over the bones find each parent already done.
        if (parent < -1 || parent >= int32_t(b))
            return kErrorFormat;
    }
    for (uint32_t i = 0; i < boneCount * 7; ++i) {
        if (!anFinite(check.f32()))
            return kErrorFormat;
    }
    AnRig* rig = static_cast<AnRig*>(anAlloc(sizeof(AnRig), alignof(AnRig)));
    if (rig == nullptr)
        return kErrorMemory;
    rig->boneCount = boneCount;
    rig->parents = reinterpret_cast<const int32_t*>(parents);
    rig->defaultPose = reinterpret_cast<const float*>(pose);
    rig->names = names;
    *out = rig;
    return kOk;
}

void anRigUnlocate(void* object)
{
    anFree(object);
}

// Takes exactly the stated size from the reader, so the next table starts right after it even
// though the tables hold no link to each other.
static bool readTable(AnReader& r, uint32_t size, const AnStringTable** out)
{
    const uint8_t* p = r.take(size, 1);
    return r.ok && anStringTableLocate(p, size, out) == kOk;
}

AnResult anNetworkLocate(const void* bytes, size_t size, void** out)
{
    *out = nullptr;
    AnReader r(bytes, size);
    uint32_t rigId = r.u32();
    uint32_t defaultState = r.u32();
    uint32_t stateCount = r.u32();
    uint32_t paramCount = r.u32();
    uint32_t transitionCount = r.u32();
    uint32_t animationCount = r.u32();
    uint32_t nodeTableSize = r.u32();
    uint32_t messageTableSize = r.u32();
    uint32_t eventTableSize = r.u32();
    if (!r.ok || stateCount == 0 || stateCount > kMaxStates || paramCount > kMaxParams ||
        transitionCount > kMaxTransitions || animationCount == 0 || animationCount > kMaxAnimations ||
        defaultState >= stateCount)
        return kErrorFormat;
    // The rig is looked up before anything is allocated, so this failure has nothing to free. The
    // pointer is kept in the definition, so the rig must outlive the network.
    const AnRig* rig = static_cast<const AnRig*>(anRegistryFind(kTypeRig, rigId));
    if (rig == nullptr)
        return kErrorNotFound;

    // The extra 64 bytes leave room for the padding that the five aligned carves below may add.
    size_t bytesNeeded = sizeof(AnNetworkDef) + sizeof(AnState) * stateCount + sizeof(AnParam) * paramCount +
                         sizeof(AnTransition) * transitionCount + sizeof(uint32_t) * animationCount +
                         sizeof(const AnAnimation*) * animationCount + 64;
    uint8_t* block = static_cast<uint8_t*>(anAlloc(bytesNeeded, 16));
    if (block == nullptr)
        return kErrorMemory;
    // Zeroing also makes the animation pointers null until they are resolved.
    memset(block, 0, bytesNeeded);
    AnNetworkDef* def = new (block) AnNetworkDef();
    uint8_t* cursor = block + sizeof(AnNetworkDef);
    // Rounds the cursor up to the alignment, hands out n bytes and moves on: for alignment 8, an
    // address ending in 0x04 becomes 0x08. It does not check the end of the block, so each array
    // carved here must also be counted in bytesNeeded.
    auto carve = [&cursor](size_t n, size_t align) {
        cursor = reinterpret_cast<uint8_t*>((uintptr_t(cursor) + align - 1) & ~uintptr_t(align - 1));
        uint8_t* p = cursor;
        cursor += n;
        return p;
    };
    AnState* states = reinterpret_cast<AnState*>(carve(sizeof(AnState) * stateCount, alignof(AnState)));
    AnParam* params = reinterpret_cast<AnParam*>(carve(sizeof(AnParam) * paramCount, alignof(AnParam)));
    AnTransition* transitions =
        reinterpret_cast<AnTransition*>(carve(sizeof(AnTransition) * transitionCount, alignof(AnTransition)));
    uint32_t* animationIds = reinterpret_cast<uint32_t*>(carve(sizeof(uint32_t) * animationCount, 4));
    const AnAnimation** animations =
        reinterpret_cast<const AnAnimation**>(carve(sizeof(const AnAnimation*) * animationCount, alignof(void*)));

    // A bad value does not stop the loops; it only clears good, and a single exit below frees the
    // block.
    bool good = true;
    for (uint32_t i = 0; i < stateCount; ++i) {
        AnState& s = states[i];
        s.animation = r.u32();
        s.rate = r.f32();
        s.loop = r.u32();
        good = good && s.animation < animationCount && anFinite(s.rate) && s.rate >= 0.0f && s.loop <= 1;
    }
    for (uint32_t i = 0; i < paramCount; ++i) {
        AnParam& p = params[i];
        p.kind = r.u32();
        for (float& v : p.initial) {
            v = r.f32();
            good = good && anFinite(v);
        }
        good = good && p.kind <= 1;
    }
    for (uint32_t i = 0; i < transitionCount; ++i) {
        AnTransition& t = transitions[i];
        t.from = int32_t(r.u32());
        t.to = r.u32();
        t.blend = r.f32();
        t.condition = r.u32();
        t.subject = r.u32();
        t.mode = r.u32();
        t.value = r.f32();
        // Transitions are checked after states and parameters because the conditions below look
        // into both arrays. A from of -1 means any state.
        good = good && t.from >= -1 && t.from < int32_t(stateCount) && t.to < stateCount && anFinite(t.blend) &&
               t.blend >= 0.0f && anFinite(t.value);
        if (t.condition == kConditionRequest)
            good = good && t.mode <= 1;
        else if (t.condition == kConditionFloat)
            good = good && t.subject < paramCount && params[t.subject].kind == 0 && t.mode <= kCompareLessEqual;
        else if (t.condition == kConditionEnd)
            // A looping state never ends, and "any state" has no one clip to end.
            good = good && t.from >= 0 && states[t.from].loop == 0 && t.subject == 0 && t.mode == 0;
        else
            good = false;
    }
    for (uint32_t i = 0; i < animationCount; ++i)
        animationIds[i] = r.u32();
    const AnStringTable *nodeNames = nullptr, *messageNames = nullptr, *eventNames = nullptr;
    // The tables are taken in stored order and only while good holds; afterwards no byte may be
    // left over.
    good = good && r.ok && readTable(r, nodeTableSize, &nodeNames) && readTable(r, messageTableSize, &messageNames) &&
           readTable(r, eventTableSize, &eventNames) && r.pos == size;
    if (!good) {
        anFree(block);
        return kErrorFormat;
    }
    def->rigId = rigId;
    def->rig = rig;
    def->defaultState = defaultState;
    def->stateCount = stateCount;
    def->paramCount = paramCount;
    def->transitionCount = transitionCount;
    def->animationCount = animationCount;
    def->states = states;
    def->params = params;
    def->transitions = transitions;
    def->animationIds = animationIds;
    def->animations = animations;
    def->nodeNames = nodeNames;
    def->messageNames = messageNames;
    def->eventNames = eventNames;
    *out = def;
    return kOk;
}

// The definition and its arrays are one block, so a single free is enough. The rig and the
// animations are not released here.
void anNetworkUnlocate(void* object)
{
    anFree(object);
}

const AnRig* anNetworkRig(const AnNetworkDef* def)
{
    return def->rig;
}

uint32_t anNetworkNodeCount(const AnNetworkDef* def)
{
    return def->nodeCount();
}

uint16_t anNetworkFindNode(const AnNetworkDef* def, const char* name)
{
    int32_t id = anStringTableFind(def->nodeNames, name);
    // The table can hold any id, so it is checked against the node count before it is narrowed to
    // 16 bits.
    return id >= 0 && uint32_t(id) < def->nodeCount() ? uint16_t(id) : kInvalidNode;
}

// Parameter nodes are the last group in the numbering, so everything from the first one up to the
// node count is a parameter.
bool anNetworkIsControlParameter(const AnNetworkDef* def, uint32_t node)
{
    return node >= def->paramNode(0) && node < def->nodeCount();
}

const AnStringTable* anNetworkNodeNames(const AnNetworkDef* def)
{
    return def->nodeNames;
}

const AnStringTable* anNetworkMessageNames(const AnNetworkDef* def)
{
    return def->messageNames;
}

const AnStringTable* anNetworkEventNames(const AnNetworkDef* def)
{
    return def->eventNames;
}

uint32_t anNetworkAnimationSetCount(const AnNetworkDef*)
{
    return 1;
}

// One handler for the whole process, shared by all networks. It has to be set before animations
// are resolved.
static AnAnimationHandler animationHandler = nullptr;

void anSetAnimationHandler(AnAnimationHandler handler)
{
    animationHandler = handler;
}

AnAnimationHandler anAnimationHandler()
{
    return animationHandler;
}

// Asks the handler for every animation id in turn. Only set 0 exists, in line with
// anNetworkAnimationSetCount.
AnResult anNetworkResolveAnimations(AnNetworkDef* def, uint32_t set, void* context)
{
    if (set != 0 || animationHandler == nullptr)
        return kErrorNotFound;
    AnResult result = kOk;
    for (uint32_t i = 0; i < def->animationCount; ++i) {
        def->animations[i] = animationHandler(def->animationIds[i], context);
        // Keeps going after a miss, so the rest are still filled in. After kErrorNotFound from
        // this loop, some entries may be valid and others null.
        if (def->animations[i] == nullptr)
            result = kErrorNotFound;
    }
    return result;
}

uint32_t anRigBoneCount(const AnRig* rig)
{
    return rig->boneCount;
}

const char* anRigBoneName(const AnRig* rig, uint32_t bone)
{
    // The bone index is matched against the ids in the name table, not the record positions; a
    // bone without a record gives null.
    return bone < rig->boneCount ? anStringTableText(rig->names, bone) : nullptr;
}

int32_t anRigParent(const AnRig* rig, uint32_t bone)
{
    // An index out of range gives the same -1 as a root bone.
    return bone < rig->boneCount ? rig->parents[bone] : -1;
}

void anRigDefaultTransform(const AnRig* rig, uint32_t bone, float translation[3], float rotation[4])
{
    // A bone out of range gets bone 0's transform, which exists because a rig with no bones is
    // refused. Each bone has 7 floats, so bone 2 starts at float 14, with its rotation at float
    // 17.
    const float* p = rig->defaultPose + size_t(bone < rig->boneCount ? bone : 0) * 7;
    memcpy(translation, p, 12);
    memcpy(rotation, p + 3, 16);
}

} // namespace an
