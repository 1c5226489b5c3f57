// Network instances: one state machine whose states each play a clip. An update queues its
// tasks (state machine, advance and events, pose, trajectory); running the queue does them in
// order. A transition starts its target at time 0 and blends from the state it leaves over the
// transition's blend time; events come from the state being blended to. All outputs belong to
// the root node.
#include "platform/anim_network/AnRuntime.h"

#include <cmath>

namespace an {

namespace {

constexpr uint32_t kMaxPending = 16;
constexpr uint32_t kMaxTriggered = 64;
constexpr uint32_t kMaxDurations = 64;
constexpr uint32_t kMaxLoopsPerUpdate = 1024; // a huge step plays at most this many loops

// Values are queued in this order by anInstanceUpdate. Each later task reads what an earlier one
// left: the chosen state, then the clip times, then the blend weight.
enum Task : uint8_t { kTaskStateMachine, kTaskAdvance, kTaskPose, kTaskTrajectory };

// Bits of AnInstance::kept. The two trajectory bits share one task, and the events bit adds none,
// because events are gathered in each advance and the bit only gates reading them.
enum : uint32_t {
    kKeepTransforms = 1u << 0,
    kKeepTranslation = 1u << 1,
    kKeepRotation = 1u << 2,
    kKeepEvents = 1u << 3,
};

// A state being played. startTime, time and wraps together describe the whole last step, so the
// trajectory can be rebuilt after the advance has already moved time on.
struct Playback {
    uint32_t state;
    float time;      // clip time after the last advance
    float startTime; // clip time before it
    uint32_t loops;  // completed loops since the state was entered
    uint32_t wraps;  // loops completed in the last advance
    bool fresh;      // entered in this update: time 0 itself counts for events
};

struct Request {
    uint32_t id;
    uint32_t on;
};

// Gives 0 for a semantic that can't be kept; callers use that to refuse it.
uint32_t keepBit(uint16_t semantic)
{
    switch (semantic) {
    case kSemanticTransforms:
        return kKeepTransforms;
    case kSemanticTrajectoryTranslation:
        return kKeepTranslation;
    case kSemanticTrajectoryRotation:
        return kKeepRotation;
    case kSemanticEvents:
        return kKeepEvents;
    default:
        return 0;
    }
}

} // namespace

// Head of a single allocated block. The pointers to params, transforms, bone bits, events and node
// flags lead into the same block, so an instance can't be copied or moved byte by byte.
struct AnInstance {
    const AnNetworkDef* def;
    AnAllocator* allocator;
    AnAllocator* scratch;
    Playback current;
    // Meaningful only while blending is set; it keeps advancing during the blend but raises no
    // events.
    Playback previous;
    bool blending;
    float blendElapsed;
    float blendTime;
    float* params; // 3 floats a parameter
    // Requests gathered since the state machine last ran; a run empties the list whether or not
    // one of them matched.
    Request pending[kMaxPending];
    uint32_t pendingCount;
    float dt;
    uint32_t flags;
    uint8_t tasks[4];
    uint32_t taskCount;
    uint32_t taskNext;
    // Lasts across updates. It is read when a queue is built, so a change affects the tasks of the
    // next update, not those already queued.
    uint32_t kept;
    AnTransform* transforms;
    uint32_t* usedBones;
    AnPoseBuffer pose;
    bool poseValid;
    AnTriggeredEvent* triggered;
    AnDurationEvent* durations;
    AnEventBuffer events;
    float rootTranslation[4];
    float rootRotation[4];
    uint8_t* activeNodes;
};

// Rounds v up to a multiple of a, which must be a power of two for the mask to work: 20 with 16
// gives 35 & ~15 = 32.
static size_t alignUp(size_t v, size_t a)
{
    return (v + a - 1) & ~(a - 1);
}

// Offsets of the parts of an instance's block, in one place for the size and the carving.
struct Layout {
    size_t params, transforms, usedBones, triggered, durations, activeNodes, total;
};

static Layout layoutOf(const AnNetworkDef* def)
{
    uint32_t bones = def->rig->boneCount;
    Layout l;
    size_t at = alignUp(sizeof(AnInstance), 16);
    l.params = at;
    at = alignUp(at + sizeof(float) * 3 * def->paramCount, 16);
    l.transforms = at;
    at = alignUp(at + sizeof(AnTransform) * bones, 16);
    l.usedBones = at;
    // One bit a bone in whole words, so 33 bones take 2 words.
    at = alignUp(at + sizeof(uint32_t) * ((bones + 31) / 32), 16);
    l.triggered = at;
    at = alignUp(at + sizeof(AnTriggeredEvent) * kMaxTriggered, 16);
    l.durations = at;
    at = alignUp(at + sizeof(AnDurationEvent) * kMaxDurations, 16);
    l.activeNodes = at;
    at = alignUp(at + def->nodeCount(), 16);
    l.total = at;
    return l;
}

// Covers the instance's own block only; the buffer for blending poses comes from the scratch
// allocator.
size_t anInstanceMemoryRequirement(const AnNetworkDef* def)
{
    return layoutOf(def).total;
}

static void resetParams(AnInstance* inst)
{
    for (uint32_t p = 0; p < inst->def->paramCount; ++p)
        memcpy(inst->params + 3 * p, inst->def->params[p].initial, 12);
}

// The fresh flag lets an event at clip time 0 fire in the first advance, where the usual open
// lower bound would miss it.
static void enterState(Playback& pb, uint32_t state)
{
    pb = Playback{state, 0.0f, 0.0f, 0, 0, true};
}

// Takes one block from the allocator and carves it by layoutOf. The definition and both allocators
// are kept by pointer, so they must outlive their use here. A null scratch is accepted, since only
// blending a pose needs it.
AnResult anInstanceCreate(const AnNetworkDef* def, AnAllocator* allocator, AnAllocator* scratch, AnInstance** out)
{
    *out = nullptr;
    if (def == nullptr || allocator == nullptr)
        return kErrorState;
    // clipOf and playedOut use the clips without a null check, so each one must be present before
    // an instance exists.
    for (uint32_t i = 0; i < def->animationCount; ++i) {
        if (def->animations[i] == nullptr)
            return kErrorState;
    }
    Layout l = layoutOf(def);
    uint8_t* block = static_cast<uint8_t*>(allocator->allocate(l.total, 16));
    if (block == nullptr)
        return kErrorMemory;
    // Zeroing sets the starting state for what isn't assigned below: nothing kept, no blend, no
    // requests, and an empty queue, so running tasks before the first update reports done at once.
    memset(block, 0, l.total);
    AnInstance* inst = reinterpret_cast<AnInstance*>(block);
    inst->def = def;
    inst->allocator = allocator;
    inst->scratch = scratch;
    inst->params = reinterpret_cast<float*>(block + l.params);
    inst->transforms = reinterpret_cast<AnTransform*>(block + l.transforms);
    inst->usedBones = reinterpret_cast<uint32_t*>(block + l.usedBones);
    inst->triggered = reinterpret_cast<AnTriggeredEvent*>(block + l.triggered);
    inst->durations = reinterpret_cast<AnDurationEvent*>(block + l.durations);
    inst->activeNodes = block + l.activeNodes;
    inst->pose = AnPoseBuffer{def->rig->boneCount, false, inst->usedBones, inst->transforms};
    inst->events = AnEventBuffer{0, inst->triggered, 0, inst->durations};
    // Makes the rotation the identity, so root motion read before the first trajectory task means
    // no movement.
    inst->rootRotation[3] = 1.0f;
    resetParams(inst);
    enterState(inst->current, def->defaultState);
    *out = inst;
    return kOk;
}

void anInstanceDestroy(AnInstance* instance)
{
    // The instance sits at the start of its block, so this one release also frees all the arrays
    // carved from it.
    if (instance != nullptr)
        instance->allocator->release(instance);
}

const AnNetworkDef* anInstanceNetwork(const AnInstance* instance)
{
    return instance->def;
}

void anInstanceSetScratch(AnInstance* instance, AnAllocator* scratch)
{
    instance->scratch = scratch;
}

AnAllocator* anInstanceScratch(const AnInstance* instance)
{
    return instance->scratch;
}

// Only builds the queue; nothing moves until anInstanceRunTasks is called. Tasks left over from an
// earlier update are dropped. A negative or non-finite step is refused before anything changes,
// while a step of 0 is allowed.
AnResult anInstanceUpdate(AnInstance* inst, float dt, uint32_t flags)
{
    if (!anFinite(dt) || dt < 0.0f)
        return kErrorFormat;
    inst->dt = dt;
    inst->flags = flags;
    inst->taskCount = 0;
    inst->taskNext = 0;
    inst->tasks[inst->taskCount++] = kTaskStateMachine;
    inst->tasks[inst->taskCount++] = kTaskAdvance;
    if (inst->kept & kKeepTransforms)
        inst->tasks[inst->taskCount++] = kTaskPose;
    if (inst->kept & (kKeepTranslation | kKeepRotation))
        inst->tasks[inst->taskCount++] = kTaskTrajectory;
    // Hides the last pose until the pose task has succeeded, so a reader can't take an old pose
    // for the new one.
    inst->poseValid = false;
    return kOk;
}

// ---- state machine ------------------------------------------------------------------------------

static bool compare(uint32_t mode, float a, float b)
{
    switch (mode) {
    case kCompareGreater:
        return a > b;
    case kCompareLess:
        return a < b;
    case kCompareGreaterEqual:
        return a >= b;
    // Takes kCompareLessEqual and any other value. A NaN operand makes every mode false.
    default:
        return a <= b;
    }
}

// A negative from matches any state. A transition to the current state is refused; otherwise a
// condition that stays true would restart that state in each update.
static bool leavesCurrent(const AnInstance* inst, const AnTransition& t)
{
    return (t.from < 0 || uint32_t(t.from) == inst->current.state) && t.to != inst->current.state;
}

// A looping state never counts as played out. The advance clamps a played-once clip to its
// duration, so the >= test holds from then on.
static bool playedOut(const AnInstance* inst)
{
    const AnNetworkDef* def = inst->def;
    const AnState& state = def->states[inst->current.state];
    return state.loop == 0 && inst->current.time >= def->animations[state.animation]->duration;
}

// Picks at most one transition for an update. Among requests, arrival order comes before table
// order: if the second request matches the first table entry, a match for the first request still
// wins.
static const AnTransition* chooseTransition(const AnInstance* inst)
{
    const AnNetworkDef* def = inst->def;
    // Requests first, in the order they arrived; then parameter conditions.
    for (uint32_t r = 0; r < inst->pendingCount; ++r) {
        for (uint32_t i = 0; i < def->transitionCount; ++i) {
            const AnTransition& t = def->transitions[i];
            if (t.condition == kConditionRequest && t.subject == inst->pending[r].id &&
                t.mode == inst->pending[r].on && leavesCurrent(inst, t))
                return &t;
        }
    }
    // Float and end conditions share one pass, so table order alone decides between them.
    for (uint32_t i = 0; i < def->transitionCount; ++i) {
        const AnTransition& t = def->transitions[i];
        if (t.condition == kConditionFloat && leavesCurrent(inst, t) &&
            compare(t.mode, inst->params[3 * t.subject], t.value))
            return &t;
        if (t.condition == kConditionEnd && leavesCurrent(inst, t) && playedOut(inst))
            return &t;
    }
    return nullptr;
}

// Runs before the advance, so a clip that reaches its end in one update can trigger its end
// transition in the next one at the earliest.
static void runStateMachine(AnInstance* inst)
{
    const AnNetworkDef* def = inst->def;
    // A start up returns to the default state and drops waiting requests before a transition is
    // chosen. Parameters keep their values, so a float condition can leave the default state in
    // this same run.
    if (inst->flags & kUpdateStartUp) {
        enterState(inst->current, def->defaultState);
        inst->blending = false;
        inst->pendingCount = 0;
    }
    memset(inst->activeNodes, 0, def->nodeCount());
    if (const AnTransition* t = chooseTransition(inst)) {
        if (t->blend > 0.0f) {
            // Copied before enterState overwrites current. If a blend was already running, its
            // older source is replaced here and the new blend starts from the state that was its
            // target.
            inst->previous = inst->current;
            inst->blending = true;
            inst->blendElapsed = 0.0f;
            inst->blendTime = t->blend;
        } else {
            inst->blending = false;
        }
        enterState(inst->current, t->to);
    }
    inst->pendingCount = 0;
    inst->activeNodes[kRootNode] = 1;
    inst->activeNodes[1] = 1;
    // State nodes come after the first two nodes, so state 0 is node 2. Both states of a blend are
    // marked, and the marks stay until the next run even if the blend ends in this update.
    inst->activeNodes[def->stateNode(inst->current.state)] = 1;
    if (inst->blending)
        inst->activeNodes[def->stateNode(inst->previous.state)] = 1;
}

// ---- advance and events -------------------------------------------------------------------------

static const AnAnimation* clipOf(const AnInstance* inst, const Playback& pb)
{
    return inst->def->animations[inst->def->states[pb.state].animation];
}

// Raises events in the clip's table order. Each is stamped with pb.loops as it stands at the call,
// which is why the caller counts a loop only after its last segment.
static void addEvents(AnInstance* inst, const AnAnimation* clip, const Playback& pb, float from, float to, bool fromIncluded)
{
    for (uint32_t i = 0; i < clip->eventCount; ++i) {
        const AnClipEvent& e = clip->events[i];
        bool after = fromIncluded ? e.time >= from : e.time > from;
        if (!after || e.time > to)
            continue;
        // Once the buffer is full, further events of this update are dropped.
        if (inst->events.triggeredCount == kMaxTriggered)
            return;
        inst->triggered[inst->events.triggeredCount++] =
            AnTriggeredEvent{e.nameId, e.userId, inst->def->stateNode(pb.state), pb.loops, e.time};
    }
}

// Moves a playback on by `advance` clip seconds; with `events`, raises the events it crosses:
// (from, to] in each segment, from included when the state was just entered or a loop restarted.
static void advancePlayback(AnInstance* inst, Playback& pb, float advance, bool events)
{
    const AnAnimation* clip = clipOf(inst, pb);
    bool loop = inst->def->states[pb.state].loop != 0;
    float d = clip->duration;
    pb.startTime = pb.time;
    pb.wraps = 0;
    bool fromIncluded = pb.fresh;
    float t = pb.time + advance;
    if (!loop || d <= 0.0f) {
        // A played-once clip stops at its duration. Later steps then cover (d, d], which is empty,
        // so an event at the very end fires once.
        t = t < d ? t : d;
        if (events)
            addEvents(inst, clip, pb, pb.time, t, fromIncluded);
        pb.time = t;
        return;
    }
    float from = pb.time;
    // With >=, landing exactly on the end wraps to 0 and raises events at 0 at once; the next
    // update starts with 0 excluded, so they don't fire twice.
    while (t >= d && pb.wraps < kMaxLoopsPerUpdate) {
        if (events)
            addEvents(inst, clip, pb, from, d, fromIncluded);
        t -= d;
        from = 0.0f;
        fromIncluded = true;
        ++pb.wraps;
        ++pb.loops;
    }
    // Reached only when the loop cap stopped the walk. A 1 s clip moved on by 2000.25 s from 0
    // walks 1024 loops, leaving 976.25, and this keeps 0.25; the loops skipped raise no events and
    // aren't counted.
    if (t >= d)
        t = std::fmod(t, d);
    if (events)
        addEvents(inst, clip, pb, from, t, fromIncluded);
    pb.time = t;
}

// Empties the event buffers, then moves both playbacks by the step scaled with their state's rate.
// The blend itself runs on unscaled time.
static void runAdvance(AnInstance* inst)
{
    const AnNetworkDef* def = inst->def;
    inst->events.triggeredCount = 0;
    inst->events.durationCount = 0;
    if (inst->blending) {
        advancePlayback(inst, inst->previous, inst->dt * def->states[inst->previous.state].rate, false);
        inst->blendElapsed += inst->dt;
    }
    advancePlayback(inst, inst->current, inst->dt * def->states[inst->current.state].rate, true);
    // Cleared after the advance has used it, so time 0 is included only in the first step after
    // entry.
    inst->current.fresh = false;
    const AnAnimation* clip = clipOf(inst, inst->current);
    // Tested against the final clip time only, so a span that starts and ends inside one step
    // isn't reported.
    for (uint32_t i = 0; i < clip->durationCount && inst->events.durationCount < kMaxDurations; ++i) {
        const AnClipDurationEvent& e = clip->durations[i];
        float t = inst->current.time;
        if (t < e.start || t > e.start + e.length)
            continue;
        // Position runs from 0 to 1: start 0.5, length 2 and time 1.0 give 0.25. A zero length
        // would divide by zero, so it reports 1.
        float position = e.length > 0.0f ? (t - e.start) / e.length : 1.0f;
        inst->durations[inst->events.durationCount++] = AnDurationEvent{e.nameId, e.userId, position, e.length};
    }
}

// Weight of the current state; the blend ends once it reaches 1.
static float currentWeight(const AnInstance* inst)
{
    if (!inst->blending)
        return 1.0f;
    // No division by zero here, because blending is only set for a blend time above 0. With a
    // blend of 0.25 s and steps of 0.1 s the weights are 0.4, 0.8 and 1.
    float w = inst->blendElapsed / inst->blendTime;
    return w < 1.0f ? w : 1.0f;
}

// Called after the last task of an update, so the pose and trajectory tasks both still see the
// blend in the update where its weight reaches 1.
static void finishBlend(AnInstance* inst)
{
    if (inst->blending && inst->blendElapsed >= inst->blendTime)
        inst->blending = false;
}

// ---- pose -------------------------------------------------------------------------------------

// Samples a playback's clip into `out` for the rig's bones; returns how many bones it covers.
static uint32_t samplePose(const AnInstance* inst, const Playback& pb, AnTransform* out)
{
    const AnAnimation* clip = clipOf(inst, pb);
    uint32_t bones = inst->def->rig->boneCount;
    // A clip may hold fewer bones than the rig, whose default transforms fill the rest, or more,
    // in which case the surplus is ignored.
    uint32_t covered = clip->boneCount < bones ? clip->boneCount : bones;
    uint32_t index;
    float fraction;
    anSamplePosition(clip, pb.time, &index, &fraction);
    for (uint32_t b = 0; b < covered; ++b) {
        anSampleTrack(clip->tracks[b], index, fraction, out[b].translation, out[b].rotation);
        out[b].translation[3] = 0.0f;
    }
    for (uint32_t b = covered; b < bones; ++b) {
        anRigDefaultTransform(inst->def->rig, b, out[b].translation, out[b].rotation);
        out[b].translation[3] = 0.0f;
    }
    return covered;
}

// Samples the current state straight into the instance, then mixes in the previous state from a
// scratch buffer. On a failed allocation poseValid stays false, so the unblended transforms
// already written aren't handed out.
static AnResult runPose(AnInstance* inst)
{
    uint32_t bones = inst->def->rig->boneCount;
    uint32_t covered = samplePose(inst, inst->current, inst->transforms);
    if (inst->blending) {
        if (inst->scratch == nullptr)
            return kErrorMemory;
        AnTransform* from =
            static_cast<AnTransform*>(inst->scratch->allocate(sizeof(AnTransform) * bones, alignof(AnTransform)));
        if (from == nullptr)
            return kErrorMemory;
        uint32_t fromCovered = samplePose(inst, inst->previous, from);
        // A bone counts as used if either clip covers it; in the other clip it blends with the
        // rig's default.
        covered = covered > fromCovered ? covered : fromCovered;
        float w = currentWeight(inst);
        for (uint32_t b = 0; b < bones; ++b) {
            for (int i = 0; i < 3; ++i)
                inst->transforms[b].translation[i] =
                    from[b].translation[i] + (inst->transforms[b].translation[i] - from[b].translation[i]) * w;
            float r[4];
            anBlendRotation(from[b].rotation, inst->transforms[b].rotation, w, r);
            memcpy(inst->transforms[b].rotation, r, 16);
        }
        inst->scratch->release(from);
    }
    uint32_t words = (bones + 31) / 32;
    memset(inst->usedBones, 0, sizeof(uint32_t) * words);
    // Bits run from the top of each word: bone 0 is 0x80000000 of word 0 and bone 33 is 0x40000000
    // of word 1.
    for (uint32_t b = 0; b < covered; ++b)
        inst->usedBones[b / 32] |= 0x80000000u >> (b % 32);
    inst->pose.full = covered == bones;
    inst->poseValid = true;
    return kOk;
}

// ---- trajectory ---------------------------------------------------------------------------------

static void quatMul(const float a[4], const float b[4], float out[4])
{
    float r[4] = {
        a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
        a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
        a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
        a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2],
    };
    memcpy(out, r, 16);
}

// Computes q * v * conjugate(q); the conjugate stands in for the inverse, so q must have unit
// length.
static void quatRotate(const float q[4], const float v[3], float out[3])
{
    float p[4] = {v[0], v[1], v[2], 0.0f};
    float c[4] = {-q[0], -q[1], -q[2], q[3]};
    float t[4], r[4];
    quatMul(q, p, t);
    quatMul(t, c, r);
    memcpy(out, r, 12);
}

// A root motion: translation in the frame where the motion starts, and the rotation gained over
// it.
struct Delta {
    float t[3];
    float r[4];
};

static void rootAt(const AnAnimation* clip, float time, float t[3], float r[4])
{
    uint32_t index;
    float fraction;
    anSamplePosition(clip, time, &index, &fraction);
    anSampleTrack(clip->root, index, fraction, t, r);
}

// Motion of the root from clip time a to b, in the root's frame at a.
static Delta segmentDelta(const AnAnimation* clip, float a, float b)
{
    Delta d{{0, 0, 0}, {0, 0, 0, 1}};
    // No root track or an empty segment gives the identity, which leaves a composed motion
    // unchanged.
    if (!clip->hasRoot || b <= a)
        return d;
    float ta[3], ra[4], tb[3], rb[4];
    rootAt(clip, a, ta, ra);
    rootAt(clip, b, tb, rb);
    float inv[4] = {-ra[0], -ra[1], -ra[2], ra[3]};
    float move[3] = {tb[0] - ta[0], tb[1] - ta[1], tb[2] - ta[2]};
    // Turning by the inverse start rotation gives motion relative to the root's own facing. If the
    // root starts turned 90 degrees about z and moves (0, 1, 0), the result is (1, 0, 0).
    quatRotate(inv, move, d.t);
    quatMul(inv, rb, d.r);
    return d;
}

// Applies `next` after `acc`: the later motion is turned by the rotation so far.
static void compose(Delta& acc, const Delta& next)
{
    float moved[3];
    quatRotate(acc.r, next.t, moved);
    for (int i = 0; i < 3; ++i)
        acc.t[i] += moved[i];
    // Must come after the translation step, which needs the rotation as it was before next. With
    // acc turned 90 degrees about z, a next move of (1, 0, 0) adds (0, 1, 0).
    quatMul(acc.r, next.r, acc.r);
}

static Delta playbackDelta(const AnInstance* inst, const Playback& pb)
{
    const AnAnimation* clip = clipOf(inst, pb);
    if (pb.wraps == 0)
        return segmentDelta(clip, pb.startTime, pb.time);
    Delta acc = segmentDelta(clip, pb.startTime, clip->duration);
    Delta loop = segmentDelta(clip, 0.0f, clip->duration);
    for (uint32_t i = 1; i < pb.wraps; ++i)
        compose(acc, loop);
    compose(acc, segmentDelta(clip, 0.0f, pb.time));
    return acc;
}

// Stores the motion of this update alone, replacing the last one, so the caller has to add up the
// steps. Both motions are blended with the weight the pose uses, which keeps the two in step.
static void runTrajectory(AnInstance* inst)
{
    Delta d = playbackDelta(inst, inst->current);
    if (inst->blending) {
        Delta from = playbackDelta(inst, inst->previous);
        float w = currentWeight(inst);
        for (int i = 0; i < 3; ++i)
            d.t[i] = from.t[i] + (d.t[i] - from.t[i]) * w;
        float r[4];
        anBlendRotation(from.r, d.r, w, r);
        memcpy(d.r, r, 16);
    }
    memcpy(inst->rootTranslation, d.t, 12);
    inst->rootTranslation[3] = 0.0f;
    memcpy(inst->rootRotation, d.r, 16);
}

// Runs one task a call and returns true once the queue is done. The result covers only this call's
// task, so check it after each call: a failed pose doesn't stop the queue, and the next call would
// reset it to kOk.
bool anInstanceRunTasks(AnInstance* inst, AnResult* result)
{
    *result = kOk;
    if (inst->taskNext == inst->taskCount)
        return true;
    // The index moves on before the task runs, so a failed task isn't tried again.
    switch (inst->tasks[inst->taskNext++]) {
    case kTaskStateMachine:
        runStateMachine(inst);
        break;
    case kTaskAdvance:
        runAdvance(inst);
        break;
    case kTaskPose:
        *result = runPose(inst);
        break;
    case kTaskTrajectory:
        runTrajectory(inst);
        break;
    }
    if (inst->taskNext == inst->taskCount) {
        finishBlend(inst);
        return true;
    }
    return false;
}

// ---- inputs and outputs -------------------------------------------------------------------------

bool anInstanceSendRequest(AnInstance* inst, uint32_t messageId, bool on)
{
    if (anStringTableText(inst->def->messageNames, messageId) == nullptr)
        return false;
    if (inst->pendingCount == kMaxPending)
        return false;
    // Stored as exactly 1 or 0, since chooseTransition compares it with the transition's mode.
    inst->pending[inst->pendingCount++] = Request{messageId, on ? 1u : 0u};
    return true;
}

// Parameter index of a node of the given kind, or -1.
static int32_t paramOf(const AnInstance* inst, uint16_t node, uint32_t kind)
{
    const AnNetworkDef* def = inst->def;
    // Parameter nodes follow the state nodes: with 3 states and 2 parameters they are nodes 5 and
    // 6. The range test must come before params is indexed.
    uint32_t first = def->paramNode(0);
    if (node < first || node >= first + def->paramCount || def->params[node - first].kind != kind)
        return -1;
    return int32_t(node - first);
}

bool anInstanceSetFloat(AnInstance* inst, uint16_t node, float value)
{
    int32_t p = paramOf(inst, node, 0);
    if (p < 0)
        return false;
    // Each parameter has three floats whatever its kind; a float uses the first.
    inst->params[3 * p] = value;
    return true;
}

bool anInstanceSetVector(AnInstance* inst, uint16_t node, const float value[3])
{
    int32_t p = paramOf(inst, node, 1);
    if (p < 0)
        return false;
    memcpy(inst->params + 3 * p, value, 12);
    return true;
}

bool anInstanceGetFloat(const AnInstance* inst, uint16_t node, float* value)
{
    int32_t p = paramOf(inst, node, 0);
    if (p < 0)
        return false;
    *value = inst->params[3 * p];
    return true;
}

bool anInstanceGetVector(const AnInstance* inst, uint16_t node, float value[3])
{
    int32_t p = paramOf(inst, node, 1);
    if (p < 0)
        return false;
    memcpy(value, inst->params + 3 * p, 12);
    return true;
}

// Only the root node has outputs, and an unknown semantic is refused.
bool anInstanceSetOutputKept(AnInstance* inst, uint16_t node, uint16_t semantic, bool keep)
{
    uint32_t bit = keepBit(semantic);
    if (node != kRootNode || bit == 0)
        return false;
    inst->kept = keep ? (inst->kept | bit) : (inst->kept & ~bit);
    return true;
}

// The pointer handed out leads into the instance, so its contents change as later updates run and
// it ends with the instance.
bool anInstanceGetOutput(const AnInstance* inst, uint16_t node, uint16_t semantic, AnOutputAttribute* out)
{
    uint32_t bit = keepBit(semantic);
    if (node != kRootNode || (inst->kept & bit) == 0)
        return false;
    switch (semantic) {
    case kSemanticTransforms:
        if (!inst->poseValid)
            return false;
        *out = AnOutputAttribute{kAttribTransforms, &inst->pose};
        return true;
    case kSemanticTrajectoryTranslation:
        *out = AnOutputAttribute{kAttribVector3, inst->rootTranslation};
        return true;
    case kSemanticTrajectoryRotation:
        *out = AnOutputAttribute{kAttribQuaternion, inst->rootRotation};
        return true;
    // Only events can get here: an unknown semantic has no bit and was refused above.
    default:
        *out = AnOutputAttribute{kAttribEventBuffer, &inst->events};
        return true;
    }
}

const AnPoseBuffer* anInstancePose(const AnInstance* inst)
{
    return (inst->kept & kKeepTransforms) && inst->poseValid ? &inst->pose : nullptr;
}

const AnEventBuffer* anInstanceEvents(const AnInstance* inst)
{
    return (inst->kept & kKeepEvents) ? &inst->events : nullptr;
}

// Doesn't look at the kept bits: it copies what the last trajectory task stored, which is older
// than this update if neither trajectory output was kept.
void anInstanceRootMotion(const AnInstance* inst, float translation[4], float rotation[4])
{
    memcpy(translation, inst->rootTranslation, 16);
    memcpy(rotation, inst->rootRotation, 16);
}

// Reports the marks of the last state machine run, so no node is active before the first one.
bool anInstanceNodeActive(const AnInstance* inst, uint16_t node)
{
    return node < inst->def->nodeCount() && inst->activeNodes[node] != 0;
}

// During a blend this is the target state, not the one being left.
uint16_t anInstanceActiveState(const AnInstance* inst)
{
    return uint16_t(inst->def->stateNode(inst->current.state));
}

} // namespace an
