/*
 * Formats pool usage as table lines appended to the caller's text buffers. report and reportPools
 * each pass a fixed list of type codes to appendKinds, which finds the factories with those codes
 * and hands their pools to appendUsageLine. Text is appended, not replaced, so the caller must
 * begin with a terminated string.
 */
#include "renderer/scene/overlays/QeRnStatistics.h"

#include "base/core/memory/QeFixedBlockPool.h"
#include "base/core/text/QeStringUtil.h"
#include "renderer/scene/interfaces/QeRnProxyObjectManager.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cstring>

namespace qevo {

const char kQeRnPoolTableHeader[] = "Class Name              Size  Count Max     Total\n"
                                    "-------------------------------------------------\n";

namespace {
constexpr uint32_t kMaxFactories = 32;
constexpr uint32_t kMaxPoolsPerKind = 4;
} // namespace

void QeRnObjectPool::appendUsageLine(const QeFixedBlockPool& pool, char* text, uint32_t size)
{
    QeFixedBlockPool& counted = const_cast<QeFixedBlockPool&>(pool); // the counters are read only
    char name[20];
    qeStringFormat(name, sizeof(name), "%s", counted.getName() != nullptr ? counted.getName() : "");
    // A block size of 0 is replaced by 1 to keep the divisions valid. With blocks of 64 bytes, 640
    // bytes used and 6400 in all, the counts read 10/100.
    const uint32_t block = pool.getBlockSize() != 0 ? pool.getBlockSize() : 1;
    char line[128];
    qeStringFormat(line, sizeof(line), "  %-20s %5d %6d/%6d %6d\n", name, int(pool.getBlockSize()),
                   int(counted.getUsedBytes() / block), int(counted.getSize() / block), int(counted.getSize()));
    qeStringAppend(text, line, size);
}

void QeRnStatistics::appendKinds(const char* const* codes, uint32_t count, char* text, uint32_t size) const
{
    if (resources == nullptr)
        return;
    QeRnResourceFactory* factories[kMaxFactories];
    uint32_t factoryCount = 0;
    resources->listTypes(factories, kMaxFactories, &factoryCount);
    // The reported count is capped at the array's room, so the loops below stay inside factories.
    factoryCount = factoryCount < kMaxFactories ? factoryCount : kMaxFactories;
    // Codes drive the outer loop, so the lines follow the order of the code list, not that of the
    // factories; a code without a factory adds nothing.
    for (uint32_t c = 0; c < count; ++c) {
        for (uint32_t f = 0; f < factoryCount; ++f) {
            if (strcmp(factories[f]->getTypeCode(), codes[c]) != 0)
                continue;
            const QeFixedBlockPool* pools[kMaxPoolsPerKind];
            const uint32_t n = factories[f]->getObjectPools(pools, kMaxPoolsPerKind);
            for (uint32_t p = 0; p < n; ++p)
                QeRnObjectPool::appendUsageLine(*pools[p], text, size);
        }
    }
}

void QeRnStatistics::reportPools(char* text, uint32_t size) const
{
    static const char* const kCodes[] = {"TX", "IB", "VB", "SI", "SV", "SH"};
    appendKinds(kCodes, 6, text, size);
}

void QeRnStatistics::report(char* text, char* second, uint32_t size) const
{
    static const char* const kCodes[] = {"MH", "TY", "MT", "MD", "ML", "PV", "DY"};
    appendKinds(kCodes, 7, text, size);
    // The one size applies to both buffers, so second needs as much room as text.
    if (proxies != nullptr && proxies->getProxyPool() != nullptr)
        QeRnObjectPool::appendUsageLine(*proxies->getProxyPool(), second, size);
    if (newModelPool != nullptr)
        QeRnObjectPool::appendUsageLine(*newModelPool, second, size);
}

} // namespace qevo
