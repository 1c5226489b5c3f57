// The contact face: the feature of a convex shape most aligned with a direction (a polygon, a
// disc or a rounded side), as a shape's contact-face routine fills it for the contact manifold.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

enum QePhysicsContactFaceType : int32_t {
    polygonFace = 1,
    discFace = 2,
    roundedSegmentFace = 3,
};

struct QePhysicsContactFace {
    QeVector4 axis;           // polygon: face normal; disc: its axis; rounded side: outward radial direction
    QeVector4 direction;      // disc: a unit direction in its plane; rounded side: the segment's axis
    QeVector4 points[4];      // polygon: corners in order; disc: centre; rounded side: segment start
    QeVector4 edgeNormals[4]; // polygon of 3 or 4 points: inward edge normals in the face plane
    uint8_t pointCount;
    float radius;             // disc radius, or rounded side's radius with the margin; 0 for polygons
    float length;             // rounded side: segment length
    float margin;             // how far the true surface lies beyond the points along the axis
    uint8_t aligned;          // the face looks along the query direction
    uint8_t edgeNormalsValid;
    int32_t type;             // QePhysicsContactFaceType
};

} // namespace qevo
