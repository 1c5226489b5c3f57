/*
 * Asks the network's root first, so an idle network costs one call, then scans slots upward; the
 * lowest index wins when several nodes are active, and empty slots are skipped without a call.
 */
#include "osd/kart/KartAnimationSlots.h"

namespace game {

uint32_t findActiveAnimationSlot(const KartAnimationSlotTable& table)
{
    if (table.network == nullptr || table.isActive == nullptr ||
        !table.isActive(table.network, KartAnimationSlotTable::kRootNode))
        return KartAnimationSlotTable::kNoSlot;
    for (uint32_t slot = 0; slot < KartAnimationSlotTable::kSlots; ++slot) {
        const uint16_t node = table.nodes[slot];
        if (node != KartAnimationSlotTable::kEmptySlot && table.isActive(table.network, node))
            return slot;
    }
    return KartAnimationSlotTable::kNoSlot;
}

} // namespace game
