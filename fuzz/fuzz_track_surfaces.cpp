// Material documents with "PROPERTIES" read into the game's surface blocks: any bytes give
// blocks whose texts end inside them, the hook installs on the codes present, and every pool
// block goes back.
#include "QeFuzzHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "track_data/TrackSurfaceProperties.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

static void hook(QePhysicsContact*) {}
static const game::TrackSurfaceContactHook s_hooks[] = {{"KART", &hook}};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    qefuzz::FuzzHeap<(4u << 20), 64> pool;
    {
        QeMemoryReadStream in(data, uint32_t(size));
        QeXmlReader reader(&in, &pool, 768);
        QeXmlDocument document(pool, reader, 8192);
        QePhysicsMaterialTable table(nullptr, &pool);
        QePhysicsMaterialList list(&table, &pool, 10);
        if (!game::registerTrackSurfaceData(&list, s_hooks, 1))
            __builtin_trap();
        list.read(document);
        list.reload(document);
        for (uint32_t i = 0; i < table.getCount(); ++i) {
            const game::TrackSurfaceProperties* p = game::componentDataOf(table.getEntry(i));
            if (p == nullptr || std::memchr(p->kickupEffect, 0, sizeof(p->kickupEffect)) == nullptr)
                __builtin_trap();
            if (!p->hasKickupEffect && p->kickupEffect[0] != 0)
                __builtin_trap();
        }
        game::unregisterTrackSurfaceData();
    }
    if (pool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
