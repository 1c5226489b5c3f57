// Shared by the animation-network fuzz targets: the runtime initialised once on malloc hooks, and
// small valid objects (a two-bone rig, a two-state network on it, a one-bone clip) to pair with
// fuzzed ones.
#pragma once
#include "platform/anim_network/AnNetwork.h"
#include "tests/platform/anim_network/AnWords.h"

namespace anfuzz {

using antest::Words;

inline void initialiseOnce()
{
    if (!an::anIsInitialised())
        an::anInitialise(an::anMallocHooks());
}

inline Words rig()
{
    Words r;
    r.u(2).u(uint32_t(-1)).u(0);
    for (int b = 0; b < 2; ++b)
        r.f(0).f(float(b)).f(0).f(0).f(0).f(0).f(1);
    return r.text({"hips", "head"});
}

// Two states on animations 0 and 1 of rig `rigId`: a request (id 3) and a float parameter move between them.
inline Words network(uint32_t rigId)
{
    Words nodes, messages, events;
    nodes.text({"Root", "StateMachine", "a", "b", "ControlParameters|x"});
    messages.text({"x", "y", "z", "go"});
    events.text({"e"});
    Words n;
    n.u(rigId).u(0).u(2).u(1).u(2).u(2).u(uint32_t(nodes.bytes())).u(uint32_t(messages.bytes())).u(uint32_t(events.bytes()));
    n.u(0).f(1).u(1).u(1).f(2).u(0);
    n.u(0).f(0).f(0).f(0);
    n.u(0).u(1).f(0.1f).u(1).u(0).u(0).f(0.5f);
    n.u(uint32_t(-1)).u(0).f(0.2f).u(0).u(3).u(1).f(0);
    n.u(0).u(1);
    return n.add(nodes).add(messages).add(events);
}

// One bone, two samples at 10 Hz, a root track and an event at the end.
inline Words clip()
{
    Words c;
    c.u(0x4E41524D).u(1).u(1).u(2).f(10).u(1).u(1).u(0);
    c.u(3);
    c.f(0.1f).u(1).u(0);
    c.f(0).f(0).f(0).f(1).f(0).f(0);
    c.f(0).f(0).f(0).f(1).f(0).f(0).f(0).f(1);
    c.f(0).f(0).f(0).f(0).f(0).f(1);
    c.f(0).f(0).f(0).f(1).f(0).f(0).f(0).f(1);
    return c;
}

// Runs an instance of `def` through a fixed set of steps, requests and parameter values and
// reads every output; its animations must be resolved.
inline void play(const an::AnNetworkDef* def)
{
    an::AnChunkAllocator allocator;
    alignas(16) static uint8_t scratchBlock[64 * 1024];
    an::AnScratchAllocator scratch(scratchBlock, sizeof scratchBlock);
    an::AnInstance* inst = nullptr;
    if (an::anInstanceCreate(def, &allocator, &scratch, &inst) != an::kOk)
        return;
    for (uint16_t s : {an::kSemanticTransforms, an::kSemanticTrajectoryTranslation, an::kSemanticTrajectoryRotation,
                       an::kSemanticEvents})
        an::anInstanceSetOutputKept(inst, an::kRootNode, s, true);
    const float steps[] = {0.0f, 0.016f, 0.5f, 0.05f, 3.0f, 1000.0f, 0.1f};
    for (uint32_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        for (uint16_t node = 0; node < 8; ++node)
            an::anInstanceSetFloat(inst, node, float(i) - 2.0f);
        an::anInstanceSendRequest(inst, i % 5, i % 2 == 0);
        scratch.reset();
        an::anInstanceUpdate(inst, steps[i], i == 0 ? an::kUpdateStartUp : 0);
        an::AnResult result;
        while (!an::anInstanceRunTasks(inst, &result)) {
        }
        if (const an::AnPoseBuffer* pose = an::anInstancePose(inst)) {
            volatile float sink = 0;
            for (uint32_t b = 0; b < pose->boneCount; ++b)
                sink = sink + pose->transforms[b].translation[0] + pose->transforms[b].rotation[3];
        }
        if (const an::AnEventBuffer* events = an::anInstanceEvents(inst)) {
            for (uint32_t e = 0; e < events->triggeredCount; ++e)
                an::anStringTableText(an::anNetworkEventNames(def), events->triggered[e].nameId);
        }
        float t[4], r[4];
        an::anInstanceRootMotion(inst, t, r);
        an::anInstanceNodeActive(inst, uint16_t(i));
    }
    an::anInstanceDestroy(inst);
}

} // namespace anfuzz
