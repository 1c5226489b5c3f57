#include "engine/systems/sound/QeSoundDebugSequence.h"

namespace qevo {

namespace {
// True where the sequence expects A, false where it expects B.
const bool kExpectsA[QeSoundDebugSequence::kLength] = {true, true, false, false, true, false, true, false};
} // namespace

bool QeSoundDebugSequence::step(bool pressedA, bool pressedB)
{
    const bool expectsA = kExpectsA[position];
    const bool expectedPressed = expectsA ? pressedA : pressedB;
    const bool otherPressed = expectsA ? pressedB : pressedA;
    if (expectedPressed)
        ++position;
    else if (otherPressed)
        position = 0;
    if (position < kLength)
        return false;
    position = 0;
    return true;
}

} // namespace qevo
