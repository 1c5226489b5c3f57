// Game-object templates and instances documents from untrusted bytes (text XML or BXML). The first
// byte picks the document kind; templates that read are built into objects and released again.
#include "QeFuzzHeap.h"
#include "QeFuzzTemplates.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstancesAsset.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/builder/QeGameObjectTemplatesAsset.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    qefuzz::FuzzHeap<(8u << 20)> heap;
    QeMemoryReadStream in(data + 1, uint32_t(size - 1));
    if (data[0] & 1) {
        QeXmlReader reader(&in, &heap, 4096);
        QeGameObjectInstancesAsset asset(heap);
        if (reader.open() == QE_OK)
            asset.readInstances(reader);
        reader.close();
        return 0;
    }
    qefuzz::FuzzDefinitions world(heap, "GameComp", "GameCompHier");
    QeGameObjectTemplatesAsset asset(world.definitions, heap);
    QeXmlReader reader(&in, &heap, 2048);
    if (reader.open() == QE_OK)
        asset.readTemplates(reader);
    reader.close();
    qefuzz::buildEveryTemplate(world.definitions, asset, heap);
    return 0;
}
