// Asset-group documents over untrusted bytes: added, listed, removed again.
#include "QeFuzzHeap.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSet.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/services/QeAssetGroupTable.h"
#include "tasks/messaging/QeInterThreadDirectory.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

using namespace qevo;

namespace {

// The sets need a loader; documents never reach it, so one serves every input.
struct Loader {
    // The inter-thread directory is initialised before the storage manager and the loader are
    // built. All three take the pool, whose member initialiser has already run when this body
    // starts.
    Loader()
    {
        QeInterThreadDirectory::initialise(&pool, &pool);
        storage = new QeStorageManager(&pool, false);
        loader = new QeBundleLoader("bundleLoader", &pool, &pool, &pool, storage, true, "bundles/");
    }
    QeMemorySystem pool{QeAllocDesc("fuzz_loader")};
    QeStorageManager* storage;
    QeBundleLoader* loader;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // Kept for the whole run and never deleted; its allocations come from its own pool, not from
    // the heap made for each input.
    static Loader* shared = new Loader();
    qefuzz::FuzzHeap<(16u << 20)> heap;
    {
        // Both sets and the table live in this inner block, so they are destroyed before the heap
        // they were given.
        QeBundleSet manual(heap, *shared->loader);
        QeBundleSet global(heap, *shared->loader);
        QeAssetGroupTable table(heap, manual, global);
        // The same document is added and then removed, so the second pass meets the groups the
        // first one left.
        for (uint32_t mode : {QE_ASSET_GROUPS_ADD, QE_ASSET_GROUPS_REMOVE}) {
            // Each pass needs a fresh stream and reader, since the previous pass has already read
            // through its own.
            QeMemoryReadStream stream(data, uint32_t(size));
            QeXmlReader reader(&stream, &heap, 768);
            table.readDocument(reader, mode);
            QeArray<const char*> names(heap);
            table.listGlobalGroups(names);
            table.listSceneGroups(names);
        }
    }
    return 0;
}
