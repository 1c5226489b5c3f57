// World-object archives (saved worlds) from untrusted bytes: a world of three objects is reloaded
// from the input, then every object the archive left archived is restored, reading its block.
#include "QeFuzzHeap.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QePropertyRegistry.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

// Sets up two component factories and one two-entry template, creates three objects from it in a
// list that is in reload, and runs the input through the archive reader. Records still archived
// after that are restored one by one. The list is built over the heap, definitions and registry
// and is handed the instances, so all of these are declared before it and outlive it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    qefuzz::FuzzHeap<(8u << 20)> heap;
    QePropertyRegistry registry(heap);
    QeGameObjectDefinitions definitions(heap, nullptr);
    QeComponentFactoryOf<QeGameComponent> leaves("GameComp");
    definitions.factories.add(leaves, heap);
    definitions.factories.registerWorldObjectFactory(heap, nullptr);
    // "object": a world object with one stateless child.
    QeGameObjectTemplate* objectTemplate = definitions.createTemplate("object", 2);
    if (objectTemplate == nullptr)
        return 0;
    // Entries form a flat tree: the root has parent -1, and the leaf names its parent by position,
    // 0.
    objectTemplate->entries[0].factory = &g_worldObjectComponentFactory;
    objectTemplate->entries[0].name.set("root");
    objectTemplate->entries[0].parentIndex = -1;
    objectTemplate->entries[0].childCount = 1;
    objectTemplate->entries[1].factory = &leaves;
    objectTemplate->entries[1].name.set("leaf");
    objectTemplate->entries[1].parentIndex = 0;
    objectTemplate->entries[1].childCount = 0;
    objectTemplate->entryCount = 2;
    if (definitions.insertTemplate(objectTemplate) != QE_OK) {
        // A template that could not be inserted is still this function's to destroy.
        definitions.destroyTemplate(objectTemplate);
        return 0;
    }

    QeGameObjectInstance instances[3] = {QeGameObjectInstance(heap), QeGameObjectInstance(heap),
                                         QeGameObjectInstance(heap)};
    {
        QeWorldObjectList list(heap, definitions, registry);
        list.beginReload();
        for (uint8_t n = 0; n < 3; ++n) {
            instances[n].setTemplateName("object");
            instances[n].name.assign(n == 0 ? "a" : n == 1 ? "b" : "c");
            // Fills the ids with bytes of 1, 2 or 3, so the three objects have distinct ids and
            // none is all zero.
            memset(instances[n].uniqueId, n + 1, sizeof(instances[n].uniqueId));
            list.createObject(instances[n].uniqueId, instances[n], nullptr, QE_WORLD_OBJECT_MODE_ACTIVE);
        }
        QeMemoryReadStream in(data, uint32_t(size));
        QeLengthValueReader reader;
        reader.setStream(&in);
        QeWorldObjectArchive archive(list);
        archive.read(reader);
        // The index stays put after a successful restore, because the loop counts on that record
        // having left the archived list. With two records, a success then a failure gives i = 0,
        // then i = 1 against a size of 1, and the loop ends. The result of read is not checked, so
        // records left by a rejected archive are tried too.
        for (uint32_t i = 0; i < list.getArchived().size();) {
            QeWorldObjectRecord* record = list.getArchived()[i];
            if (list.restoreObject(*record, instances[i % 3], QE_WORLD_OBJECT_MODE_ACTIVE) != QE_OK)
                ++i;
        }
    }
    registry.collectRecords();
    return 0;
}
