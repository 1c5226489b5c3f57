// What the game-object fuzz targets share: every template a templates asset read is built into an
// object and released again, so the entries and defaults of a malformed input are used, not only
// read.
#pragma once
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectTemplatesAsset.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"

namespace qefuzz {

// Definitions with the world-object factory, a leaf type and a hierarchy type of the given names.
struct FuzzDefinitions {
    qevo::QeComponentFactoryOf<qevo::QeGameComponent> leaves;
    qevo::QeComponentFactoryOf<qevo::QeGameComponentHierarchy> nodes;
    qevo::QeGameObjectDefinitions definitions;

    FuzzDefinitions(qevo::QeIAllocPool& heap, const char* leafType, const char* nodeType)
        : leaves(leafType), nodes(nodeType), definitions(heap, nullptr)
    {
        definitions.factories.add(leaves, heap);
        definitions.factories.add(nodes, heap);
        definitions.factories.registerWorldObjectFactory(heap, nullptr);
    }
};

inline void buildEveryTemplate(qevo::QeGameObjectDefinitions& definitions, qevo::QeGameObjectTemplatesAsset& asset,
                               qevo::QeIAllocPool& heap)
{
    for (uint32_t i = 0; i < asset.names.size(); ++i) {
        qevo::QeGameObjectInstance instance(heap);
        instance.setTemplateName(asset.names[i].c_str());
        qevo::QeGameComponent* root = nullptr;
        if (definitions.buildObject(instance, &root) == qevo::QE_OK)
            definitions.factories.releaseComponent(*root);
    }
}

} // namespace qefuzz
