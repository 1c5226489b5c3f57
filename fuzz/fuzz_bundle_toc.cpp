// Bundle table of contents over untrusted bytes: parse against a fixed set of section files,
// then walk every entry's dependencies the way the loader does.
#include "architecture/low_level/assets/QeBundleToc.h"
#include "base/core/values/QeValueType.h"
#include "QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (4u << 20))
        return 0;
    qefuzz::FuzzHeap<(32u << 20)> heap;
    {
        QeTocSectionFile sections[] = {{qeFourCC("_toc"), uint32_t(size), 0},
                                       {qeFourCC("syst"), 4096, 0},
                                       {qeFourCC("vram"), 1u << 20, 0},
                                       {qeFourCC("temp"), 4096, 0}};
        QeBundleToc toc(heap);
        if (toc.parse(data, uint32_t(size), sections, 4, qeFourCC("temp")) != 0)
            return 0;
        for (uint32_t i = 0; i < toc.size(); ++i) {
            QeTocEntry& e = toc[i];
            while (e.dependencyCount > 0)
                toc.removeDependency(e, toc.dependenciesOf(e)[0]);
        }
    }
    return 0;
}
