// The keyframe asset factories over untrusted data blocks. Input: one byte choosing the kind
// (ANPA, ANST, ANCL, ASET by its value modulo 4), then the asset's data block. The asset system
// holds stand-ins under the ids of the start gantry's packets, string data and clips, so clips and
// sets built from data/animation/start_gantry.kfa resolve; whatever loads is destroyed again.
#include "QeFuzzHeap.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"
#include "engine/systems/animation/module/QeAnimAssets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace qevo;

alignas(16) static uint8_t g_block[1u << 20];

static uint64_t gantryId(const char* asset)
{
    return qeMd5Hash64((std::string("iaid://ixo_package/animation/start_gantry/") + asset).c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size - 1 > sizeof(g_block))
        return 0;
    memcpy(g_block, data + 1, size - 1);

    qefuzz::FuzzHeap<(8u << 20)> heap;
    qefuzz::FuzzHeap<(4u << 20), 64> systemPool;
    qeKeyframeSetPool(&heap);
    {
        QeDSTAssetSystem assets(systemPool);
        if (assets.initialise(64) == QE_OK) {
            QeAnimPacketAsset packets[5];
            QeAnimStringDataAsset strings;
            QeAnimClipAsset start(heap), lightsOnly(heap);
            const char* packetNames[5] = {"lights.anpa", "lift.anpa", "swing.anpa", "glow.anpa", "colour.anpa"};
            for (uint32_t i = 0; i < 5; ++i)
                assets.addAsset(gantryId(packetNames[i]), QE_ASSET_TYPE_ANPA, &packets[i], nullptr);
            assets.addAsset(gantryId("calls.anst"), QE_ASSET_TYPE_ANST, &strings, nullptr);
            assets.addAsset(gantryId("start.ancl"), QE_ASSET_TYPE_ANCL, &start, nullptr);
            assets.addAsset(gantryId("lights_only.ancl"), QE_ASSET_TYPE_ANCL, &lightsOnly, nullptr);

            const uint32_t types[4] = {QE_ASSET_TYPE_ANPA, QE_ASSET_TYPE_ANST, QE_ASSET_TYPE_ANCL, QE_ASSET_TYPE_ASET};
            QeAnimAssetFactory factory(&heap, types[data[0] % 4], &assets);
            QeDataBlock block{size > 1 ? g_block : nullptr, uint32_t(size - 1)};
            QeDSTAsset* asset = factory.onAssetBufferCreate(block, QeDataBlock{nullptr, 0}, 99, QeAssetPlacement{0, 1});
            if (asset != nullptr)
                factory.onAssetBufferDestroy(asset, 99);
            if (start.getRefCount() != 0 || packets[0].getRefCount() != 0 || strings.getRefCount() != 0)
                __builtin_trap(); // a reference was not given back
        }
    }
    qeKeyframeSemanticRelease(qeKeyframeSemanticAcquire("last"));
    qeKeyframeSetPool(nullptr);
    return 0;
}
