// The shown rows' text blocks, named by column and slot.
#include "ui/ShownRows.h"

#include "architecture/high_level/ui/QeUIBoundData.h"

#include <cstdio>

namespace ui {

namespace {

// Publishes and withdraws one text block per slot and column of a screen's list. Both walks build
// the names through the same helper, so a withdrawal finds what was published only when it gets
// the same columns and counts. The blocks point into the caller's `shown` array, so they must be
// withdrawn before that array goes.
void slotBlockName(const char* column, uint32_t slot, char* out, size_t size)
{
    std::snprintf(out, size, "%s_%u", column, unsigned(slot));
}

} // namespace

qevo::QEerrno publishShownRows(const char* const* columns, uint32_t columnCount, uint32_t slots, const char** shown)
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    for (uint32_t slot = 0; slot < slots; ++slot) {
        for (uint32_t column = 0; column < columnCount; ++column) {
            char name[qevo::QeUIBoundDataBlock::kMaxName + 1];
            slotBlockName(columns[column], slot, name, sizeof name);
            // The array is laid out slot by slot: with 4 columns, slot 2 column 1 is entry 2 * 4 +
            // 1 = 9.
            const char** text = &shown[slot * columnCount + column];
            const qevo::QEerrno err = registry.add(name, text, sizeof *text);
            if (err != qevo::QE_OK)
                return err;
        }
    }
    return qevo::QE_OK;
}

void withdrawShownRows(const char* const* columns, uint32_t columnCount, uint32_t slots)
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    for (uint32_t slot = 0; slot < slots; ++slot) {
        for (uint32_t column = 0; column < columnCount; ++column) {
            char name[qevo::QeUIBoundDataBlock::kMaxName + 1];
            slotBlockName(columns[column], slot, name, sizeof name);
            registry.remove(name);
        }
    }
}

} // namespace ui
