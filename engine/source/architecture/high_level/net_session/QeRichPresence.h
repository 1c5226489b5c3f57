// The game's rich-presence state: a stack of small state numbers, the top one being what the
// primary user is doing now. The game's presence manager replaces the top as screens and modes
// change. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/QeStopwatch.h"

#include <cstdint>

namespace qevo {

class QeRichPresence {
public:
    static constexpr uint32_t kMaxStates = 10;
    static constexpr int32_t kNoState = -1;

    // 12 when the stack holds kMaxStates already.
    QEerrno pushState(int32_t state);
    // 2 when the stack is empty (the current index stays -1).
    QEerrno popState();

    uint32_t getDepth() const { return uint32_t(current + 1); }
    int32_t getCurrentIndex() const { return current; }
    int32_t getState() const { return current >= 0 ? states[current] : kNoState; } // the top, -1 none
    // While active (the platform shows the state), each change restarts the state's clock.
    void setActive(bool on) { active = on; }
    double getStateSeconds() const { return sinceChange.elapsedSeconds(); }

private:
    void changed();

    int32_t states[kMaxStates] = {};
    int32_t current = kNoState;
    bool active = false;
    QeStopwatch sinceChange;
};

} // namespace qevo
