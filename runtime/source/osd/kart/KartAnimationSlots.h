// Which of the kart's sixteen animation slots names a node that is active in its network's
// current update. The kart's animation update asks each frame; any answer but slot 0 means the
// kart has left its first state.
#pragma once
#include <cstdint>

namespace game {

struct KartAnimationSlotTable {
    static constexpr uint32_t kSlots = 16;
    static constexpr uint16_t kEmptySlot = 0xFFFF;
    static constexpr uint32_t kNoSlot = kSlots; // the answer when no slot's node is active
    static constexpr uint16_t kRootNode = 0;

    // Whether `node` took part in the network's current update.
    typedef bool (*NodeActive)(const void* network, uint16_t node);

    const void* network = nullptr;
    NodeActive isActive = nullptr;
    uint16_t nodes[kSlots] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                              0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};

// The lowest slot whose node is active, or kNoSlot: also when the network's root is not active
// (nothing of the network ran this update) or the table has no network.
uint32_t findActiveAnimationSlot(const KartAnimationSlotTable& table);

} // namespace game
