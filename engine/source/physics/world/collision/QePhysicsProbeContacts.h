// Contacts for shapes that are not convex (triangle meshes): the crossing segments of two
// surfaces are grouped into connected pieces, each piece makes three contacts, and the depth
// comes from a probe line shot through both shapes, which compares where the line is inside
// each. When the shapes touch but no segment was found, one probe along the line joining the
// two positions makes a single contact. Runs inside one collision worker; fixed stack buffers,
// no allocation, nothing written beyond the caller's records.
#pragma once
#include <cstdint>

#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsCollisionWorker;
class QePhysicsGeometry;
struct QePhysicsContact;
struct QePhysicsMeshSegment;

// Crossing parameters kept per shape by a probe.
static constexpr uint32_t QE_PHYSICS_PROBE_CROSSINGS = 64;

// Depth of the overlap along the line point + t direction (world; direction of unit length)
// between geometry a placed by frameA and b placed by frameB: how far b must move forward
// (*flip true) or backward (false) along the line to clear a, whichever is less; negative when
// the inside stretches nearest the point do not overlap; -FLT_MAX when either shape's crossings
// are not an even number of at least two. With refine > 0 the probe is repeated through the
// vertices of a behind and of b ahead nearest the line (projected onto the plane across it) and
// the largest depth kept; the flip stays the first probe's unless that one failed.
float qePhysicsProbeDepth(const QeVector4& point, const QeVector4& direction, float refine,
                          const QePhysicsGeometry& a, const QeMatrix4& frameA, const QePhysicsGeometry& b,
                          const QeMatrix4& frameB, bool* flip);

// Reorders the segments so that each connected piece (end points within 0.001 of the longer
// segment's length) is contiguous; sizes of the pieces in order go to groupSizes (room for
// count); returns the number of pieces.
uint32_t qePhysicsGroupSegments(QePhysicsMeshSegment* segments, uint32_t count, uint32_t* groupSizes);

// Three contacts per piece of two or more segments (segments in the frame `segmentFrame`),
// between first (placed by frameFirst) and second (frameSecond), written from `contacts`; stops
// when fewer than three of the `room` records are left. Returns the records written.
uint32_t qePhysicsSegmentGroupContacts(QePhysicsMeshSegment* segments, uint32_t count, QePhysicsGeometry* first,
                                       const QeMatrix4& frameFirst, QePhysicsGeometry* second,
                                       const QeMatrix4& frameSecond, const QeMatrix4& segmentFrame,
                                       QePhysicsContact* contacts, uint32_t room, uint8_t hard);

// One contact from a probe along the line between the two positions, when they overlap along
// it; none against grounds and scratch triangles. Returns 0 or 1.
uint32_t qePhysicsProbeContact(QePhysicsGeometry* first, const QeMatrix4& frameFirst, QePhysicsGeometry* second,
                               const QeMatrix4& frameSecond, QePhysicsContact* contacts, uint32_t room, uint8_t hard);

} // namespace qevo
