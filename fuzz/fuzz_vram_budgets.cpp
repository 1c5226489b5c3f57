// VRAM budget documents (text or binary form) on arbitrary bytes: reading never crashes or
// hangs, every budget read has a name of at most 31 characters and ends with its "Others" part,
// and the accounting over an empty statistics record charges nothing.
#include "renderer/device/gfx/QeGfxResourceStatistics.h"
#include "renderer/scene/overlays/QeRnVramBudgets.h"
#include "QeFuzzHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    qefuzz::FuzzHeap<(8u << 20)> pool;
    {
        QeRnVramBudgets budgets(pool);
        budgets.parse(data, uint32_t(size));
        for (uint32_t b = 0; b < budgets.count(); ++b) {
            const QeRnVramBudget& budget = budgets.at(b);
            if (strlen(budget.name) >= QE_RN_VRAM_NAME_SIZE || budget.parts.size() == 0 ||
                strcmp(budget.parts[budget.parts.size() - 1].name, kQeRnVramOthersPart) != 0)
                __builtin_trap();
        }
        QeGfxResourceStatistics empty;
        budgets.account(empty, nullptr);
        for (uint32_t b = 0; b < budgets.count(); ++b) {
            if (budgets.at(b).totals.total != 0)
                __builtin_trap();
        }
    }
    if (pool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
