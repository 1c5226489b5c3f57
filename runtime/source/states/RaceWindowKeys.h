// The keys of a race played in a window, read from the input module's default player (every
// keyboard and pad): "Pause Race" (Esc, pad Start), "Quit Race" (Q, pad Back) and "Menu Select"
// (Enter, pad A or Start). Each read answers the keys that went down since the read before, so
// a held key counts once. Also binds the first pad to slot 0 beside its keyboard. Update thread.
#pragma once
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
    // Binds the first pad present to slot 0's player as well, so its keyboard and the pad both
    // drive it; true once a pad is bound. Nothing without slot 0 or a pad.
    bool bindFirstPadToSlotZero();

private:
    qevo::QeInputSystemModule* input = nullptr; // not owned
    uint32_t down = 0;                           // Key bits down at the last read
};

} // namespace game
