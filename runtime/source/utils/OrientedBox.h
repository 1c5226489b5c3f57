// Oriented boxes and their overlap test (separating axes).
#pragma once
#include "base/core/maths/QeVector.h"

namespace game {

struct OrientedBox {
    qevo::QeVector4 centre;
    qevo::QeVector4 axes[3];   // unit axes
    float halfExtents[3];
};

// True when the boxes overlap or touch: no separating axis among the 15 candidates (the three
// face axes of each box and the nine edge cross products).
bool orientedBoxesOverlap(const OrientedBox& a, const OrientedBox& b);

} // namespace game
