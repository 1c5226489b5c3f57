// The sound debug input sequence: two actions, A ("Sound Debug Input: Report Held") and B
// ("Sound Debug Input: Report Release"), pressed in the order A A B B A B A B. A press of the
// expected action advances it; a press of the other one alone starts it again.
#pragma once
#include <cstdint>

namespace qevo {

class QeSoundDebugSequence {
public:
    static constexpr uint32_t kLength = 8;

    // One frame's presses; true when this press completed the sequence (it starts again).
    bool step(bool pressedA, bool pressedB);
    uint32_t getStep() const { return position; }

private:
    uint32_t position = 0;
};

} // namespace qevo
