// The worker-map reader over arbitrary bytes: load (which starts the worker threads), submit a
// job to every set found by a few names, tear the map down; no crash, no hang, no leak.
#include "QeFuzzHeap.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/jobs/QeWorkerSet.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each "workerThread" is a real thread: keep inputs small enough to stay quick.
    if (size > 4096)
        return 0;
    qefuzz::FuzzHeap<(1u << 16), 64> readerPool;
    QeLockedPool<qefuzz::FuzzHeap<(32u << 20), 64>> mapPool;
    QeMemoryReadStream in(data, uint32_t(size));
    QeXmlReader reader(&in, &readerPool, 2048);
    if (reader.open() != QE_OK)
        return 0;
    {
        QeWorkerMap map(&mapPool);
        map.load(reader);
        for (const char* name : {"", "a", "s", "storage"}) {
            if (QeWorkerSet* set = map.findWorkerSet(name)) {
                DummyJob job;
                if (set->submit(&job) == QE_OK) {
                    while (!job.isDone()) {
                    }
                }
            }
        }
    }
    reader.close();
    if (mapPool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
