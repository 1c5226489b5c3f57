// Which devices drive each local player's input slot in a race played in a window, and their
// binding: slot 0 the keyboard's first layout ("Preset1"), the mouse and pad 1; slot 1 the
// keyboard's second layout ("Preset2") and pad 2; slots 2 and 3 pads 3 and 4 ("Preset1"). Pads
// go by their XInput user index, so a pad keeps its player whatever order they connect in. Such
// a race runs without the input module's default device assignment, so nothing else rebinds
// these slots. Update thread.
#pragma once
#include <cstdint>

namespace qevo {
class QeInputSystem;
}

namespace game {

struct RaceSlotDevice {
    const char* preset; // the action map the slot reads its devices through
    bool keyboard;
    bool mouse;
    uint32_t pad; // XInput user index
};

class RaceSlotDevices {
public:
    static constexpr uint32_t kMaxSlots = 4;

    // The devices of local player `slot`, below kMaxSlots.
    static const RaceSlotDevice& deviceOf(uint32_t slot);

    // `playerKeys[i]` is slot i's input player, `count` slots (at most kMaxSlots are used). The
    // first call gives every slot its preset; each call binds the devices present that a slot
    // takes and has not bound yet. True once every slot has all of its devices: call again
    // (pads connect late) until then.
    bool bind(qevo::QeInputSystem& system, const uint32_t* playerKeys, uint32_t count);

private:
    void applyPresets(qevo::QeInputSystem& system, const uint32_t* playerKeys, uint32_t count);

    bool presetsApplied = false;
    uint32_t bound = 0; // three bits a slot: keyboard, mouse, pad
};

} // namespace game
