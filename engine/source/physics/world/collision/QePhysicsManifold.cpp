// Contact manifold from contact faces. Faces and clip buffers live on the stack; nothing is
// allocated. The generators of disc and rounded-side faces are in QePhysicsManifoldFeatures.cpp.
#include "physics/world/collision/QePhysicsManifold.h"

#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/collision/QePhysicsIntersect.h"
#include "physics/world/collision/QePhysicsManifoldFeatures.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/shapes/QePhysicsContactFace.h"
#include "physics/world/shapes/QePhysicsGeometry.h"

#include <cmath>

namespace qevo {

// Spreads the one contact found between two shapes into several records over the touching area.
// qePhysicsFeatureContacts drives it: it asks each shape for the face turned towards the other,
// turns some rounded sides into edges, settles on one aligned face as the reference and hands the
// pair to the generator for its types. Generated records go through qePhysicsWriteContact, which
// folds near copies into records the pair already has. Faces are scratch data changed on the way,
// so alignment and margins must be settled before a generator runs.
static constexpr float SAME_POINT = 0.01f;      // m per axis
// As a dot product of unit normals this allows an angle of about 2.5 degrees.
static constexpr float SAME_NORMAL = 0.999f;
static constexpr int32_t CLIP_ROOM = 16;        // 4 points plus one per plane, with room to spare

bool qePhysicsMergeDuplicateContact(QePhysicsContact* first, QePhysicsContact* end, const QeVector4& point,
                                    const QeVector4& n, float depth)
{
    // Without a start of the pair's records there is nothing to compare with, so no point is
    // merged.
    if (first == nullptr)
        return false;
    for (QePhysicsContact* c = first; c < end; ++c) {
        // Each axis is tested by itself: points 0.009 apart on all three still match, although
        // their distance is about 0.016.
        if (!(std::fabs(c->point.x - point.x) < SAME_POINT && std::fabs(c->point.y - point.y) < SAME_POINT &&
              std::fabs(c->point.z - point.z) < SAME_POINT))
            continue;
        float d = qeVec3Dot(c->normal, n);
        if (c->swapped != 0)
            d = -d;
        if (d > SAME_NORMAL) {
            c->depth = qeMaxFloat(c->depth, depth);
            return true;
        }
    }
    return false;
}

void qePhysicsFeatureEdgePlanes(QePhysicsContactFace* face)
{
    uint8_t count = face->pointCount;
    if (count < 3 || count > 4)
        return;
    for (uint8_t k = 0; k < count; ++k) {
        const QeVector4& p0 = face->points[k];
        const QeVector4& p1 = face->points[(k + 1) % count];
        const QeVector4& p2 = face->points[(k + 2) % count];
        // Square to both the edge and the axis, so the clip planes stand upright on the face. The
        // winding is not relied on; the corner after the edge settles the sign below.
        QeVector4 normal = qePhysicsNormalise(qeVec3Cross(qeVec4Subtract(p0, p1), face->axis));
        if (qeVec3Dot(normal, qeVec4Subtract(p2, p0)) < 0.0f)
            normal = qeVec4Scale(normal, -1.0f);
        face->edgeNormals[k] = normal;
    }
    face->edgeNormalsValid = 1;
}

void qePhysicsFeatureSideToEdge(QePhysicsContactFace* face)
{
    // Reads the radius before it is cleared below; the edge lies on the surface, one radius out
    // along the axis.
    QeVector4 start = qeVec4AddPoint(face->points[0], qeVec4Scale(face->axis, face->radius));
    face->points[0] = start;
    face->points[1] = qeVec4AddPoint(start, qeVec4Scale(face->direction, face->length));
    face->pointCount = 2;
    face->type = polygonFace;
    face->radius = 0.0f;
    // A two-point edge has no edge planes to clip with, so it must not be taken as the reference.
    face->aligned = 0;
}

bool qePhysicsWriteContact(QePhysicsGeometry* g1, QePhysicsGeometry* g2, const QeVector4& p, const QeVector4& n,
                           float depth, QePhysicsContact* out, int32_t capacity, int32_t* written,
                           QePhysicsContact* first, uint8_t hard)
{
    if (*written >= capacity)
        return false;
    // A merged point uses no slot. False can also follow a successful write: with capacity 4 and 3
    // written, the fourth record is stored and the caller is told to stop.
    if (!qePhysicsMergeDuplicateContact(first, out + *written, p, n, depth))
        out[(*written)++].set(g1, g2, p, n, depth, 0, hard);
    return *written < capacity;
}

int32_t qePhysicsContactsFaceFace(QePhysicsGeometry* g1, QePhysicsGeometry* g2, QePhysicsContactFace* face1,
                                  QePhysicsContactFace* face2, const QeVector4& n, QePhysicsContact* out,
                                  int32_t capacity, QePhysicsContact* first, uint8_t hard)
{
    bool firstIsReference = face1->aligned != 0;
    QePhysicsContactFace* reference = firstIsReference ? face1 : face2;
    QePhysicsContactFace* incident = firstIsReference ? face2 : face1;
    QePhysicsGeometry* referenceGeometry = firstIsReference ? g1 : g2;
    QePhysicsGeometry* incidentGeometry = firstIsReference ? g2 : g1;
    // Points from the incident geometry towards the reference one, whichever of the two was passed
    // first.
    QeVector4 m = firstIsReference ? n : qeVec4Scale(n, -1.0f);
    if (reference->edgeNormalsValid == 0)
        qePhysicsFeatureEdgePlanes(reference);
    if (reference->edgeNormalsValid == 0 || incident->pointCount == 0 || incident->pointCount > 4)
        return 0;
    QeVector4 polygon[CLIP_ROOM], buffer[CLIP_ROOM];
    QeVector4 planePoints[5], planeNormals[5];
    for (uint8_t i = 0; i < incident->pointCount; ++i)
        polygon[i] = incident->points[i];
    // The first plane is the reference face itself: it keeps only the incident points that have
    // sunk past it. The edge planes then trim what hangs over the sides.
    planePoints[0] = reference->points[0];
    planeNormals[0] = m;
    uint8_t planes = 1;
    for (uint8_t k = 0; k < reference->pointCount; ++k, ++planes) {
        planePoints[planes] = reference->points[k];
        planeNormals[planes] = reference->edgeNormals[k];
    }
    QeVector4* clipped = polygon;
    uint8_t count = qePhysicsClipPolygon(polygon, incident->pointCount, buffer, planePoints, planeNormals, planes,
                                         &clipped);
    int32_t written = 0;
    for (uint8_t i = 0; i < count; ++i) {
        // With the reference face at y = 0 and m = (0, -1, 0), a clipped point at y = -0.02 has
        // depth 0.02.
        float depth = qeMaxFloat(0.0f, qeVec3Dot(m, qeVec4Subtract(clipped[i], reference->points[0])));
        if (!qePhysicsWriteContact(referenceGeometry, incidentGeometry, clipped[i], m, depth, out, capacity, &written,
                                   first, hard))
            break;
    }
    return written;
}

static void pushPoints(QePhysicsContactFace* face, const QeVector4& along)
{
    for (uint8_t i = 0; i < face->pointCount && i < 4; ++i)
        face->points[i] = qeVec4AddPoint(face->points[i], along);
}

static bool isEdge(const QePhysicsContactFace& face)
{
    return face.type == polygonFace && face.pointCount == 2;
}

int32_t qePhysicsFeatureContacts(QePhysicsGeometry* a, QePhysicsGeometry* b, QePhysicsContactFaceRoutine faceA,
                                 QePhysicsContactFaceRoutine faceB, const QeVector4& point, const QeVector4& n,
                                 float depth, QePhysicsContact* out, int32_t capacity, QePhysicsContact* first,
                                 QePhysicsSupportCache* contextA, QePhysicsSupportCache* contextB, uint8_t hard)
{
    if (capacity <= 0)
        return 0;
    int32_t k = 0;
    QePhysicsContactFace fa = {}, fb = {};
    // The normal runs from B to A, so A is asked for its face along -n and B for its face along n.
    bool faces = faceA != nullptr && faceB != nullptr && faceA(*a, qeVec4Scale(n, -1.0f), &fa, contextA) &&
                 faceB(*b, n, &fb, contextB);
    if (faces) {
        // Clipping needs points, so a rounded side becomes an edge when the other face is aligned
        // or rounded too. An aligned rounded side facing an unaligned polygon stays as it is, for
        // the segment generator.
        if (fa.type == roundedSegmentFace && fb.type == roundedSegmentFace)
            qePhysicsFeatureSideToEdge(&fb);
        else if (fa.type == roundedSegmentFace && fb.aligned != 0)
            qePhysicsFeatureSideToEdge(&fa);
        else if (fb.type == roundedSegmentFace && fa.aligned != 0)
            qePhysicsFeatureSideToEdge(&fb);
    }
    if (faces && (fa.aligned != 0 || fb.aligned != 0)) {
        QeVector4 axis;
        if (fa.aligned != 0 && fb.aligned != 0) {
            // A static side's face is the steadier reference.
            bool useA = a->body == nullptr ? true
                        : b->body == nullptr ? false
                                             : std::fabs(qeVec3Dot(fa.axis, n)) > std::fabs(qeVec3Dot(fb.axis, n));
            axis = useA ? fa.axis : fb.axis;
            (useA ? fb : fa).aligned = 0;
        } else {
            axis = fa.aligned != 0 ? fa.axis : fb.axis;
        }
        // The axis replaces n as the normal of the generated records, so it must also run from B
        // to A.
        if (qeVec3Dot(n, axis) < 0.0f)
            axis = qeVec4Scale(axis, -1.0f);
        axis.w = 0.0f;
        // Each face moves out by its own margin towards the other shape, so depths are measured
        // between the outer surfaces.
        pushPoints(&fa, qeVec4Scale(axis, -fa.margin));
        pushPoints(&fb, qeVec4Scale(axis, fb.margin));
        bool edge = (isEdge(fa) && fb.type != roundedSegmentFace) || (isEdge(fb) && fa.type != roundedSegmentFace);
        int32_t made = qePhysicsContactsOfFaces(a, b, &fa, &fb, axis, out, capacity, first, hard);
        bool generated = made >= 0;
        if (generated)
            k = made;
        // Counts the pair's earlier records too, when their start is known.
        int32_t total = (first != nullptr ? int32_t(out - first) : 0) + k;
        if (generated && edge && total > 0)
            return k;
        // A face pair needs three records or a full buffer to stand alone, an edge just one. With
        // two records and room left, the original contact is offered as a third.
        if (generated && !edge && (total > 2 || k == capacity))
            return k;
    }
    // The merge runs before the room check, so a full buffer still gets its matching record's
    // depth raised.
    if (qePhysicsMergeDuplicateContact(first, out + k, point, n, depth) || k >= capacity)
        return k;
    out[k].set(a, b, point, n, depth, 0, hard);
    return k + 1;
}

} // namespace qevo
