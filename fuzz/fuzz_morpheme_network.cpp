// Network asset blocks over untrusted bytes: the envelope and the bundle walk as the network
// factory runs them (objects copied out, located, registered or shared), then the asset's
// release. Whatever the input, nothing may stay registered and the runtime may hold no memory
// beyond the module's own allocators afterwards.
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/morpheme/QeAnimMorphemeAssets.h"
#include "engine/systems/morpheme/QeAnimMorphemeModule.h"
#include "engine/systems/world/objects/QeWorldMessageDispatcherModule.h"
#include "platform/anim_network/AnNetwork.h"
#include "tasks/messaging/QeInterThreadDirectory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace qevo;

namespace {

// The module and what it needs, made once: each input is one asset load and release.
struct World {
    World()
    {
        QeInterThreadDirectory::initialise(&pool, &pool);
        dispatcher.setPool(&pool);
        if (dispatcher.initialise() != QE_OK || assets.initialise(16) != QE_OK)
            __builtin_trap();
        module.setPools(&pool, &bucket);
        module.setAssetSystem(&assets);
        module.setDispatcher(&dispatcher);
        if (module.initialise() != QE_OK)
            __builtin_trap();
        factory = assets.findFactory(QE_ASSET_TYPE_MRNW);
        baseline = qeMorphemeKitBytes();
    }
    QeMemorySystem pool{QeAllocDesc("fuzz_morpheme")};
    QeMemorySystem bucket{QeAllocDesc("fuzz_morpheme_bucket")};
    QeDSTAssetSystem assets{pool};
    QeWorldMessageDispatcherModule dispatcher;
    QeAnimMorphemeModule module;
    QeAssetFactory* factory = nullptr;
    int64_t baseline = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static World* world = new World();
    // Asset blocks come 16-byte aligned from their section.
    std::vector<uint64_t> block((size + 15) / 8);
    if (size != 0)
        memcpy(block.data(), data, size);
    QeDataBlock bytes{block.data(), uint32_t(size)};
    QeDSTAsset* asset = world->factory->onAssetBufferCreate(bytes, QeDataBlock{nullptr, 0}, 1, QeAssetPlacement{0, 1});
    if (asset != nullptr) {
        QeAnimMorphemeNetworkAsset* network = static_cast<QeAnimMorphemeNetworkAsset*>(asset);
        if (strlen(network->name.c_str()) > 127 || world->module.getNetworkAssetCount() != 1)
            __builtin_trap();
        world->factory->onAssetBufferDestroy(asset, 1);
    }
    if (an::anRegistryCount() != 0 || qeMorphemeKitBytes() != world->baseline || world->module.getNetworkAssetCount() != 0)
        __builtin_trap();
    return 0;
}
