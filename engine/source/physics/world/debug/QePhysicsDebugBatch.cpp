// The debug-draw store: one block holds both record buffers and both circles. Records are kept
// in world space, so a flush draws them with the identity transform.
#include "physics/world/debug/QePhysicsDebugBatch.h"

#include <cmath>

#include "base/core/memory/QeAllocPool.h"
#include "physics/world/world/QePhysicsWorldDesc.h"
#include "renderer/device/debug/QeDebugDraw.h"

namespace qevo {

namespace {

// Draws debug shapes by two routes. Spheres, capsules, boxes and single triangles or lines go
// straight to the calling thread's draw context, and do nothing when it has none; cones and
// cylinders are cut into world-space triangles or lines that wait in fixed buffers. A buffer is
// drawn when it fills or when its flush is called, through the same immediate routines, so a flush
// also changes the context's colour, transform and flag. The buffers need a successful
// construction, the immediate shapes do not. No lock guards the counts, so calls on one batch must
// not overlap.
const float kPi = 3.14159265358979f;

// Counts of zero or less become 0, so a negative setting cannot turn into a huge unsigned size.
uint32_t countOf(int32_t value)
{
    return value > 0 ? uint32_t(value) : 0u;
}

// Brightness along a ring: 0.3 at the seam, 1.0 opposite it.
float shadeAt(uint32_t i, uint32_t count)
{
    // Rises to the middle of the ring and falls again: f = 0.25 and f = 0.75 both give 0.65, f =
    // 0.5 gives 1.0. count must not be 0.
    const float f = float(i) / float(count);
    return (f < 0.5f ? 2.0f * f : 1.0f - 2.0f * (f - 0.5f)) * 0.7f + 0.3f;
}

QeDebugDrawContext* context()
{
    return QeDebugDraw::instance().getThreadContext();
}

} // namespace

uint32_t qePhysicsShadeColour(uint32_t colour, float shade)
{
    uint32_t out = colour & 0xff000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8)
        out |= uint32_t(float((colour >> shift) & 0xffu) * shade) << shift;
    return out;
}

QePhysicsDebugBatch::QePhysicsDebugBatch(QeIAllocPool* pool, const QePhysicsDebugDrawDesc& desc)
    : allocator(pool), triangles(nullptr), lines(nullptr), coneCircle(nullptr), cylinderCircle(nullptr),
      coneShades(nullptr), cylinderShades(nullptr), triangleCapacity(countOf(desc.debugTriangleCapacity)),
      triangleCount(0), lineCapacity(countOf(desc.debugLineCapacity)), lineCount(0),
      coneSegments(countOf(desc.debugArcSegments)), cylinderSegments(countOf(desc.debugCircleSegments)), valid(false)
{
    const uint64_t points = uint64_t(coneSegments) + cylinderSegments;
    const uint64_t bytes = uint64_t(triangleCapacity) * sizeof(TriangleRecord) +
                           uint64_t(lineCapacity) * sizeof(LineRecord) + points * (sizeof(QeVector4) + sizeof(float));
    // The sum is kept in 64 bits and checked against the limit before it is narrowed for the
    // allocator. Both record buffers need room for at least one entry because the store routines
    // write first and check for a full buffer afterwards. Segment counts of 0 are allowed; the
    // shape concerned is then not drawn.
    if (allocator == nullptr || bytes == 0 || bytes > 0x10000000u || triangleCapacity == 0 || lineCapacity == 0)
        return;
    uint8_t* block = static_cast<uint8_t*>(allocator->allocate(uint32_t(bytes), 16));
    if (block == nullptr)
        return;
    // The arrays follow each other without padding, as the byte count above assumes; the floats,
    // with the loosest alignment, therefore come last.
    triangles = reinterpret_cast<TriangleRecord*>(block);
    lines = reinterpret_cast<LineRecord*>(triangles + triangleCapacity);
    coneCircle = reinterpret_cast<QeVector4*>(lines + lineCapacity);
    cylinderCircle = coneCircle + coneSegments;
    coneShades = reinterpret_cast<float*>(cylinderCircle + cylinderSegments);
    cylinderShades = coneShades + coneSegments;
    for (uint32_t i = 0; i < coneSegments; ++i) {
        const float a = 2.0f * kPi * float(i) / float(coneSegments);
        // The cone's ring starts at +Z and turns towards +X, the cylinder's starts at +X and turns
        // towards +Z. With 8 segments, point 2 is (1, -1, 0) here and (0, 1, 1) there. The drawing
        // routines read x and z only and put in their own heights.
        coneCircle[i] = QeVector4{std::sin(a), -1.0f, std::cos(a), 1.0f};
        coneShades[i] = shadeAt(i, coneSegments);
    }
    for (uint32_t i = 0; i < cylinderSegments; ++i) {
        const float a = 2.0f * kPi * float(i) / float(cylinderSegments);
        cylinderCircle[i] = QeVector4{std::cos(a), 1.0f, std::sin(a), 1.0f};
        cylinderShades[i] = shadeAt(i, cylinderSegments);
    }
    valid = true;
}

QePhysicsDebugBatch::~QePhysicsDebugBatch()
{
    // triangles is the start of the single block, so this releases the other arrays too. Records
    // still waiting are dropped without being drawn, and the pool has to outlive the batch.
    if (allocator != nullptr)
        allocator->deallocate(triangles);
}

void QePhysicsDebugBatch::drawSphere(const QeMatrix4& matrix, float radius, uint32_t colour, bool outline)
{
    QeDebugDrawContext* c = context();
    if (c == nullptr)
        return;
    // The flag stays set on the context between calls, so both cases have to write it.
    if (outline)
        c->enableFlagA();
    else
        c->disableFlagA();
    c->setColour(colour);
    c->setTransform(matrix);
    c->setScale(QeVector4{2.0f * radius, 2.0f * radius, 2.0f * radius, 0.0f});
    c->drawSphere();
}

void QePhysicsDebugBatch::drawCapsule(const QeMatrix4& matrix, float halfLength, float radius, uint32_t colour,
                                      bool outline)
{
    QeDebugDrawContext* c = context();
    if (c == nullptr)
        return;
    // Has to come first: it sets the flag, colour, transform and scale that the round shape below
    // is drawn with. A half length of 1 and a radius of 0.5 make that shape 2 diameters long;
    // radius 0 gives length 0 instead of a division by zero.
    drawSphere(matrix, radius, colour, outline);
    // The context's round shape has diameter 1 and its length in diameters.
    c->drawRoundShape(radius > 0.0f ? 2.0f * halfLength / (2.0f * radius) : 0.0f);
}

void QePhysicsDebugBatch::drawBox(const QeMatrix4& matrix, const QeVector4& half, uint32_t colour, bool outline)
{
    QeDebugDrawContext* c = context();
    if (c == nullptr)
        return;
    c->setColour(colour);
    c->setTransform(matrix);
    c->setScale(QeVector4{2.0f * half.x, 2.0f * half.y, 2.0f * half.z, 0.0f});
    if (!outline) {
        c->disableFlagA();
        c->drawBox();
        return;
    }
    c->enableFlagA();
    // Corner k has x = +0.5 when bit 0 is set, y with bit 1, z with bit 2; each edge joins two
    // corners one bit apart.
    for (uint32_t k = 0; k < 8; ++k) {
        // Starting only from the corner whose bit is clear draws each of the 12 edges once; corner
        // 1, for example, leads to 3 and 5 but not back to 0.
        for (uint32_t bit = 1; bit < 8; bit <<= 1) {
            if ((k & bit) != 0)
                continue;
            const uint32_t j = k | bit;
            const QeVector4 edge[2] = {
                {(k & 1) != 0 ? 0.5f : -0.5f, (k & 2) != 0 ? 0.5f : -0.5f, (k & 4) != 0 ? 0.5f : -0.5f, 1.0f},
                {(j & 1) != 0 ? 0.5f : -0.5f, (j & 2) != 0 ? 0.5f : -0.5f, (j & 4) != 0 ? 0.5f : -0.5f, 1.0f}};
            c->drawLines(edge, 2);
        }
    }
}

void QePhysicsDebugBatch::drawTriangle(const QeVector4& a, const QeVector4& b, const QeVector4& cc, uint32_t colour)
{
    QeDebugDrawContext* c = context();
    if (c == nullptr)
        return;
    c->disableFlagA();
    c->setColour(colour);
    c->resetTransform();
    // The points are handed over in reverse, so the winding drawn is the opposite of the argument
    // order; callers that care about facing must allow for it.
    const QeVector4 points[3] = {{cc.x, cc.y, cc.z, 0.0f}, {b.x, b.y, b.z, 0.0f}, {a.x, a.y, a.z, 0.0f}};
    c->drawTriangles(points, 3);
}

void QePhysicsDebugBatch::drawLine(const QeVector4& a, const QeVector4& b, uint32_t colour)
{
    QeDebugDrawContext* c = context();
    if (c == nullptr)
        return;
    c->disableFlagA();
    c->setColour(colour);
    c->resetTransform();
    const QeVector4 points[2] = {b, a};
    c->drawLines(points, 2);
}

void QePhysicsDebugBatch::storeTriangle(const QeVector4& a, const QeVector4& b, const QeVector4& c, uint32_t colour)
{
    if (!valid)
        return;
    // A full buffer is emptied straight after the write, so there is a free slot on every entry. A
    // long shape may thus be drawn in several portions.
    triangles[triangleCount++] = TriangleRecord{{a, b, c}, {colour, colour, colour}};
    if (triangleCount >= triangleCapacity)
        flushTriangles();
}

void QePhysicsDebugBatch::storeLine(const QeVector4& a, const QeVector4& b, uint32_t colour)
{
    if (!valid)
        return;
    lines[lineCount++] = LineRecord{{a, b}, {colour, colour}};
    if (lineCount >= lineCapacity)
        flushLines();
}

void QePhysicsDebugBatch::drawCone(const QeMatrix4& matrix, float apexHeight, float baseHeight, float radius,
                                   uint32_t colour, bool outline)
{
    // Besides the missing buffers, this keeps rim from taking a remainder by zero.
    if (!valid || coneSegments == 0)
        return;
    const QeVector4 apex = qeMatrixTransformPoint(matrix, QeVector4{0.0f, apexHeight, 0.0f, 1.0f});
    const QeVector4 centre = qeMatrixTransformPoint(matrix, QeVector4{0.0f, baseHeight, 0.0f, 1.0f});
    // The remainder makes the last index read point 0 again, so the ring closes exactly on its
    // first point.
    auto rim = [&](uint32_t i) {
        const QeVector4& p = coneCircle[i % coneSegments];
        return qeMatrixTransformPoint(matrix, QeVector4{p.x * radius, baseHeight, p.z * radius, 1.0f});
    };
    QeVector4 previous = rim(0);
    for (uint32_t i = 1; i <= coneSegments; ++i) {
        const QeVector4 point = rim(i);
        if (outline) {
            storeLine(previous, point, colour);
            storeLine(point, apex, colour);
        } else {
            storeTriangle(previous, point, apex, i == 1 ? colour : qePhysicsShadeColour(colour, coneShades[i - 1]));
            storeTriangle(previous, point, centre, colour);
        }
        previous = point;
    }
}

void QePhysicsDebugBatch::drawCylinder(const QeMatrix4& matrix, float halfHeight, float radius, uint32_t colour,
                                       bool outline)
{
    if (!valid || cylinderSegments == 0)
        return;
    const QeVector4 top = qeMatrixTransformPoint(matrix, QeVector4{0.0f, halfHeight, 0.0f, 1.0f});
    const QeVector4 bottom = qeMatrixTransformPoint(matrix, QeVector4{0.0f, -halfHeight, 0.0f, 1.0f});
    auto rim = [&](uint32_t i, float y) {
        const QeVector4& p = cylinderCircle[i % cylinderSegments];
        return qeMatrixTransformPoint(matrix, QeVector4{p.x * radius, y, p.z * radius, 1.0f});
    };
    QeVector4 previousTop = rim(0, halfHeight), previousBottom = rim(0, -halfHeight);
    for (uint32_t i = 1; i <= cylinderSegments; ++i) {
        const QeVector4 pointTop = rim(i, halfHeight), pointBottom = rim(i, -halfHeight);
        if (outline) {
            storeLine(previousTop, pointTop, colour);
            storeLine(previousBottom, pointBottom, colour);
            storeLine(pointTop, pointBottom, colour);
        } else {
            // The first side keeps the full colour; the later ones take the shade of the ring
            // point they start from.
            const uint32_t side = i == 1 ? colour : qePhysicsShadeColour(colour, cylinderShades[i - 1]);
            storeTriangle(previousTop, pointTop, top, colour);
            // The rim points are swapped compared with the top cap, so that the two caps face away
            // from each other once drawTriangle has reversed the order.
            storeTriangle(pointBottom, previousBottom, bottom, colour);
            // The two side triangles share the diagonal from previousTop to pointBottom and one
            // colour, so the quad reads as a single flat face.
            storeTriangle(previousTop, previousBottom, pointBottom, side);
            storeTriangle(previousTop, pointBottom, pointTop, side);
        }
        previousTop = pointTop;
        previousBottom = pointBottom;
    }
}

void QePhysicsDebugBatch::flushTriangles()
{
    for (uint32_t i = 0; i < triangleCount; ++i) {
        const TriangleRecord& r = triangles[i];
        drawTriangle(r.points[0], r.points[1], r.points[2], r.colours[0]);
    }
    // Reset even when the thread had no context and nothing was drawn; those records are gone, but
    // the buffer is free again for storeTriangle.
    triangleCount = 0;
}

void QePhysicsDebugBatch::flushLines()
{
    for (uint32_t i = 0; i < lineCount; ++i) {
        const LineRecord& r = lines[i];
        drawLine(r.points[0], r.points[1], r.colours[0]);
    }
    lineCount = 0;
}

} // namespace qevo
