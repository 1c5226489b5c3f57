// The sound debug drawer: shapes as scaled unit primitives of the debug-draw context.
#include "engine/systems/sound/QeSoundDebugDrawing.h"

#include "renderer/device/debug/QeDebugDraw.h"

namespace qevo {

// The thread's context with the group pushed, or null when nothing may be drawn.
static QeDebugDrawContext* beginShape(const char* group, uint32_t colour)
{
    QeDebugDraw& debugDraw = QeDebugDraw::instance();
    // The group is tested first, so a disabled group costs no context lookup.
    if (!debugDraw.isGroupEnabled(group))
        return nullptr;
    QeDebugDrawContext* context = debugDraw.getThreadContext();
    if (context == nullptr)
        return nullptr;
    // Pushed only after both checks, so a null result leaves nothing to undo, while a caller that
    // gets a context must pop the group itself.
    context->pushGroup(QeFixedString32(group));
    context->setColour(colour);
    return context;
}

// A uniformly scaled unit shape at `centre`.
static void placeShape(QeDebugDrawContext& context, const float centre[3], float scale)
{
    // Clears whatever transform an earlier drawing left on the thread's context before the new
    // scale and position are set.
    context.resetTransform();
    context.setScale(QeVector4{scale, scale, scale, 1.0f});
    context.setPosition(QeVector4{centre[0], centre[1], centre[2], 1.0f});
}

void QeSoundModuleDebugDrawer::drawBox(const char* group, const float centre[3], float halfSize, uint32_t colour)
{
    QeDebugDrawContext* context = beginShape(group, colour);
    if (context == nullptr)
        return;
    // The unit box is scaled by its full edge length: a half size of 3 gives a scale of 6.
    placeShape(*context, centre, 2.0f * halfSize);
    context->drawBox();
    context->resetTransform();
    context->popGroup();
}

void QeSoundModuleDebugDrawer::drawSphere(const char* group, const float centre[3], float radius, uint32_t colour)
{
    QeDebugDrawContext* context = beginShape(group, colour);
    if (context == nullptr)
        return;
    // Unlike the box, the sphere takes its radius directly as the scale.
    placeShape(*context, centre, radius);
    context->enableFlagA();
    context->drawSphere();
    // The flag is switched on for this one draw and off again, so later shapes do not inherit it.
    context->disableFlagA();
    context->resetTransform();
    context->popGroup();
}

void QeSoundModuleDebugDrawer::drawLine(const char* group, const float from[3], const float to[3], uint32_t colour)
{
    QeDebugDrawContext* context = beginShape(group, colour);
    if (context == nullptr)
        return;
    // The end points are given in world coordinates, so a leftover scale or position would
    // displace the line.
    context->resetTransform();
    const QeVector4 points[2] = {QeVector4{from[0], from[1], from[2], 1.0f}, QeVector4{to[0], to[1], to[2], 1.0f}};
    context->drawLines(points, 2);
    context->popGroup();
}

} // namespace qevo
