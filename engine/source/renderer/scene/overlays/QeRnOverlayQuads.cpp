/*
 * Collects coloured quads in two parallel arrays, positions and colours, and records them into a
 * debug-draw context in one call. initialise() fixes the capacity, add() appends and draw() leaves
 * the list intact, so a caller that rebuilds its quads calls clear() first. The free functions
 * record a text and find the context to draw into.
 */
#include "renderer/scene/overlays/QeRnOverlayQuads.h"

#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"

namespace qevo {

QEerrno QeRnOverlayQuads::initialise(QeIAllocPool& from, uint32_t maxVertices)
{
    if (positions != nullptr)
        return qeSetErrno(QE_EALREADY);
    // Rounds down to whole quads: 20 becomes 18, room for three.
    maxVertices -= maxVertices % 6;
    positions = static_cast<QeVector4*>(from.allocate(maxVertices * sizeof(QeVector4), 16));
    colours = static_cast<uint32_t*>(from.allocate(maxVertices * sizeof(uint32_t), 4));
    // Set before the check because release() frees through it when only one of the two arrays was
    // allocated.
    pool = &from;
    if (positions == nullptr || colours == nullptr) {
        release();
        return qeSetErrno(QE_ENOMEM);
    }
    room = maxVertices;
    count = 0;
    return QE_OK;
}

void QeRnOverlayQuads::release()
{
    if (pool != nullptr) {
        if (positions != nullptr)
            pool->deallocate(positions);
        if (colours != nullptr)
            pool->deallocate(colours);
    }
    positions = nullptr;
    colours = nullptr;
    pool = nullptr;
    count = room = 0;
}

bool QeRnOverlayQuads::add(float x, float y, float w, float h, uint32_t colour)
{
    // All six vertices go in or none, so count stays a multiple of six and no partial triangle is
    // recorded.
    if (positions == nullptr || count + 6 > room)
        return false;
    // Two triangles that share the diagonal from (x, y + h) to (x + w, y).
    const QeVector4 corners[6] = {{x, y, 0.0f, 1.0f},     {x, y + h, 0.0f, 1.0f}, {x + w, y, 0.0f, 1.0f},
                                  {x + w, y, 0.0f, 1.0f}, {x, y + h, 0.0f, 1.0f}, {x + w, y + h, 0.0f, 1.0f}};
    for (const QeVector4& corner : corners) {
        positions[count] = corner;
        colours[count] = colour;
        ++count;
    }
    return true;
}

void QeRnOverlayQuads::draw(QeDebugDrawContext& context, uint8_t cameraIndex) const
{
    if (count == 0)
        return;
    // The whole state is copied and put back, so the caller's transform, mode and flags outlast
    // this call.
    const QeDebugDrawState saved = context.state;
    context.resetTransform();
    context.setMode(cameraIndex);
    context.setFlagBInverted(false);
    context.drawColouredTriangles(positions, colours, count);
    context.state = saved;
}

void qeRnOverlayText(QeDebugDrawContext& context, uint8_t cameraIndex, float x, float y, uint32_t colour,
                     const char* text)
{
    const QeDebugDrawState saved = context.state;
    context.resetTransform();
    context.setPosition(QeVector4{x, y, 0.0f, 1.0f});
    context.setMode(cameraIndex);
    context.setFlagBInverted(false);
    context.setColour(colour);
    context.drawText(text);
    context.state = saved;
}

QeDebugDrawContext* qeRnOverlayContext()
{
    QeDebugDrawContext* context = QeDebugDraw::instance().getThreadContext();
    return context != nullptr && context->isEnabled() ? context : nullptr;
}

} // namespace qevo
