// The world's debug drawing: geometries near a camera in their material colours, bounds,
// contact normals, joints with their limits, island boxes and the view volume, recorded into
// the calling thread's debug-draw context (nothing on a thread without one). What is near is
// found by the world itself: while drawing is on a phantom sphere rides on a body that follows
// the camera, and an overlap query on the debug drawing's own query context lists what its
// broad-phase pairs touch. draw moves that body and refreshes the broad phase, so it runs on
// the thread that drives the world, between steps.
#pragma once
#include <cfloat>
#include <cstdint>

#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

namespace qevo {

class QePhysicsBody;
class QePhysicsDebugBatch;
class QePhysicsGeom;
class QePhysicsGeometry;
class QePhysicsWorld;
struct QePhysicsJointConstraint;
struct QePhysicsMaterial;

// Whatever the drawing measures from: only its world matrix (rows X, Y, Z, position) is read.
class QePhysicsDebugCamera {
public:
    virtual void getWorldMatrix(QeMatrix4* out) const = 0;

protected:
    ~QePhysicsDebugCamera() = default;
};

// What is drawn; copied whole by setOptions.
struct QePhysicsDebugDrawOptions {
    uint8_t drawDynamic = 1; // geometries of bodies
    uint8_t drawStatic = 1;  // geometries of fixed objects
    uint8_t drawPhantom = 1;
    uint8_t drawSmall = 1;   // geometries flagged small
    uint8_t drawSoft = 1;    // geometries that provide a slope limit
    uint32_t groupMask = 0;  // collision groups the view sphere meets: what can be found
    float drawDistance = 20.0f;              // m, radius of the view sphere
    float terrainDrawDistance = FLT_MAX;     // m, half size of the quad-tree view box
    uint8_t drawAabbs = 0;
    uint8_t drawShapes = 1;
    uint8_t drawViewAabb = 0;
    uint8_t drawViewSphere = 0;
    uint8_t drawContacts = 0;
    uint8_t drawConstraints = 1;
    uint8_t drawIslands = 0;
    uint8_t reduceZFight = 1;      // ground triangles lifted 0.01 m along their normal
    uint8_t drawTriangleEdges = 1; // quad-tree triangle outlines
    uint8_t filterMaterials = 0;   // only quad-tree triangles of the listed materials
    const QePhysicsMaterial* materials[5] = {};
};

class QePhysicsDebugDraw {
public:
    static constexpr uint32_t GEOMETRY_COLOUR = 0xff0000ffu; // red: geometries whose own colour is 0
    static constexpr uint32_t BOX_COLOUR = 0xffff0000u;      // blue: bounding boxes

    QePhysicsDebugDraw() = default; // detached, no camera, off
    ~QePhysicsDebugDraw();          // switches off (the view objects go back to the world)
    QePhysicsDebugDraw(const QePhysicsDebugDraw&) = delete;
    QePhysicsDebugDraw& operator=(const QePhysicsDebugDraw&) = delete;

    // Switches off, then keeps the world (null detaches) and its batch.
    void attach(QePhysicsWorld* world);
    // On makes the view sphere and the body it rides on; off destroys both under the world's
    // object lock. Nothing without a world or when unchanged; when either object cannot be
    // made, drawing stays off.
    void setEnabled(bool on);
    QEerrno disable();
    // Copies the options; rebuilds the view sphere when on and the distance or mask changed.
    void setOptions(const QePhysicsDebugDrawOptions& newOptions);
    // Not owned; must outlive its use. Null while on parks the view body at the identity.
    void setCamera(const QePhysicsDebugCamera* newCamera);
    // One frame; nothing unless on with a camera. Between steps only.
    void draw();

    const QePhysicsDebugDrawOptions& getOptions() const { return options; }
    bool isEnabled() const { return enabled; }
    QePhysicsWorld* getWorld() const { return world; }
    QePhysicsBody* getViewBody() const { return viewBody; }
    QePhysicsGeom* getViewSphere() const { return viewSphere; }

    // One geometry as the frame draws it, in `colour` when it has no colour of its own.
    void drawGeometry(QePhysicsGeometry& g, uint32_t colour);
    // One joint in its fixed colours (main colour c).
    void drawJoint(const QePhysicsJointConstraint& joint, uint32_t c);

private:
    QePhysicsGeom* createViewSphere();
    void destroyViewObjects();
    void drawConvex(QePhysicsGeometry& g, const QeMatrix4& m, uint32_t colour);
    void drawMesh(QePhysicsGeometry& g, const QeMatrix4& m, uint32_t colour);
    void drawQuadTree(QePhysicsGeometry& g, const QeMatrix4& m, uint32_t colour);
    void drawKdTree(QePhysicsGeometry& g, const QeMatrix4& m, uint32_t colour);
    void drawIslands();
    void drawContacts(const QeVector4& eye);

    QePhysicsDebugDrawOptions options;
    const QePhysicsDebugCamera* camera = nullptr;
    QePhysicsWorld* world = nullptr;
    QePhysicsDebugBatch* batch = nullptr; // the world's
    QePhysicsBody* viewBody = nullptr;    // null while off
    QePhysicsGeom* viewSphere = nullptr;
    uint32_t meshCounter = 0; // moves the mesh shading pattern from frame to frame
    bool enabled = false;
};

} // namespace qevo
