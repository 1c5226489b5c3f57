// Test double of the engine's glue: installs counting malloc hooks, loads network asset blocks
// the way the engine does (skip the source text, read the ids and names, walk the bundle at the
// next 128 bytes) and serves the clips of a network from the files the builder wrote beside it.
#pragma once
#include "platform/anim_network/AnNetwork.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace antest {

// Live bytes and blocks taken through the hooks.
size_t liveBlocks();
void installHooks();

struct LoadedNetwork {
    std::string name;
    std::vector<uint8_t> block;            // the asset's data block
    std::vector<uint32_t> objectIds;       // referenced registry objects
    std::vector<void*> copies;             // object bytes copied through the hooks
    std::map<uint32_t, void*> copyOfId;    // the copy a registered object was located from
    std::vector<void*> glue;               // string tables (type 13)
    std::map<uint32_t, uint64_t> animationAssets; // string id -> asset id
    std::vector<std::string> animationNames;
    std::vector<uint64_t> assetIds;
    std::string folder;                    // where the clips lie: <folder>/<network>/<clip>.mran
    std::map<uint64_t, std::vector<uint8_t>> clipBytes;
    std::map<uint64_t, an::AnAnimation*> located;
    an::AnNetworkDef* def = nullptr;
};

// an::kOk when loaded; the first failing runtime result otherwise.
an::AnResult loadNetwork(const std::string& path, const std::string& folder, LoadedNetwork* out);
void releaseNetwork(LoadedNetwork* net);

// An instance on its own chunk allocator and scratch block, outputs kept.
struct Player {
    an::AnChunkAllocator allocator;
    std::vector<uint8_t> scratchBlock = std::vector<uint8_t>(256 * 1024);
    an::AnScratchAllocator scratch{scratchBlock.data(), scratchBlock.size()};
    an::AnInstance* instance = nullptr;
    std::vector<an::AnTriggeredEvent> events; // every triggered event so far

    an::AnResult create(const an::AnNetworkDef* def);
    void update(float dt, uint32_t flags = 0);
    ~Player();
};

// Builds data/animation/<name>.anet with the tool into a scratch folder; the folder.
std::string buildNetwork(const char* name);

} // namespace antest
