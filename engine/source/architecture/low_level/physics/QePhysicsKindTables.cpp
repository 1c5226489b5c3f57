// The per-kind routine tables. Rows follow the kind ids; ids 1, 2, 8 and 10 stay empty.
#include "architecture/low_level/physics/QePhysicsKindTables.h"

#include "architecture/low_level/physics/QePhysicsBoxSphere.h"
#include "architecture/low_level/physics/QePhysicsCapsuleCone.h"
#include "architecture/low_level/physics/QePhysicsConvexShape.h"
#include "architecture/low_level/physics/QePhysicsCylinder.h"
#include "architecture/low_level/physics/QePhysicsGeomMesh.h"
#include "architecture/low_level/physics/QePhysicsGeomTriangle.h"
#include "architecture/low_level/physics/QePhysicsKdTree.h"
#include "architecture/low_level/physics/QePhysicsQuadTree.h"
#include "architecture/low_level/physics/QePhysicsSegmentCast.h"

namespace qevo {

// Maps a geometry's kind id to the routines that handle it, so that generic code can call through
// a table instead of branching on the kind. The ray cast table serves both the solid shapes and
// the mesh and ground kinds, while the three support tables fill rows for the convex shapes alone.
// Rows are matched by position, so one inserted or left out shifts all later kinds without a
// compile error. An empty entry is null and has to be tested before a call.
const QePhysicsRayCastRoutine qePhysicsKindRayCast[QE_PHYSICS_KIND_TABLE_SIZE] = {
    qePhysicsRayCastBox,      // 0 box
    nullptr, nullptr,
    qePhysicsRayCastSphere,   // 3 sphere
    qePhysicsRayCastCapsule,  // 4 capsule
    qePhysicsRayCastCylinder, // 5 cylinder
    qePhysicsRayCastCone,     // 6 cone
    qePhysicsRayCastConvex,   // 7 convex
    nullptr,
    qePhysicsRayCastMesh,     // 9 triangle mesh
    nullptr,
    qePhysicsRayCastQuadTree, // 11 quad-tree ground
    qePhysicsRayCastKdTree,   // 12 kd-tree ground
};

// Ends at id 12, with no triangle row, so it must not be indexed with the triangle's row of the
// next two tables.
const QePhysicsSupportRadiusRoutine qePhysicsKindSupportRadius[QE_PHYSICS_KIND_TABLE_SIZE] = {
    qePhysicsBoxSupportRadius, nullptr, nullptr, qePhysicsSphereSupportRadius,
    qePhysicsCapsuleSupportRadius, qePhysicsCylinderSupportRadius, qePhysicsConeSupportRadius,
    qePhysicsConvexSupportRadius, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Row 13, after the last ground kind, belongs to the scratch triangle.
const QePhysicsContactFaceRoutine qePhysicsKindContactFace[QE_PHYSICS_SUPPORT_ROWS] = {
    qePhysicsBoxContactFace, nullptr, nullptr, qePhysicsSphereContactFace,
    qePhysicsCapsuleContactFace, qePhysicsCylinderContactFace, qePhysicsConeContactFace,
    qePhysicsContactFaceConvex, nullptr, nullptr, nullptr, nullptr, nullptr,
    qePhysicsTriangleContactFace,
};

// Has the same row order as the contact faces. An empty pair of braces leaves all four routines of
// its row null.
const QePhysicsSupportRow qePhysicsKindSupport[QE_PHYSICS_SUPPORT_ROWS] = {
    {qePhysicsBoxSupportLocal, qePhysicsBoxSupportWorld, qePhysicsBoxMinProjections, qePhysicsBoxLeastOverlap},
    {}, {},
    {qePhysicsSphereSupportLocal, qePhysicsSphereSupportWorld, qePhysicsSphereMinProjections,
     qePhysicsSphereLeastOverlap},
    {qePhysicsCapsuleSupportLocal, qePhysicsCapsuleSupportWorld, qePhysicsCapsuleMinProjections,
     qePhysicsCapsuleLeastOverlap},
    {qePhysicsCylinderSupportLocal, qePhysicsCylinderSupportWorld, qePhysicsCylinderMinProjections,
     qePhysicsCylinderLeastOverlap},
    {qePhysicsConeSupportLocal, qePhysicsConeSupportWorld, qePhysicsConeMinProjections, qePhysicsConeLeastOverlap},
    {qePhysicsConvexSupportLocal, qePhysicsConvexSupportWorld, qePhysicsConvexMinProjections,
     qePhysicsConvexLeastOverlap},
    {}, {}, {}, {}, {},
    {qePhysicsTriangleSupport, qePhysicsTriangleSupportWorld, qePhysicsTriangleMinProjections,
     qePhysicsTriangleLeastOverlap},
};

} // namespace qevo
