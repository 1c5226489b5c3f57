// Memory-map documents on arbitrary bytes: building a context never crashes or hangs, every pool
// built hands out and takes back memory, and destroying the table returns every byte the
// top-level pools took from the region.
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/memory/QeMemoryContext.h"
#include "QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint32_t kWorkspaces[] = {768, 4096};
    qefuzz::FuzzHeap<(8u << 20)> region;
    qefuzz::FuzzHeap<(1u << 20)> workspace;
    {
        QeMemoryContextTable table;
        if (table.setupRegions(1) != QE_OK || table.setRegionRootPool(0, &region) != QE_OK)
            __builtin_trap();
        QeMemoryReadStream in(data, uint32_t(size));
        QeXmlReader reader(&in, &workspace, kWorkspaces[size & 1]);
        table.loadContext(reader, nullptr, 0);
        if (QeMemoryContext* context = table.getContext(0)) {
            for (const QeMemoryPoolEntry& e : context->getPools()) {
                void* p = e.pool->allocate(8, 16);
                if (p != nullptr)
                    e.pool->deallocate(p);
                table.getPool(context->getName(), e.pool->getName());
            }
        }
    }
    if (region.getUsedBytes() != 0 || workspace.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
