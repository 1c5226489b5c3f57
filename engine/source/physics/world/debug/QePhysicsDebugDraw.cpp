// The world's debug drawing: the view objects, the frame, and the drawing of each geometry kind
// and of joints.
#include "physics/world/debug/QePhysicsDebugDraw.h"

#include <cmath>

#include "base/core/QeAssert.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/debug/QePhysicsDebugBatch.h"
#include "physics/world/ground/QePhysicsGroundData.h"
#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/queries/QePhysicsQueryContext.h"
#include "physics/world/shapes/QePhysicsConvexHull.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsGeomMesh.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsRigidBody.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "renderer/device/debug/QeDebugDraw.h"

namespace qevo {

namespace {

// The debug drawing's own query context: collision worker 0 and game code keep theirs.
const uint32_t kQueryContext = 1;
// Used for the full turn of the swing cone's rim in drawCone.
const float kPi = 3.14159265358979f;

// Colours are packed with alpha in the top byte, then blue, green and red, so 0xff0000ff is opaque
// red. The view colours, for example, put their red value in the lowest byte.
const uint32_t kViewSphereColour = 0xff007f7fu; // (0.5, 0.5, 0, 1)
const uint32_t kViewBoxColour = 0x7f333333u;    // (0.2, 0.2, 0.2, 0.5)
const uint32_t kContactColour = 0xffffffffu;
const uint32_t kJointColour = 0x960000ffu;
const uint32_t kBlack = 0xff000000u;
const uint32_t kRed = 0xff0000ffu;
const uint32_t kGreen = 0xff00ff00u;
const uint32_t kBlue = 0xffff0000u;
const uint32_t kCyan = 0xffffff00u;
const uint32_t kMagenta = 0xffff00ffu;

// Returns the zero vector when the length is 1e-6 or less, which avoids the division. Callers rely
// on this: a zero direction passed to along leaves the point where it is, so a degenerate triangle
// is drawn unshifted and gets a normal line of no length.
QeVector4 normalised(const QeVector4& v)
{
    const float length = std::sqrt(qeVec3Dot(v, v));
    return length > 1e-6f ? qeVec4Scale(v, 1.0f / length) : QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
}

// The direction is not normalised here, so the point moves by s times the length of d. The result
// has w = 1 and can go straight into a point transform.
QeVector4 along(const QeVector4& p, const QeVector4& d, float s)
{
    return QeVector4{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 1.0f};
}

// The vertex order decides the side: (0,0,0), (0,0,1), (1,0,0) gives (0,1,0), and swapping the
// last two flips it. Call it on vertices already in world space when the result is to be used
// there, as the ground drawing does.
QeVector4 faceNormal(const QeVector4 v[3])
{
    return normalised(qeVec3Cross(qeVec4Subtract(v[1], v[0]), qeVec4Subtract(v[2], v[0])));
}

// Identity axes with only the position row replaced, for boxes that stay aligned to the world.
QeMatrix4 placedAt(const QeVector4& position)
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    m.row[3] = position.toPoint();
    return m;
}

// A world box as an outlined box.
void drawBounds(QePhysicsDebugBatch& batch, const QePhysicsBounds& b, uint32_t colour)
{
    const QeVector4 centre = qeVec4Scale(qeVec4Add(b.min, b.max), 0.5f);
    const QeVector4 half = qeVec4Scale(qeVec4Subtract(b.max, b.min), 0.5f);
    batch.drawBox(placedAt(centre), half, colour, true);
}

// Componentwise union. The caller starts from an inverted box (min at FLT_MAX, max at -FLT_MAX),
// so the first box merged replaces both corners completely.
void grow(QePhysicsBounds* into, const QePhysicsBounds& b)
{
    into->min = QeVector4{qeMinFloat(into->min.x, b.min.x), qeMinFloat(into->min.y, b.min.y),
                          qeMinFloat(into->min.z, b.min.z), 1.0f};
    into->max = QeVector4{qeMaxFloat(into->max.x, b.max.x), qeMaxFloat(into->max.y, b.max.y),
                          qeMaxFloat(into->max.z, b.max.z), 1.0f};
}

// Replaces the top byte and keeps the other three: 0x960000ff with alpha 0x32 becomes 0x320000ff.
// The alpha must fit in 8 bits, as higher bits are shifted out.
uint32_t withAlpha(uint32_t colour, uint32_t alpha)
{
    return (colour & 0x00ffffffu) | alpha << 24;
}

// The main pair draws anchors and hard limits, the complement pair the ranges where the springs
// start. The faint members are the fills laid behind the lines.
struct JointColours {
    uint32_t main, faint, complement, faintComplement;
};

// An arc of `angle` either side around frame axis X, from Y towards Z, at unit distance from
// the anchor: 10 points, each step a line and a triangle to the anchor.
void drawArc(QePhysicsDebugBatch& batch, const QeMatrix4& frame, float angle, uint32_t line, uint32_t fill)
{
    // Zero and negative angles draw nothing, and neither does NaN, because the test is written as
    // a negated comparison.
    if (!(angle > 0.0f))
        return;
    const QeVector4& anchor = frame.row[3];
    QeVector4 previous{};
    for (int i = 0; i < 10; ++i) {
        // Ten points give nine steps, with both ends on the limits: for an angle of 0.9 rad, t
        // runs from -0.9 to 0.9 in steps of 0.2.
        const float t = -angle + 2.0f * angle * float(i) / 9.0f;
        const QeVector4 d = qeVec4Add(qeVec4Scale(frame.row[1], std::cos(t)), qeVec4Scale(frame.row[2], std::sin(t)));
        const QeVector4 point = along(anchor, d, 1.0f);
        // The first point has no predecessor, so it only seeds `previous`.
        if (i > 0) {
            batch.drawLine(previous, point, line);
            batch.drawTriangle(anchor, previous, point, fill);
        }
        previous = point;
    }
}

// The swing cone around frame axis X: 20 points on its rim, lines and triangles to the anchor.
void drawCone(QePhysicsDebugBatch& batch, const QeMatrix4& frame, float angle, uint32_t line, uint32_t fill)
{
    const QeVector4& anchor = frame.row[3];
    const float c = std::cos(angle), s = std::sin(angle);
    QeVector4 previous{};
    for (int i = 0; i < 20; ++i) {
        // Dividing by 19 makes the last point land on the first (phi = 0 and 2 pi), which closes
        // the rim with 19 segments.
        const float phi = 2.0f * kPi * float(i) / 19.0f;
        const QeVector4 radial =
            qeVec4Add(qeVec4Scale(frame.row[1], std::cos(phi)), qeVec4Scale(frame.row[2], std::sin(phi)));
        // The cosine goes along the axis and the sine outwards, so each rim point is at unit
        // distance from the anchor for orthonormal axes. An angle of 0 collapses the rim to one
        // point on X, and angles above a quarter turn open the cone backwards.
        const QeVector4 point = along(anchor, qeVec4Add(qeVec4Scale(frame.row[0], c), qeVec4Scale(radial, s)), 1.0f);
        if (i > 0) {
            batch.drawLine(previous, point, line);
            batch.drawTriangle(anchor, previous, point, fill);
        }
        previous = point;
    }
}

// A linear range [lo, hi] on x, y, z in `frame` as a solid box, or a line when two axes are flat.
// Unbounded ranges (no limit) are left out.
void drawRange(QePhysicsDebugBatch& batch, const QeMatrix4& frame, const float lo[3], const float hi[3],
               uint32_t colour)
{
    uint32_t flat = 0;
    for (int i = 0; i < 3; ++i) {
        // One unbounded axis drops the whole range, as no finite box could show it. The negated
        // test also rejects NaN.
        if (!(std::fabs(lo[i]) < 1e30f && std::fabs(hi[i]) < 1e30f))
            return;
        // An axis is flat only when both limits are exactly equal. With lo = (0,0,-1) and hi =
        // (0,0,1), two axes are flat and a line is drawn; with one flat axis the box below becomes
        // a plate.
        flat += hi[i] - lo[i] == 0.0f ? 1u : 0u;
    }
    const QeVector4 low{lo[0], lo[1], lo[2], 1.0f}, high{hi[0], hi[1], hi[2], 1.0f};
    if (flat >= 2) {
        batch.drawLine(qeMatrixTransformPoint(frame, low), qeMatrixTransformPoint(frame, high), colour);
        return;
    }
    // The box is drawn about its own centre, so the frame's position is moved to the middle of the
    // range while its axes stay. A range of -1 to 3 on X puts the centre at 1 with a half extent
    // of 2.
    QeMatrix4 placed = frame;
    placed.row[3] = qeMatrixTransformPoint(frame, qeVec4Scale(qeVec4Add(low, high), 0.5f).toPoint());
    const QeVector4 half = qeVec4Scale(qeVec4Subtract(high, low), 0.5f);
    batch.drawBox(placed, half, colour, false);
}

// A point stored in a body's centre-of-mass coordinates; as stored without a body.
QeVector4 throughBody(const QePhysicsRigidBody* body, const QeVector4& p)
{
    // A null body means the point is already in world space, as for a joint with only one body.
    return body != nullptr ? qeMatrixTransformPoint(body->centreOfMassFrame, p.toPoint()) : p.toPoint();
}

// What drawQuadTriangle needs, passed through the visitor's untyped context pointer. It holds
// borrowed pointers and is built on the stack in drawQuadTree.
struct QuadWalk {
    QePhysicsDebugDraw* draw;
    QePhysicsDebugBatch* batch;
    const VCQuadTree* ground;
    const QePhysicsDebugDrawOptions* options;
    const QeMatrix4* matrix;
    uint32_t colour;
};

// Called by the quad tree's visitor for one triangle index; `context` must point to a QuadWalk.
// Filtering comes before the vertices are fetched, so rejected triangles cost little.
void drawQuadTriangle(void* context, uint32_t t)
{
    const QuadWalk& w = *static_cast<const QuadWalk*>(context);
    const QePhysicsMaterial* material = w.ground->triangleMaterial(t);
    // With the filter on, a triangle is kept only if its material is one of the listed pointers.
    // Empty slots are skipped explicitly, so a triangle without a material does not match an empty
    // slot and is left out.
    if (w.options->filterMaterials != 0) {
        bool listed = false;
        for (const QePhysicsMaterial* m : w.options->materials)
            listed = listed || (m != nullptr && m == material);
        if (!listed)
            return;
    }
    QeVector4 v[3];
    w.ground->triangleVertices(t, v);
    for (QeVector4& p : v)
        p = qeMatrixTransformPoint(*w.matrix, p.toPoint());
    // The normal is taken after the transform, so both the lift below and the normal line are in
    // world space.
    const QeVector4 n = faceNormal(v);
    // Lifting by 0.01 along the normal separates the debug triangle from the rendered surface at
    // the same depth. The vertices are changed in place, so the edges and the normal line below
    // move with it.
    if (w.options->reduceZFight != 0)
        for (QeVector4& p : v)
            p = along(p, n, 0.01f);
    w.batch->drawTriangle(v[0], v[1], v[2], material != nullptr ? material->colour : w.colour);
    if (w.options->drawTriangleEdges != 0) {
        // Bit i stands for the edge from vertex i to the next one, and a set bit suppresses it.
        // Flags of 2, for example, leave the edges 0-1 and 2-0.
        const uint32_t edges = w.ground->triangleEdgeFlags(t);
        for (uint32_t i = 0; i < 3; ++i)
            if ((edges & (1u << i)) == 0)
                w.batch->drawLine(v[i], v[(i + 1) % 3], kBlack);
    }
    const QeVector4 centroid = qeVec4Scale(qeVec4Add(qeVec4Add(v[0], v[1]), v[2]), 1.0f / 3.0f).toPoint();
    w.batch->drawLine(centroid, along(centroid, n, 1.0f), kRed);
}

} // namespace

// If drawing is still enabled, this destroys objects in the world, so the world has to outlive
// this object or be detached first with attach(nullptr).
QePhysicsDebugDraw::~QePhysicsDebugDraw()
{
    setEnabled(false);
}

// Turning off comes first because the view objects belong to the old world and must be destroyed
// through it. Drawing stays off after this, even for the same world, until setEnabled is called.
// With no world or no core the batch is null, and draw returns early.
void QePhysicsDebugDraw::attach(QePhysicsWorld* newWorld)
{
    setEnabled(false);
    world = newWorld;
    batch = world != nullptr && world->getCore() != nullptr ? world->getCore()->debugBatch : nullptr;
}

// Builds the sphere from the current options, so radius and group mask are fixed at creation;
// setOptions makes a new sphere when either changes. It returns null if the world cannot create
// one.
QePhysicsGeom* QePhysicsDebugDraw::createViewSphere()
{
    QePhysicsSphereDesc desc;
    desc.radius = options.drawDistance;
    desc.geom.phantom = 1;
    desc.geom.collisionBits = options.groupMask;
    desc.geom.collisionExclude = uint64_t(~options.groupMask);
    QePhysicsGeom* sphere = world->createSphere(desc);
    // Collision stays off except around the overlap query in draw, so the sphere does not take
    // part in collision at other times.
    if (sphere != nullptr)
        sphere->setCollisionEnabled(false);
    return sphere;
}

// Copes with a half-built state, where only one of the two exists, and clears both pointers so
// that a second call does nothing. The sphere goes before the body it is attached to.
void QePhysicsDebugDraw::destroyViewObjects()
{
    if (viewSphere != nullptr)
        world->destroyObject(viewSphere);
    if (viewBody != nullptr)
        world->destroyObject(viewBody);
    viewSphere = nullptr;
    viewBody = nullptr;
}

// Repeating the current state is a no-op, as is a call without a world. Enabling can fail without
// a report: `enabled` is set only once both the sphere and its body exist, so a failed attempt can
// be repeated.
void QePhysicsDebugDraw::setEnabled(bool on)
{
    if (world == nullptr || on == enabled)
        return;
    if (!on) {
        destroyViewObjects();
        enabled = false;
        return;
    }
    // The sphere has to exist before the body, because the body description refers to it as its
    // geometry.
    viewSphere = createViewSphere();
    if (viewSphere == nullptr)
        return;
    QePhysicsBodyDesc desc;
    desc.geometries[0] = viewSphere;
    desc.geometryCount = 1;
    // No gravity and an inactive start keep the body where it is put; draw moves it to the camera
    // each frame.
    desc.gravityFactor = 0.0f;
    desc.startActive = 0;
    if (camera != nullptr) {
        camera->getWorldMatrix(&desc.worldMatrix);
        desc.useWorldMatrix = 1;
    }
    viewBody = world->createRigidBody(desc);
    if (viewBody == nullptr) {
        // Without its body the sphere is free and would never be found again.
        destroyViewObjects();
        return;
    }
    enabled = true;
}

QEerrno QePhysicsDebugDraw::disable()
{
    if (enabled)
        setEnabled(false);
    return QE_OK;
}

// Most options are simply read at the next draw. Draw distance and group mask are built into the
// view sphere, so a change to either while enabled replaces it.
void QePhysicsDebugDraw::setOptions(const QePhysicsDebugDrawOptions& newOptions)
{
    // Compared before the assignment below, which overwrites the old values. The assignment in
    // turn must come before createViewSphere, which reads the new ones.
    const bool rebuild =
        enabled && (newOptions.drawDistance != options.drawDistance || newOptions.groupMask != options.groupMask);
    options = newOptions;
    if (!rebuild)
        return;
    // Only the sphere is replaced; the body stays and keeps its position. The old sphere is
    // detached before it is destroyed, so the body does not hold on to a dead geometry.
    QePhysicsRigidBody* body = viewBody->record();
    body->detachGeometry(viewSphere->geometry, false);
    world->destroyObject(viewSphere);
    viewSphere = createViewSphere();
    // A body without a sphere is of no use, so a failure here removes it as well and turns drawing
    // off.
    if (viewSphere == nullptr) {
        destroyViewObjects();
        enabled = false;
        return;
    }
    viewBody->attachGeometry(viewSphere, false);
}

// The pointer is kept, not copied, and draw reads it each frame, so the camera must stay alive
// until it is replaced. Removing it while enabled sends the view body back to the world origin.
void QePhysicsDebugDraw::setCamera(const QePhysicsDebugCamera* newCamera)
{
    camera = newCamera;
    if (enabled && camera == nullptr) {
        QeMatrix4 identity;
        qeMatrixIdentity(&identity);
        viewBody->setWorldMatrix(identity, false);
    }
}

void QePhysicsDebugDraw::draw()
{
    if (!enabled || camera == nullptr || batch == nullptr)
        return;
    QePhysicsDynamicsWorld* core = world->getCore();
    // Moving the view body and refreshing the broad phase must not meet a step's jobs.
    QE_ASSERT_MSG(core->getPhase() == QE_PHYSICS_IDLE, "physics debug drawing during phase %d", int(core->getPhase()));
    // Without a debug-draw context the primitives would record nothing, so the query and the walks
    // are skipped.
    if (QeDebugDraw::instance().getThreadContext() == nullptr)
        return;

    QeMatrix4 view;
    // The order matters: the body is moved, then the broad phase is refreshed, then the query
    // runs. A query before the refresh would find what surrounded the camera's previous position.
    camera->getWorldMatrix(&view);
    viewBody->setWorldMatrix(view, true);
    viewBody->updateBroadPhase();
    const QeVector4 eye = viewBody->record()->worldMatrix.row[3];

    QePhysicsQueryContext* query = core->collision->getQueryContext(kQueryContext);
    // Without a query context no geometry is drawn, but the contacts, joints and islands below
    // still are.
    if (query != nullptr) {
        // Switched on just for the query and off again before the results are read.
        viewSphere->setCollisionEnabled(true);
        query->collectOverlaps(*core->collision, viewSphere->geometry, 0);
        viewSphere->setCollisionEnabled(false);
        for (uint32_t i = 0; i < query->getCount(); ++i) {
            QePhysicsGeometry& r = *query->getResult(i);
            // The static and dynamic options hide only objects that have a handle; a fixed object
            // or body without one passes both tests and goes on to the flag tests.
            if (r.fixedObject != nullptr && r.fixedObject->handle != nullptr && options.drawStatic == 0)
                continue;
            if (r.body != nullptr && r.body->handle != nullptr && options.drawDynamic == 0)
                continue;
            // A geometry must pass all three tests. One flagged both phantom and small, for
            // example, needs both options on.
            if ((!r.hasFlagA(QE_GEOM_A_PHANTOM) || options.drawPhantom != 0) &&
                (!r.hasFlagA(QE_GEOM_A_SMALL_SHAPE) || options.drawSmall != 0) &&
                ((r.flagsC & QE_GEOM_C_PROVIDES_SLOPE_LIMIT) == 0 || options.drawSoft != 0))
                drawGeometry(r, GEOMETRY_COLOUR);
        }
    }

    const QePhysicsGeometry& sphere = *viewSphere->geometry;
    if (options.drawViewSphere != 0)
        batch->drawSphere(sphere.worldMatrixRead(), static_cast<const QePhysicsGeomSphere&>(sphere).radius + sphere.margin,
                          kViewSphereColour, true);
    if (options.drawViewAabb != 0)
        drawBounds(*batch, sphere.worldBounds, kViewBoxColour);
    if (options.drawContacts != 0)
        drawContacts(eye);
    if (options.drawConstraints != 0) {
        for (QePhysicsListNode* node = core->joints.head; node != nullptr; node = node->next) {
            // The list node carries a joint handle, and the constraint data comes from its record.
            // Joints without the drawable flag are skipped.
            const QePhysicsJointConstraint& joint = *static_cast<QePhysicsJoint*>(node->handle)->record();
            if ((joint.flags & QE_PHYSICS_CONTACT_DRAWABLE) != 0)
                drawJoint(joint, kJointColour);
        }
    }
    if (options.drawIslands != 0)
        drawIslands();
    // Cylinders and cones are still waiting in the record buffers; without these flushes the last
    // of them would be missing from this frame.
    batch->flushTriangles();
    batch->flushLines();
}

// Walks every pair of the pass and draws a unit line along the normal at each contact point.
// Contacts at or beyond the draw distance from the eye are left out.
void QePhysicsDebugDraw::drawContacts(const QeVector4& eye)
{
    for (const QePhysicsPair* pair = world->getCore()->collision->firstPair(); pair != nullptr; pair = pair->nextInPass) {
        for (uint32_t i = 0; i < pair->contactCount; ++i) {
            const QePhysicsContact& c = pair->contacts[i];
            if (qeVec3Length(qeVec4Subtract(c.point, eye)) < options.drawDistance)
                batch->drawLine(c.point, along(c.point, c.normal, 1.0f), kContactColour);
        }
    }
}

// Draws one box per island, the union of the world bounds of all geometries on its bodies.
void QePhysicsDebugDraw::drawIslands()
{
    for (QePhysicsRigidBody* root = world->getCore()->islandHead; root != nullptr; root = root->island.nextIsland) {
        QePhysicsBounds box = {{FLT_MAX, FLT_MAX, FLT_MAX, 1.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 1.0f}};
        bool any = false;
        for (QePhysicsRigidBody* b = root->island.bodyHead; b != nullptr; b = b->island.nextInIsland) {
            for (QePhysicsGeometry* g = b->firstGeometry; g != nullptr; g = g->nextInOwner) {
                grow(&box, g->worldBounds);
                any = true;
            }
        }
        // An island without geometry still holds the inverted start box, which must not be drawn.
        // The brighter colour marks an island whose root has `inIsland` set, the darker one the
        // rest.
        if (any)
            drawBounds(*batch, box, root->island.root != nullptr && root->island.root->island.inIsland != 0
                                        ? 0xff7f00ffu
                                        : 0xff40007fu);
    }
}

// Also usable without draw, hence its own test for the batch. Cylinders and cones drawn that way
// stay in the record buffers until a flush.
void QePhysicsDebugDraw::drawGeometry(QePhysicsGeometry& g, uint32_t fallback)
{
    if (batch == nullptr)
        return;
    // The geometry's own debug colour wins over the material's, and without either it is
    // half-transparent white. A chosen colour of 0 counts as unset and takes the fallback.
    uint32_t colour = g.hasFlagA(QE_GEOM_A_USE_DEBUG_COLOUR) ? g.debugColour
                      : g.material != nullptr                 ? g.material->colour
                                                              : 0x80ffffffu;
    if (colour == 0)
        colour = fallback;
    const QeMatrix4& m = g.worldMatrixRead();
    const bool outline = g.hasFlagA(QE_GEOM_A_PHANTOM);
    // The basic shapes are drawn grown by the collision margin. The meshes and ground trees are
    // drawn at their stored vertices.
    const float margin = g.margin;
    if (options.drawShapes != 0) {
        switch (g.kind) {
        case QE_PHYSICS_BOX: {
            const QeVector4& h = static_cast<QePhysicsGeomBox&>(g).halfExtents;
            batch->drawBox(m, QeVector4{h.x + margin, h.y + margin, h.z + margin, 0.0f}, colour, outline);
            break;
        }
        case QE_PHYSICS_SPHERE:
            batch->drawSphere(m, static_cast<QePhysicsGeomSphere&>(g).radius + margin, colour, outline);
            break;
        case QE_PHYSICS_CAPSULE: {
            const QePhysicsGeomCapsule& c = static_cast<QePhysicsGeomCapsule&>(g);
            // Only the radius grows: it already moves the caps outwards too, so adding the margin
            // to the half length would count it twice at the ends.
            batch->drawCapsule(m, c.halfLength, c.radius + margin, colour, outline);
            break;
        }
        case QE_PHYSICS_CYLINDER: {
            const QePhysicsGeomCylinder& c = static_cast<QePhysicsGeomCylinder&>(g);
            batch->drawCylinder(m, c.halfHeight + margin, c.radius + margin, colour, outline);
            break;
        }
        case QE_PHYSICS_CONE: {
            const QePhysicsGeomCone& c = static_cast<QePhysicsGeomCone&>(g);
            // The base height is a coordinate on the axis, so subtracting moves it outwards: apex
            // 1, base -1 and margin 0.05 give 1.05 and -1.05.
            batch->drawCone(m, c.apexHeight + margin, c.baseHeight - margin, c.radius + margin, colour, outline);
            break;
        }
        case QE_PHYSICS_CONVEX:
            drawConvex(g, m, colour);
            break;
        case QE_PHYSICS_MESH:
            drawMesh(g, m, colour);
            break;
        case QE_PHYSICS_QUAD_TREE:
            drawQuadTree(g, m, colour);
            break;
        case QE_PHYSICS_KD_TREE:
            drawKdTree(g, m, colour);
            break;
        default:
            break;
        }
    }
    if (options.drawAabbs != 0)
        drawBounds(*batch, g.worldBounds, BOX_COLOUR);
}

void QePhysicsDebugDraw::drawConvex(QePhysicsGeometry& g, const QeMatrix4& m, uint32_t colour)
{
    const QePhysicsHull& hull = *static_cast<QePhysicsGeomConvex&>(g).hull;
    // Pushing a vertex out walks all its faces, and is repeated for each face that uses the
    // vertex. Hulls of 1000 vertices or more skip this and are drawn without the margin.
    const bool pushOut = hull.vertexCount < 1000;
    auto vertex = [&](uint32_t index) {
        const QePhysicsHullVertex& v = hull.vertices[index];
        QeVector4 p = v.position.toPoint();
        if (pushOut) {
            // The mean direction of the adjoining face normals, in local space, so the push comes
            // before the transform. If the normals cancel out, the vertex stays in place.
            QeVector4 sum{0.0f, 0.0f, 0.0f, 0.0f};
            for (uint32_t k = 0; k < v.faceRefCount; ++k)
                sum = qeVec4Add(sum, hull.faces[v.faceRefs[k]].normal);
            p = along(p, normalised(sum), g.margin);
        }
        return qeMatrixTransformPoint(m, p);
    };
    for (uint32_t f = 0; f < hull.faceCount; ++f) {
        const QePhysicsHullFace& face = hull.faces[f];
        // The shade cycles over eight faces from 0.1 to 0.975, so that neighbours can be told
        // apart; face 3, for example, gets 0.475.
        batch->drawTriangle(vertex(face.index[0]), vertex(face.index[1]), vertex(face.index[2]),
                            qePhysicsShadeColour(colour, float(f % 8) * 0.125f + 0.1f));
    }
}

void QePhysicsDebugDraw::drawMesh(QePhysicsGeometry& g, const QeMatrix4& m, uint32_t colour)
{
    const QePhysicsGeomMesh& mesh = static_cast<QePhysicsGeomMesh&>(g);
    for (uint32_t t = 0; t < mesh.data.triangleCount; ++t) {
        QeVector4 v[3];
        mesh.triangleVertices(t, v);
        // Neighbouring triangles differ slightly and the pattern moves from frame to frame.
        const uint32_t low = ((t + meshCounter) % 16) * 2;
        // The mask clears the low five bits of red, green and blue, and `low` is at most 30, so it
        // fits there without touching the upper bits or alpha. With t = 5 and a counter of 3, low
        // is 16 and white becomes 0xfff0f0f0.
        const uint32_t shaded = (colour & 0xffe0e0e0u) | low | low << 8 | low << 16;
        batch->drawTriangle(qeMatrixTransformPoint(m, v[0].toPoint()), qeMatrixTransformPoint(m, v[1].toPoint()),
                            qeMatrixTransformPoint(m, v[2].toPoint()), shaded);
    }
    // Advances once per mesh drawn, not per frame, so several meshes in one frame also start at
    // different points of the pattern.
    ++meshCounter;
}

// Draws only the triangles near the eye, chosen by a square in the tree's local X-Z plane. Height
// plays no part in the choice.
void QePhysicsDebugDraw::drawQuadTree(QePhysicsGeometry& g, const QeMatrix4& m, uint32_t colour)
{
    const VCQuadTree& ground = static_cast<const VCQuadTree&>(g);
    // Outside a frame (no view body) the view box stands at the world origin.
    const QeVector4 eye = viewBody != nullptr ? viewBody->record()->worldMatrix.row[3] : QeVector4{0, 0, 0, 1};
    const QeVector4 d = qeVec4Subtract(eye, m.row[3]);
    // Dot products with the matrix rows undo the rotation, which holds as long as the rows are
    // orthonormal. They spare a full matrix inverse.
    const QeVector4 local{qeVec3Dot(d, m.row[0]), qeVec3Dot(d, m.row[1]), qeVec3Dot(d, m.row[2]), 1.0f};
    const float reach = qeMinFloat(options.drawDistance, options.terrainDrawDistance);
    // Minimum X and Z, then maximum X and Z. A local eye at x = 10, z = -5 with a reach of 50
    // gives -40, -55, 60, 45.
    const QePhysicsQuadBox box = {local.x - reach, local.z - reach, local.x + reach, local.z + reach};
    QuadWalk walk = {this, batch, &ground, &options, &m, colour};
    ground.visitTriangles(box, &drawQuadTriangle, &walk);
}

// Draws the whole tree without regard to the draw distance: first its triangles, then the box of
// each leaf node.
void QePhysicsDebugDraw::drawKdTree(QePhysicsGeometry& g, const QeMatrix4& m, uint32_t colour)
{
    const KdTree& ground = static_cast<const KdTree&>(g);
    if (ground.data == nullptr)
        return;
    const bool outline = g.hasFlagA(QE_GEOM_A_PHANTOM);
    for (uint32_t t = 0; t < ground.triangleCount; ++t) {
        QeVector4 v[3];
        ground.triangleVertices(ground.triangles + 16u * t, v);
        for (QeVector4& p : v)
            p = qeMatrixTransformPoint(m, p.toPoint());
        // A phantom tree shows only triangle edges, in a fixed colour; `colour` is used for the
        // leaf boxes alone.
        if (outline) {
            for (uint32_t i = 0; i < 3; ++i)
                batch->drawLine(v[i], v[(i + 1) % 3], kMagenta);
            continue;
        }
        const QeVector4 n = faceNormal(v);
        if (options.reduceZFight != 0)
            for (QeVector4& p : v)
                p = along(p, n, 0.01f);
        // A fixed slanted light in the X-Y plane, mapped from -1..1 to 0..1: a normal of (0,1,0)
        // gives about 0.85 and (1,0,0) about 0.15. The clamp keeps the colour in range for normals
        // that are not exactly unit length.
        float s = (1.0f - (0.707f * n.x - 0.707f * n.y)) * 0.5f;
        s = s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
        batch->drawTriangle(v[0], v[1], v[2], qePackColourRGBA(s, 0.0f, s, 1.0f));
    }
    // The data block starts with the node count. In each node, the minimum corner is at byte 0,
    // the maximum corner at byte 12 and the flags at byte 32. Inner nodes are skipped.
    const uint32_t nodeCount = qePhysicsLoad32(ground.data);
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const uint8_t* node = ground.nodes + uint64_t(QE_KD_TREE_NODE_BYTES) * i;
        if ((qePhysicsLoad32(node + 32) & QE_KD_NODE_LEAF) == 0)
            continue;
        const QeVector4 lo{qePhysicsLoadFloat(node), qePhysicsLoadFloat(node + 4), qePhysicsLoadFloat(node + 8), 1.0f};
        const QeVector4 hi{qePhysicsLoadFloat(node + 12), qePhysicsLoadFloat(node + 16), qePhysicsLoadFloat(node + 20),
                           1.0f};
        QeMatrix4 placed = m;
        placed.row[3] = qeMatrixTransformPoint(m, qeVec4Scale(qeVec4Add(lo, hi), 0.5f).toPoint());
        batch->drawBox(placed, qeVec4Scale(qeVec4Subtract(hi, lo), 0.5f), colour, true);
    }
}

// Body A must exist; the second body may be null, and its anchor is then taken as world space.
// Distance joints and disabled joints return early with just their anchors or connecting line.
void QePhysicsDebugDraw::drawJoint(const QePhysicsJointConstraint& j, uint32_t c)
{
    if (batch == nullptr)
        return;
    JointColours colours;
    // An inactive body A turns the joint black and white whatever colour was passed in.
    if (j.bodyA->isInactive()) {
        colours = {0x64000000u, 0x32000000u, 0x64ffffffu, 0x64ffffffu};
    } else {
        // Inverts red, green and blue and keeps alpha: 0x960000ff gives 0x96ffff00, and 0x32ffff00
        // as its faint form.
        const uint32_t complement = (c & 0xff000000u) | (~c & 0x00ffffffu);
        colours = {c, withAlpha(c, 0x32), complement, withAlpha(complement, 0x32)};
    }
    // Frames are stored in the centre-of-mass frame of the body they follow.
    const bool followA = j.hasFlag(QE_JOINT_AXES_FOLLOW_A);
    const QePhysicsRigidBody* followed = followA ? j.bodyA : j.solvedBodyB();
    const QePhysicsRigidBody* other = followA ? j.solvedBodyB() : j.bodyA;
    // The joint's frame is applied first and the body's after it, which takes the frame to world
    // space. Without a followed body the stored frame is used as it is.
    QeMatrix4 linear = j.linearFrame;
    if (followed != nullptr)
        qeMatrixMultiply(&linear, j.linearFrame, followed->centreOfMassFrame);
    const QeVector4 anchorFollowed = linear.row[3];
    const QeVector4 anchorOther = throughBody(other, j.otherLocalAnchor);
    // Sorts the two anchors back to A and B, since which of them comes from the frame depends on
    // the flag.
    const QeVector4 anchorA = followA ? anchorFollowed : anchorOther;
    const QeVector4 anchorB = followA ? anchorOther : anchorFollowed;

    if (j.hasFlag(QE_JOINT_DISTANCE_MODE)) {
        batch->drawLine(anchorA, anchorB, kBlack);
        return;
    }
    // Disabled joints get anchor boxes three times as large, so they stand out although their
    // limits are not drawn.
    const float size = j.disabled != 0 ? 0.15f : 0.05f;
    const QeVector4 half{size, size, size, 0.0f};
    batch->drawBox(placedAt(anchorA), half, colours.main, false);
    batch->drawBox(placedAt(anchorB), half, colours.main, false);
    if (j.disabled != 0) {
        batch->drawLine(anchorA, anchorB, colours.faint);
        return;
    }
    // The angular limits are measured in A's frame, whichever body the linear axes follow.
    QeMatrix4 frameA;
    qeMatrixMultiply(&frameA, j.angularFrameA, j.bodyA->centreOfMassFrame);
    const uint32_t axisColours[3] = {kGreen, kBlue, kCyan};
    for (int i = 0; i < 3; ++i)
        batch->drawLine(frameA.row[3], along(frameA.row[3], frameA.row[i], 1.0f), axisColours[i]);

    const QePhysicsJointAxis& angular = j.axes[QE_JOINT_ANGULAR];
    // Type 1 is shown as an arc and type 2 as a cone; other values draw no swing limit. The spring
    // range is drawn before the hard limit.
    if (j.rotationType == 1) {
        drawArc(*batch, frameA, angular.upperSpringStart, colours.complement, colours.faintComplement);
        drawArc(*batch, frameA, angular.upperLimit, colours.main, colours.faint);
    } else if (j.rotationType == 2) {
        drawCone(*batch, frameA, angular.upperLimit, colours.main, colours.faint);
    }
    if (j.twistType == 1)
        drawArc(*batch, frameA, j.axes[QE_JOINT_TWIST].upperLimit, colours.main, colours.faint);

    // The first three axes are the linear ones. The same arrays are filled twice, first with where
    // the springs start and then with the hard limits, each drawn in the followed body's frame.
    float lo[3], hi[3];
    for (int i = 0; i < 3; ++i)
        lo[i] = j.axes[i].lowerSpringStart, hi[i] = j.axes[i].upperSpringStart;
    drawRange(*batch, linear, lo, hi, colours.faintComplement);
    for (int i = 0; i < 3; ++i)
        lo[i] = j.axes[i].lowerLimit, hi[i] = j.axes[i].upperLimit;
    drawRange(*batch, linear, lo, hi, colours.faint);
}

} // namespace qevo
