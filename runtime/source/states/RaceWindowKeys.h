// The keys of a race played in a window, read from the input module's default player (every
// keyboard and pad): "Pause Race" (Esc, pad Start), "Quit Race" (Q, pad Back) and "Menu Select"
// (Enter, pad A or Start). Each read answers the keys that went down since the read before, so
// a held key counts once. Also hands every local player's input slot its keyboard layout and
// pad (RaceSlotDevices). Update thread.
#pragma once
#include "states/RaceSlotDevices.h"

#include <cstdint>

namespace qevo {
class QeInputSystemModule;
}

namespace game {

class RaceWindowKeys {
public:
    enum Key : uint32_t { kPause = 1u << 0, kQuit = 1u << 1, kSelect = 1u << 2 };

    void attach(qevo::QeInputSystemModule* module) { input = module; }
    // The keys (Key bits) newly down; 0 without an input module.
    uint32_t readPressed();
    // Binds the devices present to the input module's player slots (one a local player); true
    // once every slot has all of its devices. Nothing without an input module.
    bool bindSlotDevices();

private:
    qevo::QeInputSystemModule* input = nullptr; // not owned
    uint32_t down = 0;                           // Key bits down at the last read
    RaceSlotDevices slotDevices;
};

} // namespace game
