// Game-object templates and instances packages from untrusted bytes. The first byte picks the
// kind; the rest is copied to 16-aligned memory (as a bundle section places it) and read in
// place. Templates that read are built into objects, instances have their overrides looked up.
#include "QeFuzzHeap.h"
#include "QeFuzzTemplates.h"
#include "base/core/values/QeValuePackage.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstancesAsset.h"
#include "engine/systems/world/builder/QeGameObjectTemplatesAsset.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    std::vector<uint64_t> block((size + 15) / 8);
    memcpy(block.data(), data + 1, size - 1);
    QeValuePackage package;
    if (qeLoadPackage(block.data(), uint32_t(size - 1), &package) != QE_OK)
        return 0;
    qefuzz::FuzzHeap<(8u << 20)> heap;
    if (data[0] & 1) {
        QeGameObjectInstancesAsset asset(heap);
        asset.buildInstances(package);
        QeValueName scope;
        scope.set("root");
        for (uint32_t i = 0; i < asset.list.count(); ++i) {
            QeGameObjectInstance& instance = asset.list.at(i);
            if (instance.enterScope(scope) == QE_OK)
                instance.scopeChain.find("transform");
        }
        return 0;
    }
    qefuzz::FuzzDefinitions world(heap, "Trigger", "Event");
    QeGameObjectTemplatesAsset asset(world.definitions, heap);
    asset.readEntries(package);
    qefuzz::buildEveryTemplate(world.definitions, asset, heap);
    return 0;
}
