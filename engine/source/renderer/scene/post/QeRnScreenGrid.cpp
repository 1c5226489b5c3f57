// Screen grids: vertex (row i, column j) at x = j / (nx + 1) * 2 - 1, y = i / (ny + 1) * 2 - 1.
#include "renderer/scene/post/QeRnScreenGrid.h"

#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"

#include <cstddef>
#include <vector>

namespace qevo {

// Emits vertices row by row, so vertex (i, j) has index i * columns + j, which the index loop
// relies on. With nx = 1 and ny = 0 there are 3 columns and 2 rows, x falls at -1, 0 and 1, and
// primitiveCount becomes 4.
QEerrno QeRnScreenGrid::build(QeGfxDX11& device, uint32_t nx, uint32_t ny)
{
    // Drops the buffers of an earlier build, so a grid can be rebuilt in place.
    release(device);
    const uint32_t columns = nx + 2, rows = ny + 2;
    std::vector<float> positions;
    positions.reserve(size_t(columns) * rows * 2);
    for (uint32_t i = 0; i < rows; ++i) {
        for (uint32_t j = 0; j < columns; ++j) {
            positions.push_back(float(j) / float(nx + 1) * 2.0f - 1.0f);
            positions.push_back(float(i) / float(ny + 1) * 2.0f - 1.0f);
        }
    }
    std::vector<uint16_t> list;
    list.reserve(size_t(nx + 1) * (ny + 1) * 6);
    for (uint32_t row = 0; row <= ny; ++row) {
        for (uint32_t column = 0; column <= nx; ++column) {
            const uint32_t g = row * columns + column, f = g + columns;
            // Both triangles share the diagonal from g to f + 1. In the 3-column grid, row 0,
            // column 1 gives g = 1, f = 4 and the triangles 1, 2, 5 and 1, 5, 4.
            const uint32_t cell[6] = {g, g + 1, f + 1, g, f + 1, f};
            for (uint32_t index : cell)
                list.push_back(uint16_t(index));
        }
    }
    const uint32_t vertexBytes = uint32_t(positions.size() * sizeof(float));
    const uint32_t indexBytes = uint32_t(list.size() * sizeof(uint16_t));
    const QeGfxInitialData vertexData = {vertexBytes, positions.data()};
    const QeGfxInitialData indexData = {indexBytes, list.data()};
    vertices = device.createVertexBuffer(QeGfxVertexBufferDesc{0, vertexBytes, 0}, &vertexData);
    indices = device.createIndexBuffer(QeGfxIndexBufferDesc{0, indexBytes, 1, 0}, &indexData);
    // One buffer may exist without the other; release destroys whichever was made.
    if (vertices == nullptr || indices == nullptr) {
        release(device);
        return qeSetErrno(QE_EDOOFUS);
    }
    cellsX = nx;
    cellsY = ny;
    primitiveCount = (nx + 1) * (ny + 1) * 2;
    return QE_OK;
}

// Nulling the pointers lets this run on an empty grid or twice in a row. cellsX and cellsY keep
// their last values.
void QeRnScreenGrid::release(QeGfxDX11& device)
{
    if (vertices != nullptr)
        device.destroy(vertices);
    if (indices != nullptr)
        device.destroy(indices);
    vertices = nullptr;
    indices = nullptr;
    primitiveCount = 0;
}

} // namespace qevo
