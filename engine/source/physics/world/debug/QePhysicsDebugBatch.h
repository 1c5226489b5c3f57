// The world's debug-draw store and the primitives the physics debug drawing uses. Shapes made of
// many pieces (cylinders, cones) go into two fixed record buffers, already in world space, that
// flush themselves into the calling thread's debug-draw context when full and at the end of a
// frame; the other primitives record at once. Every primitive records into the calling
// thread's context and does nothing on a thread without one. One thread uses a batch at a time.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QeIAllocPool;
struct QePhysicsDebugDrawDesc;

// Red, green and blue times shade (truncated), alpha kept.
uint32_t qePhysicsShadeColour(uint32_t colour, float shade);

class QePhysicsDebugBatch {
public:
    // Buffers and circles from `allocator`, sized by the description; see isValid.
    QePhysicsDebugBatch(QeIAllocPool* allocator, const QePhysicsDebugDrawDesc& desc);
    ~QePhysicsDebugBatch();
    QePhysicsDebugBatch(const QePhysicsDebugBatch&) = delete;
    QePhysicsDebugBatch& operator=(const QePhysicsDebugBatch&) = delete;

    bool isValid() const { return valid; }

    // Under `matrix` (rows X, Y, Z, position); lengths in m. Outline draws with the context's
    // first flag (the box as its 12 edges), otherwise solid.
    void drawSphere(const QeMatrix4& matrix, float radius, uint32_t colour, bool outline);
    void drawCapsule(const QeMatrix4& matrix, float halfLength, float radius, uint32_t colour, bool outline);
    void drawBox(const QeMatrix4& matrix, const QeVector4& halfExtents, uint32_t colour, bool outline);
    // World-space points, recorded at once.
    void drawTriangle(const QeVector4& a, const QeVector4& b, const QeVector4& c, uint32_t colour);
    void drawLine(const QeVector4& a, const QeVector4& b, uint32_t colour);
    // Through the record buffers; axis along local Y.
    void drawCone(const QeMatrix4& matrix, float apexHeight, float baseHeight, float radius, uint32_t colour,
                  bool outline);
    void drawCylinder(const QeMatrix4& matrix, float halfHeight, float radius, uint32_t colour, bool outline);
    void flushTriangles();
    void flushLines();

    uint32_t getTriangleCount() const { return triangleCount; }
    uint32_t getLineCount() const { return lineCount; }

private:
    struct TriangleRecord {
        QeVector4 points[3];
        uint32_t colours[3];
    };
    struct LineRecord {
        QeVector4 points[2];
        uint32_t colours[2];
    };
    void storeTriangle(const QeVector4& a, const QeVector4& b, const QeVector4& c, uint32_t colour);
    void storeLine(const QeVector4& a, const QeVector4& b, uint32_t colour);

    QeIAllocPool* allocator;
    TriangleRecord* triangles; // triangleCapacity records
    LineRecord* lines;         // lineCapacity records
    QeVector4* coneCircle;     // coneSegments points, then cylinderSegments points
    QeVector4* cylinderCircle;
    float* coneShades;
    float* cylinderShades;
    uint32_t triangleCapacity, triangleCount;
    uint32_t lineCapacity, lineCount;
    uint32_t coneSegments, cylinderSegments;
    bool valid;
};

} // namespace qevo
