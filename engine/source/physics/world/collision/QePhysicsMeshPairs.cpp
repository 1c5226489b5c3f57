// Mesh pair routines. The other shape is taken into the mesh's frame once; the segment walks
// stop at QE_PHYSICS_MOST_SEGMENTS, and hull shapes are read where they live (the convex kind's
// hull) or from the primitive kinds' small fixed-size hull meshes, so no shape's size can
// overrun a scratch array. The probes run at the transforms the routine was given, so the
// sweep's samples measure depth where they place the shapes.
#include "physics/world/collision/QePhysicsMeshPairs.h"

#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/collision/QePhysicsConvexPairs.h"
#include "physics/world/collision/QePhysicsNarrowPhase.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/collision/QePhysicsProbeContacts.h"
#include "physics/world/shapes/QePhysicsConvexHull.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsGeomMesh.h"
#include "physics/world/shapes/QePhysicsMeshTree.h"

#include <cmath>

namespace qevo {

// Finds where a convex shape, a sphere or a mesh meets a triangle mesh, and installs the routines
// that do so in the world's pair table. Each contact routine passes its own collecting step to
// contactsOf, which turns the segments found into contacts or falls back to a probe. Overlap tests
// and the sweep have no geometry code of their own: they run the contact routines on prepared
// stack records, at the current matrices or at points along the step. Nothing is kept between
// calls, but the mesh must come second, which the swapped cells see to.
static constexpr float SWEEP_STEP = 0.35f;            // m of relative motion per sample
// Must change together with SWEEP_STEP, as it stands in for a division by it.
static constexpr float SAMPLES_PER_METRE = 2.857143f; // 1 / SWEEP_STEP
// Counts the pieces a step is cut into, so at most three inner points are tested.
static constexpr uint32_t MOST_SWEEP_SAMPLES = 4;
static constexpr uint32_t SWEEP_CONTACTS = 32;
static constexpr uint32_t OVERLAP_CONTACTS = 3; // one segment group's records

// The cast is unchecked: it relies on the pair table calling these routines only with a mesh in
// this place.
static const QePhysicsGeomMesh& asMesh(const QePhysicsGeometry* g)
{
    return *static_cast<const QePhysicsGeomMesh*>(g);
}

// The segments `collect` finds in the mesh's frame (second's), then their group contacts, or
// one probe contact when there are none.
template <class Collect>
static uint32_t contactsOf(QePhysicsGeometry* first, const QeMatrix4& worldFirst, QePhysicsGeometry* second,
                           const QeMatrix4& worldSecond, QePhysicsContact* contacts, uint32_t limit, Collect collect)
{
    // Left uninitialised; only the first count entries, written by collect, are read.
    QePhysicsMeshSegment segments[QE_PHYSICS_MOST_SEGMENTS];
    uint32_t count = 0;
    collect(segments, &count);
    uint8_t hard = qePhysicsHardPair(*first, *second);
    // Surfaces that don't cross leave no segments even if the shapes are very close or one is
    // inside the other, so the probe decides whether there is a contact.
    if (count == 0)
        return qePhysicsProbeContact(first, worldFirst, second, worldSecond, contacts, limit, hard);
    // The segments are in second's frame, hence worldSecond is passed for them as well as for the
    // shape itself.
    return qePhysicsSegmentGroupContacts(segments, count, first, worldFirst, second, worldSecond, worldSecond,
                                         contacts, limit, hard);
}

// Calls visit(three local points) for every triangle of the convex shape's hull mesh.
template <class Visit>
static void forEachHullTriangle(const QePhysicsGeometry& g, Visit visit)
{
    // A convex shape's own hull may have any number of faces, so it is walked in place rather than
    // copied into the fixed arrays below.
    if (g.kind == QE_PHYSICS_CONVEX) {
        const QePhysicsHull* hull = static_cast<const QePhysicsGeomConvex&>(g).hull;
        for (uint32_t f = 0; f < hull->faceCount; ++f) {
            const uint32_t* i = hull->faces[f].index;
            visit(hull->vertices[i[0]].position, hull->vertices[i[1]].position, hull->vertices[i[2]].position);
        }
        return;
    }
    QeVector4 vertices[QE_PHYSICS_HULL_MAX_VERTICES];
    uint32_t triangles[3 * QE_PHYSICS_HULL_MAX_TRIANGLES];
    uint32_t vertexCount = 0, triangleCount = 0;
    g.getHullMesh(vertices, triangles, &vertexCount, &triangleCount, 1.0f, 0);
    // The count is capped at the array's size and each index is checked against vertexCount, so
    // visit never gets a vertex that getHullMesh did not report.
    for (uint32_t t = 0; t < triangleCount && t < QE_PHYSICS_HULL_MAX_TRIANGLES; ++t) {
        const uint32_t* i = &triangles[3 * t];
        if (i[0] < vertexCount && i[1] < vertexCount && i[2] < vertexCount)
            visit(vertices[i[0]], vertices[i[1]], vertices[i[2]]);
    }
}

// The start matrices, cache and worker are unnamed because only the world matrices matter here;
// the sweep relies on this to place the shapes at will.
uint32_t qePhysicsConvexMeshContacts(QePhysicsGeometry* convex, QePhysicsGeometry* mesh, QePhysicsContact* contacts,
                                     uint32_t limit, QeVector4*, const QeMatrix4&, const QeMatrix4& worldConvex,
                                     const QeMatrix4&, const QeMatrix4& worldMesh, QePhysicsCollisionWorker*)
{
    return contactsOf(convex, worldConvex, mesh, worldMesh, contacts, limit,
                      [&](QePhysicsMeshSegment* segments, uint32_t* count) {
                          QeMatrix4 relative;
                          // Maps points from the convex shape's frame to the mesh's, so each hull
                          // triangle is moved once and the mesh's own triangles stay as stored.
                          qePhysicsRelativeMatrix(&relative, &worldConvex, worldMesh);
                          auto query = [&](const QeVector4& a, const QeVector4& b, const QeVector4& c) {
                              // The walk over the hull can't be stopped from here, so once the
                              // array is full the remaining triangles return before any transform
                              // or tree query.
                              if (*count >= QE_PHYSICS_MOST_SEGMENTS)
                                  return;
                              QeVector4 t[3] = {qeMatrixTransformPoint(relative, a),
                                                qeMatrixTransformPoint(relative, b),
                                                qeMatrixTransformPoint(relative, c)};
                              qePhysicsMeshQueryTriangle(asMesh(mesh), t, segments, count, QE_PHYSICS_MOST_SEGMENTS);
                          };
                          forEachHullTriangle(*convex, query);
                      });
}

uint32_t qePhysicsSphereMeshContacts(QePhysicsGeometry* sphere, QePhysicsGeometry* mesh, QePhysicsContact* contacts,
                                     uint32_t limit, QeVector4*, const QeMatrix4&, const QeMatrix4& worldSphere,
                                     const QeMatrix4&, const QeMatrix4& worldMesh, QePhysicsCollisionWorker*)
{
    return contactsOf(sphere, worldSphere, mesh, worldMesh, contacts, limit,
                      [&](QePhysicsMeshSegment* segments, uint32_t* count) {
                          // qePhysicsToLocal only rotates, so the mesh's position is subtracted
                          // first: with an unrotated mesh at x = 10 and the sphere at x = 12, the
                          // local centre is at x = 2.
                          QeVector4 centre = qePhysicsToLocal(worldMesh, qeVec4Subtract(worldSphere.row[3],
                                                                                        worldMesh.row[3]));
                          qePhysicsMeshQuerySphere(asMesh(mesh), centre.toPoint(),
                                                   static_cast<const QePhysicsGeomSphere*>(sphere)->radius, segments,
                                                   count, QE_PHYSICS_MOST_SEGMENTS);
                      });
}

uint32_t qePhysicsMeshMeshContacts(QePhysicsGeometry* first, QePhysicsGeometry* second, QePhysicsContact* contacts,
                                   uint32_t limit, QeVector4*, const QeMatrix4&, const QeMatrix4& worldFirst,
                                   const QeMatrix4&, const QeMatrix4& worldSecond, QePhysicsCollisionWorker*)
{
    return contactsOf(first, worldFirst, second, worldSecond, contacts, limit,
                      [&](QePhysicsMeshSegment* segments, uint32_t* count) {
                          QeMatrix4 relative;
                          qePhysicsRelativeMatrix(&relative, &worldFirst, worldSecond);
                          // The second mesh leads because the segments must come out in its frame;
                          // relative carries the first mesh's points there.
                          qePhysicsMeshQueryMesh(asMesh(second), asMesh(first), relative, segments, count,
                                                 QE_PHYSICS_MOST_SEGMENTS);
                      });
}

// Records as the contact buffers hold them before use.
static void prepareScratch(QePhysicsContact* records, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        records[i] = QePhysicsContact();
        records[i].flags = QE_PHYSICS_CONTACT_IS_CONTACT | QE_PHYSICS_CONTACT_DRAWABLE;
        records[i].clear(true);
    }
}

// Runs the full contact routine and keeps only whether it wrote something, so a lone probe contact
// counts as overlap too. Three records are enough, since the count itself is not used.
static bool overlapsBy(QePhysicsCollideRoutine collide, QePhysicsGeometry* first, QePhysicsGeometry* second,
                       QeVector4* cache, QePhysicsCollisionWorker* worker)
{
    QePhysicsContact scratch[OVERLAP_CONTACTS];
    prepareScratch(scratch, OVERLAP_CONTACTS);
    const QeMatrix4& a = first->worldMatrixRead();
    const QeMatrix4& b = second->worldMatrixRead();
    // Each world matrix also serves as the start matrix: the test is for one moment, without
    // motion.
    return collide(first, second, scratch, OVERLAP_CONTACTS, cache, a, a, b, b, worker) != 0;
}

bool qePhysicsConvexMeshOverlap(QePhysicsGeometry* convex, QePhysicsGeometry* mesh, QeVector4* cache,
                                QePhysicsCollisionWorker* worker)
{
    return overlapsBy(qePhysicsConvexMeshContacts, convex, mesh, cache, worker);
}

bool qePhysicsSphereMeshOverlap(QePhysicsGeometry* sphere, QePhysicsGeometry* mesh, QeVector4* cache,
                                QePhysicsCollisionWorker* worker)
{
    return overlapsBy(qePhysicsSphereMeshContacts, sphere, mesh, cache, worker);
}

bool qePhysicsMeshMeshOverlap(QePhysicsGeometry* first, QePhysicsGeometry* second, QeVector4* cache,
                              QePhysicsCollisionWorker* worker)
{
    return overlapsBy(qePhysicsMeshMeshContacts, first, second, cache, worker);
}

// The world matrix with its translation at fraction t of the way from start.
static QeMatrix4 between(const QeMatrix4& start, const QeMatrix4& world, float t)
{
    QeMatrix4 m = world;
    m.row[3] = qeVec4AddPoint(start.row[3], qeVec4Scale(qeVec4Subtract(world.row[3], start.row[3]), t));
    return m;
}

uint32_t qePhysicsConvexMeshSweep(QePhysicsGeometry* convex, QePhysicsGeometry* mesh, const QeMatrix4& startConvex,
                                  const QeMatrix4& worldConvex, const QeMatrix4& startMesh,
                                  const QeMatrix4& worldMesh, QePhysicsSweepHit* hits, uint32_t room,
                                  QeVector4* cache, QePhysicsCollisionWorker* worker)
{
    const QePhysicsGeomMesh& m = asMesh(mesh);
    if (room == 0 || m.root() == nullptr || m.allowSweep == 0)
        return 0;
    QeVector4 now = qeVec4Subtract(worldConvex.row[3], worldMesh.row[3]);
    QeVector4 then = qeVec4Subtract(startConvex.row[3], startMesh.row[3]);
    // Measures how far the offset between the two shapes changed, so shapes moving together give 0
    // however fast they go. Rotation does not count.
    float e = qeVec3Length(qeVec4Subtract(now, then));
    // Written as a negation so that a NaN distance also leaves here, before the conversion to an
    // integer below.
    if (!(e > SWEEP_STEP))
        return 0;
    float samples = e * SAMPLES_PER_METRE;
    // The comparison comes before the cast, so a huge distance never overflows the integer. A
    // motion of 0.8 m gives samples = 2.29 and n = 3, tested at 1/3 and 2/3; from about 1.4 m on n
    // stays 4 and the gaps widen, to 1 m for a motion of 4 m.
    uint32_t n = samples < float(MOST_SWEEP_SAMPLES) ? 1 + uint32_t(samples) : MOST_SWEEP_SAMPLES;
    QePhysicsContact scratch[SWEEP_CONTACTS];
    // Starts at 1 and ends before n: neither the start nor the end position of the step is tested
    // here.
    for (uint32_t i = 1; i < n; ++i) {
        float t = float(i) / float(n);
        QeMatrix4 convexAt = between(startConvex, worldConvex, t), meshAt = between(startMesh, worldMesh, t);
        // Done again for each sample so that every run of the routine starts from records in the
        // same state.
        prepareScratch(scratch, SWEEP_CONTACTS);
        uint32_t found = qePhysicsConvexMeshContacts(convex, mesh, scratch, SWEEP_CONTACTS, cache, convexAt,
                                                     convexAt, meshAt, meshAt, worker);
        if (found == 0)
            continue;
        // The records may have exchanged sides; the hit keeps the routine's order.
        QeVector4 point = {0, 0, 0, 0}, normal = {0, 0, 0, 0};
        // Sums all contacts to make a single averaged hit. Swapped records have their normals
        // negated first, or opposite directions would cancel out in the sum.
        for (uint32_t k = 0; k < found; ++k) {
            point = qeVec4Add(point, scratch[k].point);
            normal = qeVec4Add(normal, scratch[k].swapped != 0 ? qeVec4Scale(scratch[k].normal, -1.0f)
                                                               : scratch[k].normal);
        }
        hits[0].point = qeVec4Scale(point, 1.0f / float(found)).toPoint();
        hits[0].normal = qeVec4Scale(normal, 1.0f / float(found));
        hits[0].fraction = t;
        hits[0].valid = 0;
        // Samples run in order of time, so the first with contacts is the earliest one tested and
        // later ones are not needed.
        return 1;
    }
    return 0;
}

void qePhysicsSetMeshCells(QePhysicsCollisionWorld* world)
{
    // These kinds share one routine because forEachHullTriangle can give triangles for each; the
    // sphere has its own, which uses the exact radius.
    const uint32_t kinds[] = {QE_PHYSICS_BOX, QE_PHYSICS_CAPSULE, QE_PHYSICS_CYLINDER, QE_PHYSICS_CONE,
                              QE_PHYSICS_CONVEX};
    QePhysicsPairCell convex = {qePhysicsConvexMeshContacts, qePhysicsConvexMeshOverlap, qePhysicsConvexMeshSweep, 0};
    QePhysicsPairCell sphere = {qePhysicsSphereMeshContacts, qePhysicsSphereMeshOverlap, nullptr, 0};
    QePhysicsPairCell mesh = {qePhysicsMeshMeshContacts, qePhysicsMeshMeshOverlap, nullptr, 0};
    for (uint32_t c : kinds)
        world->setPairCell(c, QE_PHYSICS_MESH, convex);
    world->setPairCell(QE_PHYSICS_SPHERE, QE_PHYSICS_MESH, sphere);
    world->setPairCell(QE_PHYSICS_MESH, QE_PHYSICS_MESH, mesh);
    // Set only after the cells with the mesh second are stored. The mirrored cells below need the
    // swap, since the routines cast their second geometry to a mesh; mesh against mesh fits either
    // way and has just one cell.
    convex.swap = sphere.swap = 1;
    for (uint32_t c : kinds)
        world->setPairCell(QE_PHYSICS_MESH, c, convex);
    world->setPairCell(QE_PHYSICS_MESH, QE_PHYSICS_SPHERE, sphere);
}

} // namespace qevo
