// Fuzz target: MRAN animation data over arbitrary bytes. Data that locates is played as both
// clips of a fixed two-state network, through requests, parameter switches, long and short steps.
#include "AnFuzzKit.h"

#include <cstdlib>
#include <vector>

// Locates the input as a single animation and, if that works, resolves a fixed network to it
// through this handler and plays it. The rig is registered under id 1 before the network is
// located, and teardown goes the other way: network, rig, clip. Only the input may be rejected, so
// a failure in the fixed parts aborts.
static const an::AnAnimation* fuzzedClip(uint32_t, void* context)
{
    return static_cast<const an::AnAnimation*>(context);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    anfuzz::initialiseOnce();
    size_t before = an::anLiveBlocks();
    // The extra word holds a partial tail and keeps the buffer non-empty: 10 bytes take 3 words, 0
    // bytes take 1.
    std::vector<uint32_t> words(size / 4 + 1);
    if (size != 0)
        memcpy(words.data(), data, size);
    an::AnAnimation* clip = nullptr;
    if (an::anAnimationLocate(words.data(), size, &clip) == an::kOk) {
        anfuzz::Words rig = anfuzz::rig();
        anfuzz::Words net = anfuzz::network(1);
        void* rigObject = nullptr;
        void* netObject = nullptr;
        if (an::anLocateObject(an::kTypeRig, rig.w.data(), rig.bytes(), &rigObject) != an::kOk ||
            an::anRegistryAdd(an::kTypeRig, 1, rigObject) != an::kOk ||
            an::anLocateObject(an::kTypeNetworkDef, net.w.data(), net.bytes(), &netObject) != an::kOk)
            std::abort();
        an::AnNetworkDef* def = static_cast<an::AnNetworkDef*>(netObject);
        an::anSetAnimationHandler(fuzzedClip);
        if (an::anNetworkResolveAnimations(def, 0, clip) != an::kOk)
            std::abort();
        anfuzz::play(def);
        // The network was never registered, so it is unlocated directly.
        an::anFindLocateFunctions(an::kTypeNetworkDef)->unlocate(netObject);
        an::anRegistryRemove(1);
        an::anAnimationRelease(clip);
    } else if (clip != nullptr) {
        // A failed locate must leave the clip pointer null.
        std::abort();
    }
    if (an::anLiveBlocks() != before)
        std::abort();
    return 0;
}
