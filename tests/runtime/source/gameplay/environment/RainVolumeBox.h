// An upright box over [x0, x1] x [z0, z1] as a rain volume, for the rain-cell tests and bench:
// inside where n . p - d < 0 for each plane.
#pragma once
#include "gameplay/environment/RainCells.h"

namespace gametest {

inline game::RainVolume rainBox(float x0, float x1, float z0, float z1, bool covered = true)
{
    game::RainVolume v;
    v.planes[0] = {0.0f, 0.0f, -1.0f, -z0};
    v.planes[1] = {0.0f, 0.0f, 1.0f, z1};
    v.planes[2] = {1.0f, 0.0f, 0.0f, x1};
    v.planes[3] = {-1.0f, 0.0f, 0.0f, -x0};
    v.corners[0] = {x0, 0.0f, z0, 1.0f};
    v.corners[1] = {x1, 0.0f, z0, 1.0f};
    v.corners[2] = {x1, 0.0f, z1, 1.0f};
    v.corners[3] = {x0, 0.0f, z1, 1.0f};
    v.covered = covered;
    return v;
}

} // namespace gametest
