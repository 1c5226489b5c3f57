// Fuzz target: the .lng string-table loader over arbitrary bytes. A table that loads must
// answer lookups from inside its own blocks; a rejected one must leave no block behind.
#include "architecture/low_level/locale/QeStringTable.h"

#include "base/core/streams/QeMemoryStream.h"
#include "QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qevo;
    qefuzz::FuzzHeap<(1u << 20) - 16> heap;
    {
        QeStringTable table(heap);
        QeMemoryReadStream stream(data, uint32_t(size));
        if (table.load(stream) == 0) {
            static const char* const keys[] = {"", "a", "lng_metres", "lng_hud_pos1", "\xff\x80"};
            for (const char* key : keys) {
                if (const char* text = table.lookup(key)) {
                    if (!heap.owns(text))
                        std::abort();
                }
            }
        } else if (table.isLoaded()) {
            std::abort();
        }
    }
    QeAllocPoolStats stats;
    heap.getStats(&stats);
    if (stats.liveCount != 0)
        std::abort();
    return 0;
}
