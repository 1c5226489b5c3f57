// A screen grid: nx by ny cells over clip space, two floats a vertex (stride 8), 16-bit indices
// of a triangle list, two triangles a cell. 0 by 0 cells is one full-screen quad.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeGfxDX11;
class QeGfxIndexBuffer;
class QeGfxVertexBuffer;

constexpr uint32_t QE_RN_SCREEN_GRID_STRIDE = 8;

struct QeRnScreenGrid {
    uint32_t cellsX = 0, cellsY = 0;
    QeGfxVertexBuffer* vertices = nullptr;
    QeGfxIndexBuffer* indices = nullptr;
    uint32_t primitiveCount = 0;

    // 88 when either buffer cannot be made (both are then released).
    QEerrno build(QeGfxDX11& device, uint32_t nx, uint32_t ny);
    void release(QeGfxDX11& device);
};

} // namespace qevo
