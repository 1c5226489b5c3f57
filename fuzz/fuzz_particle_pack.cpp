// Fuzz target: particle packs ("PK") through the resource manager over the null device, with
// two materials (ids 100 and 101) for the pack to name. A pack that loads has a prototype and an
// instance made of every effect, which is started, given overrides of every kind, advanced and
// released. Everything an input makes must be given back: no heap block, material reference or
// native object may remain. Input: the asset after its four-character code.
#include "renderer/scene/particles/QeRnParticleEffectInstance.h"
#include "renderer/scene/particles/QeRnParticleManager.h"

#include "QeFuzzRenderRig.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

const uint64_t kPack = 1;
const uint32_t kParameterKinds = 36;
// Updates of a second each that let finishing effects end; a pack may give particles longer lives.
const int kSettleUpdates = 64;

void registerMaterial(qevo::QeIAllocPool& heap, qevo::QeRnResourceFactories& manager, uint64_t id)
{
    using namespace qevo;
    if (void* memory = heap.allocate(sizeof(QeRnMaterialResource), 16))
        manager.registerResource(id, new (memory) QeRnMaterialResource(&heap));
}

// Every effect of the pack: an instance, overrides, a few updates, then its release.
void playEffects(qevo::QeRnParticleManager& pfx, const qevo::QeRnParticleResourcePack& pack)
{
    using namespace qevo;
    for (uint32_t e = 0; e < pack.effectCount; ++e) {
        QeRnParticleEffectPrototype* prototype = pfx.getResources().findPrototypeById(kPack, pack.effects[e].id);
        if (prototype == nullptr)
            continue;
        QeRnParticleEffectInstance* instance = pfx.createEffectInstance(prototype);
        if (instance == nullptr)
            continue;
        instance->start(true);
        for (uint32_t n = 0; n < instance->emitterCount(); ++n)
            for (uint32_t kind = 0; kind < kParameterKinds; ++kind)
                instance->setParameter(n, kind, kind % 3, 1.5f);
        for (int update = 0; update < 3; ++update)
            pfx.update(0.1f);
        // An instance with live particles keeps drawing until the last dies.
        pfx.addFinishing(instance);
    }
    for (int update = 0; update < kSettleUpdates && pfx.getEffectCount() != 0; ++update)
        pfx.update(1.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    using namespace qevo;
    if (size > (1u << 16))
        return 0;
    const std::vector<uint8_t> header = qefuzz::taggedAsset("PKPC", input, size);
    qefuzz::RenderRig rig;
    auto& heap = rig.heap;
    {
        qefuzz::RenderDevice gpu(rig);
        QeRnResourceFactories& manager = gpu.manager;
        registerMaterial(heap, manager, 100);
        registerMaterial(heap, manager, 101);
        QeRnPassTable passes;
        QeRnSceneIdTable sceneIds;
        {
            const QeRnParticleManagerDesc pfxDesc = {&heap, &manager, &passes, &sceneIds, nullptr, nullptr, false, nullptr, nullptr};
            QeRnParticleManager pfx(pfxDesc);
            manager.registerFactory(&pfx.getPackFactory());
            if (manager.create(nullptr, 0, QeRnHeader{header.data(), uint32_t(header.size())}, kPack, nullptr, true) ==
                QE_OK) {
                const auto* pack = static_cast<const QeRnParticleResourcePack*>(manager.findResource(kPack));
                if (pack == nullptr)
                    std::abort();
                playEffects(pfx, *pack);
                // Once every effect has ended, its prototypes must have gone with it.
                if (pfx.getEffectCount() == 0 && pfx.getResources().getPrototypeCount() != 0)
                    std::abort();
            }
            manager.unregisterFactory(&pfx.getPackFactory());
        }
        manager.releaseByAssetId(kPack);
        for (uint64_t id : {uint64_t(100), uint64_t(101)})
            if (const QeRnResource* m = manager.findResource(id); m == nullptr || m->refCount != 0)
                std::abort();
        manager.releaseAll();
    }
    if (rig.leaked())
        std::abort();
    return 0;
}
