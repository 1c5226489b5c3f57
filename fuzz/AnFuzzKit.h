// Shared by the animation-network fuzz targets: counting hooks installed once, and small valid
// objects (a two-bone rig, a two-state network on it, a one-bone clip) to pair with fuzzed ones.
#pragma once
#include "platform/anim_network/AnNetwork.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace anfuzz {

inline size_t liveBlocks = 0;

inline void initialiseOnce()
{
    if (an::anIsInitialised())
        return;
    an::AnMemoryHooks hooks{};
    hooks.allocate = [](size_t size, void*) -> void* {
        ++liveBlocks;
        return aligned_alloc(16, (size + 15) & ~size_t(15));
    };
    hooks.allocateAligned = [](size_t size, size_t alignment, void*) -> void* {
        ++liveBlocks;
        return aligned_alloc(alignment, (size + alignment - 1) & ~(alignment - 1));
    };
    hooks.release = [](void* p, void*) {
        --liveBlocks;
        free(p);
    };
    an::anInitialise(hooks);
}

struct Words {
    std::vector<uint32_t> w;
    Words& u(uint32_t v)
    {
        w.push_back(v);
        return *this;
    }
    Words& f(float v)
    {
        uint32_t b;
        memcpy(&b, &v, 4);
        return u(b);
    }
    size_t bytes() const { return w.size() * 4; }
};

// A string table of n names "s0", "s1" ... with ids 0..n-1, padded to whole words.
inline void stringTable(Words& out, uint32_t n, const char* const* names)
{
    std::vector<char> text;
    out.u(n);
    size_t sizeAt = out.w.size();
    out.u(0);
    for (uint32_t i = 0; i < n; ++i) {
        out.u(i).u(uint32_t(text.size()));
        text.insert(text.end(), names[i], names[i] + strlen(names[i]) + 1);
    }
    while (text.size() % 4 != 0)
        text.insert(text.end() - 1, ' '); // keep the terminator last
    out.w[sizeAt] = uint32_t(text.size());
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v;
        memcpy(&v, &text[i], 4);
        out.u(v);
    }
}

inline Words rig()
{
    Words r;
    r.u(2).u(uint32_t(-1)).u(0);
    for (int b = 0; b < 2; ++b)
        r.f(0).f(float(b)).f(0).f(0).f(0).f(0).f(1);
    static const char* const names[] = {"hips", "head"};
    stringTable(r, 2, names);
    return r;
}

// Two states on animations 0 and 1 of rig `rigId`: a request (id 3) and a float parameter move between them.
inline Words network(uint32_t rigId)
{
    Words nodes, messages, events;
    static const char* const nodeNames[] = {"Root", "StateMachine", "a", "b", "ControlParameters|x"};
    static const char* const messageNames[] = {"x", "y", "z", "go"};
    static const char* const eventNames[] = {"e"};
    stringTable(nodes, 5, nodeNames);
    stringTable(messages, 4, messageNames);
    stringTable(events, 1, eventNames);
    Words n;
    n.u(rigId).u(0).u(2).u(1).u(2).u(2).u(uint32_t(nodes.bytes())).u(uint32_t(messages.bytes())).u(uint32_t(events.bytes()));
    n.u(0).f(1).u(1).u(1).f(2).u(0);
    n.u(0).f(0).f(0).f(0);
    n.u(0).u(1).f(0.1f).u(1).u(0).u(0).f(0.5f);
    n.u(uint32_t(-1)).u(0).f(0.2f).u(0).u(3).u(1).f(0);
    n.u(0).u(1);
    for (const Words* t : {&nodes, &messages, &events})
        n.w.insert(n.w.end(), t->w.begin(), t->w.end());
    return n;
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
