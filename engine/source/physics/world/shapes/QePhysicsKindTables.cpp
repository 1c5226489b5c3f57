// The per-kind routine tables. Rows follow the kind ids; ids 1, 2, 8 and 10 stay empty.
#include "physics/world/shapes/QePhysicsKindTables.h"

#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/shapes/QePhysicsBoxSphere.h"
#include "physics/world/shapes/QePhysicsCapsuleCone.h"
#include "physics/world/shapes/QePhysicsConvexShape.h"
#include "physics/world/shapes/QePhysicsCylinder.h"
#include "physics/world/shapes/QePhysicsGeomMesh.h"
#include "physics/world/shapes/QePhysicsGeomTriangle.h"
#include "physics/world/shapes/QePhysicsSegmentCast.h"

namespace qevo {

// Constant tables that turn a shape's kind id into the routine to call. The position in the
// initialiser is the key, so adding or dropping an entry shifts every later kind onto the wrong
// routine. Empty places are null and have to be tested before the call. The triangle's kind id is
// 14 but its row is 13, the last one, so it needs mapping to QE_PHYSICS_TRIANGLE_ROW before
// indexing.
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

// Filled for box, sphere, capsule, cylinder, cone and convex only. Mesh and both ground kinds are
// null, and there is no triangle row, so index 13 is out of range here.
const QePhysicsSupportRadiusRoutine qePhysicsKindSupportRadius[QE_PHYSICS_KIND_TABLE_SIZE] = {
    qePhysicsBoxSupportRadius, nullptr, nullptr, qePhysicsSphereSupportRadius,
    qePhysicsCapsuleSupportRadius, qePhysicsCylinderSupportRadius, qePhysicsConeSupportRadius,
    qePhysicsConvexSupportRadius, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Five nulls cover ids 8 to 12 and bring the triangle to index 13.
const QePhysicsContactFaceRoutine qePhysicsKindContactFace[QE_PHYSICS_SUPPORT_ROWS] = {
    qePhysicsBoxContactFace, nullptr, nullptr, qePhysicsSphereContactFace,
    qePhysicsCapsuleContactFace, qePhysicsCylinderContactFace, qePhysicsConeContactFace,
    qePhysicsContactFaceConvex, nullptr, nullptr, nullptr, nullptr, nullptr,
    qePhysicsTriangleContactFace,
};

// An empty pair of braces sets all four pointers of a row to null, so testing one member tells
// whether the row exists. The filled rows each supply all four.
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
