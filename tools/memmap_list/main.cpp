// memmap_list: loads memory-map documents as the engine does and lists every heap context with
// its pools: nesting, kind, size, the memory each pool took and its flags.
//   memmap_list [-region <size>] <memory_map.xml> [<memory_map.xml> [<memory_map.xml>]]
// Each document becomes the next context (0, 1, 2). With -region (for example 512M) top-level
// pools take their memory from a heap of that size instead of the process, so a map that asks
// for more than a budget shows which pools do not fit. Exit code 1 when a map fails to load.
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeNumberText.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/memory/QeMemoryContext.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "QeToolFile.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

static std::string flagText(const QeMemoryPoolEntry& e)
{
    const uint32_t flags = e.pool->getFlags();
    std::string out;
    auto add = [&out](bool on, const char* name) {
        if (on)
            out += out.empty() ? name : std::string(",") + name;
    };
    add(e.pool->isThreadSafe(), "shared");
    add(e.attributes.track != 0, "track");
    add((flags & QeIAllocPool::assertFailure) != 0, "assertOnFail");
    add((flags & QeIAllocPool::trashOnAlloc) != 0, "trashOnAlloc");
    add((flags & QeIAllocPool::trashOnFree) != 0, "trashOnFree");
    add((flags & QeIAllocPool::boundsChecking) != 0, "boundsChecking");
    return out.empty() ? "-" : out;
}

// Each pool takes its memory and an entry when the map loads, so a map is bounded before it is
// read; the project's maps hold a few dozen pools.
static const uint32_t kMaxElements = 4096;

// Elements of an XML text (start or empty tags; comments, declarations and end tags are not).
static uint32_t countElements(const std::vector<uint8_t>& text)
{
    uint32_t count = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '<')
            continue;
        if (text.size() - i >= 4 && memcmp(&text[i], "<!--", 4) == 0) {
            const uint8_t* end = static_cast<const uint8_t*>(memmem(&text[i + 4], text.size() - i - 4, "-->", 3));
            if (end == nullptr)
                break;
            i = size_t(end - text.data()) + 2;
            continue;
        }
        const uint8_t next = text[i + 1];
        if (next == '_' || (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z'))
            ++count;
    }
    return count;
}

static void listContext(const QeMemoryContext& context)
{
    const QeArray<QeMemoryPoolEntry>& pools = context.getPools();
    uint64_t fromRegion = 0;
    for (const QeMemoryPoolEntry& e : pools)
        if (e.parent == nullptr)
            fromRegion += e.blockSize;
    printf("context %s: %u pools, %" PRIu64 " bytes from the region\n", context.getName(), pools.size(), fromRegion);
    printf("  %-40s %-10s %12s %12s %6s  %s\n", "pool", "kind", "size", "taken", "align", "flags");
    for (const QeMemoryPoolEntry& e : pools) {
        std::string name = std::string(2 * e.depth, ' ') + e.pool->getName();
        printf("  %-40s %-10s %12u %12u %6u  %s\n", name.c_str(), e.factory->getKindName(), e.size, e.blockSize,
               e.attributes.align, flagText(e).c_str());
    }
}

int main(int argc, char** argv)
{
    uint32_t regionBytes = 0;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-region") == 0 && i + 1 < argc) {
            uint64_t bytes = 0;
            if (qeParseSize64(argv[++i], &bytes) != QE_OK || bytes == 0 || bytes > 0xFFFFFFFFu) {
                fprintf(stderr, "memmap_list: bad region size %s (1 byte to 4G - 1)\n", argv[i]);
                return 2;
            }
            regionBytes = uint32_t(bytes);
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty() || paths.size() > QeMemoryContextTable::kContextCount) {
        fprintf(stderr, "usage: memmap_list [-region <size>] <memory_map.xml> [up to 3 maps]\n");
        return 2;
    }

    // The extra 64 bytes leave room to start the region on a cache line.
    std::vector<uint8_t> regionMemory(regionBytes != 0 ? size_t(regionBytes) + 64 : 0);
    std::unique_ptr<QeMemoryHeap> region;
    if (regionBytes != 0) {
        void* base = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(regionMemory.data()) + 63) & ~uintptr_t(63));
        region.reset(new QeMemoryHeap(base, regionBytes, QeHeapDesc(QeAllocDesc("region"), 32)));
    }
    std::vector<uint8_t> workspaceMemory(1 << 16);
    QeMemoryHeap workspace(workspaceMemory.data(), uint32_t(workspaceMemory.size()),
                           QeHeapDesc(QeAllocDesc("memmap_list"), 32));

    int result = 0;
    {
        QeMemoryContextTable table;
        if (table.setupRegions(1) != QE_OK || (region != nullptr && table.setRegionRootPool(0, region.get()) != QE_OK)) {
            fprintf(stderr, "memmap_list: cannot set up the memory region\n");
            return 1;
        }
        for (uint32_t i = 0; i < paths.size(); ++i) {
            std::vector<uint8_t> bytes;
            if (!qetool::readFile(paths[i], &bytes)) {
                fprintf(stderr, "memmap_list: cannot read %s\n", paths[i]);
                result = 1;
                continue;
            }
            if (bytes.size() > 0xFFFFFFFFu || countElements(bytes) > kMaxElements) {
                fprintf(stderr, "memmap_list: %s: more than %u elements\n", paths[i], kMaxElements);
                result = 1;
                continue;
            }
            QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
            QeXmlReader reader(&in, &workspace, 768); // the engine's workspace for these documents
            QEerrno err = table.loadContext(reader, nullptr, i);
            if (err != QE_OK) {
                fprintf(stderr, "memmap_list: %s: error %d\n", paths[i], int(err));
                result = 1;
            }
            if (const QeMemoryContext* context = table.getContext(i))
                listContext(*context);
        }
    }
    return result;
}
