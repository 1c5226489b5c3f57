// Fuzz target: the animation-network bundle reader and the locate functions over arbitrary
// bytes. Every entry the reader yields is copied out, located and registered as the engine's
// loader does; a network that locates is played with a fixed clip. Nothing may stay allocated.
#include "AnFuzzKit.h"

#include <cstdlib>
#include <vector>

// Opens the input as a bundle, copies each entry into a block of its own, locates the copy and
// registers the result by id, then undoes it all before the counts are compared. The handler
// returns whatever context the resolve call passes, so each animation it is asked for becomes the
// one fixed clip. String tables are searched but stay out of the registry.
static const an::AnAnimation* fixedClip(uint32_t, void* context)
{
    return static_cast<const an::AnAnimation*>(context);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    anfuzz::initialiseOnce();
    size_t before = an::anLiveBlocks();
    uint32_t count = 0;
    if (an::anBundleOpen(data, size, &count) == an::kOk) {
        anfuzz::Words clipBytes = anfuzz::clip();
        an::AnAnimation* clip = nullptr;
        if (an::anAnimationLocate(clipBytes.w.data(), clipBytes.bytes(), &clip) != an::kOk)
            std::abort();
        an::anSetAnimationHandler(fixedClip);
        std::vector<void*> copies;
        std::vector<uint32_t> registered;
        for (uint32_t i = 0; i < count; ++i) {
            an::AnBundleEntry e;
            if (an::anBundleEntry(data, size, i, &e) != an::kOk)
                std::abort();
            // An empty entry still gets one byte, so every entry has a block to free at the end.
            void* copy = an::anAlloc(e.size == 0 ? 1 : e.size, e.alignment);
            memcpy(copy, e.bytes, e.size);
            copies.push_back(copy);
            if (e.type == an::kTypeStringTable) {
                const an::AnStringTable* table = nullptr;
                if (an::anStringTableLocate(copy, e.size, &table) == an::kOk) {
                    an::anStringTableFind(table, "idle");
                    an::anStringTableText(table, 0);
                }
                continue;
            }
            void* object = nullptr;
            // The id is looked up first, so a duplicate is skipped before anything is located and
            // only its copy remains to free.
            if (an::anRegistryFindId(e.id, nullptr) != nullptr ||
                an::anLocateObject(e.type, copy, e.size, &object) != an::kOk)
                continue;
            if (an::anRegistryAdd(e.type, e.id, object) != an::kOk) {
                // An object the registry refused is not in the removal list, so it has to be
                // unlocated here.
                an::anFindLocateFunctions(e.type)->unlocate(object);
                continue;
            }
            registered.push_back(e.id);
            if (e.type == an::kTypeNetworkDef) {
                an::AnNetworkDef* def = static_cast<an::AnNetworkDef*>(object);
                an::anNetworkFindNode(def, "ControlParameters|speed");
                if (an::anNetworkResolveAnimations(def, 0, clip) == an::kOk)
                    anfuzz::play(def);
            }
        }
        // Removal runs newest first and before the copies are freed, because the objects were
        // located from them. The test precedes the decrement: three ids give indices 2, 1, 0, and
        // none gives no pass.
        for (size_t i = registered.size(); i-- > 0;)
            an::anRegistryRemove(registered[i]);
        for (void* c : copies)
            an::anFree(c);
        an::anAnimationRelease(clip);
    }
    if (an::anLiveBlocks() != before || an::anRegistryCount() != 0)
        std::abort();
    return 0;
}
