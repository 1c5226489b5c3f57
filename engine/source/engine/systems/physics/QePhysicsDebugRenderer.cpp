// The physics debug renderer: settings, exposure, the view and the frame's group.
#include "engine/systems/physics/QePhysicsDebugRenderer.h"

#include <cstdio>
#include <cstring>

#include "engine/systems/debug/exposure/QeExposureManager.h"
#include "base/core/text/QeString.h"
#include "renderer/device/debug/QeDebugDraw.h"

namespace qevo {

namespace {

// Limits to 0..high: with 250, 300 gives 250 and -5 gives 0. NaN fails both comparisons and also
// gives 0.
float clampTo(float value, float high)
{
    return value > high ? high : value > 0.0f ? value : 0.0f;
}

} // namespace

// The provider keeps the address of this object's own viewMatrix, so a copied object would read
// the matrix of another; that is why copying is deleted.
QePhysicsDebugRenderer::QePhysicsDebugRenderer()
    : groupFlags(), world(nullptr), viewSet(false), viewPosition{0.0f, 1.0f, 0.0f, 0.0f}, drawDistance(0.0f),
      quadTreeDrawDistance(0.0f), viewProvider(&viewMatrix)
{
    qeMatrixIdentity(&cameraMatrix);
    // setViewPosition writes only x, y and z of the last row, so the rest of the matrix must
    // already be an identity.
    qeMatrixIdentity(&viewMatrix);
}

QePhysicsDebugRenderer::~QePhysicsDebugRenderer()
{
    // The exposed items point at fields of this object, so they have to be withdrawn before those
    // fields go away.
    QeExposureManager::instance().unregisterInstance(this);
    drawing.attach(nullptr);
}

QEerrno QePhysicsDebugRenderer::initialise(QePhysicsWorld* newWorld, float distance, float quadTreeDistance,
                                           uint32_t mask)
{
    world = newWorld;
    drawDistance = clampTo(distance, 250.0f);
    quadTreeDrawDistance = clampTo(quadTreeDistance, 100.0f);
    drawing.attach(world);
    drawing.setCamera(&viewProvider);
    options.drawDistance = drawDistance;
    options.terrainDrawDistance = quadTreeDrawDistance;
    // One byte for each bit: a mask of 5 turns on groups 0 and 2. getGroupMask does the reverse.
    for (uint32_t i = 0; i < GROUP_COUNT; ++i)
        groupFlags[i] = uint8_t((mask >> i) & 1u);
    options.drawContacts = 1;
    // Runs after the fields have their starting values. It gets the distances as requested, since
    // they set the upper end of the tools' range.
    expose(distance, quadTreeDistance);
    return QE_OK;
}

// The drawing's switches are bytes holding 0 or 1, which is a bool's layout; the exposed item
// writes only 0 or 1 into them.
static_assert(sizeof(bool) == sizeof(uint8_t), "switch bytes are exposed as bools");
static bool* asBool(uint8_t* flag)
{
    return reinterpret_cast<bool*>(flag);
}

void QePhysicsDebugRenderer::expose(float unclampedDistance, float unclampedQuadTreeDistance)
{
    QeExposureManager& exposure = QeExposureManager::instance();
    uint32_t instance = 0;
    exposure.registerInstance(&instance, this, "QePhysicsDebugDraw");
    QeExposedInstance* registered = exposure.findInstance(instance);
    if (registered == nullptr)
        return; // exposure is off: nothing to show a tool
    registered->setInstanceName("Physics Debug Draw");
    struct Toggle {
        const char* name;
        const char* description;
        uint8_t* value;
    };
    // These are addresses inside options, so a tool's change lands there directly and reaches the
    // drawing with the next setOptions call.
    const Toggle toggles[] = {
        {"Dynamic Objects", "Render Dynamic Object Geometry", &options.drawDynamic},
        {"Static Objects", "Render Static Object Geometry", &options.drawStatic},
        {"Phantom Geometry", "Render Phantom Geometry", &options.drawPhantom},
        {"AABBs", "Render object AABBs", &options.drawAabbs},
        {"Islands", "Render Simulation Island AABBs", &options.drawIslands},
        {"Contacts", "Render Contact Points", &options.drawContacts},
        {"Constraints", "Render Constraints", &options.drawConstraints},
        {"Small objects", "Render Small objects", &options.drawSmall},
        {"Soft objects", "Render Soft objects", &options.drawSoft},
        {"View Sphere", "Render View Sphere", &options.drawViewSphere},
        {"View AABB", "Render View AABB", &options.drawViewAabb},
        {"Reduce Z-Fight", "Mesh z-fighting", &options.reduceZFight},
    };
    for (const Toggle& t : toggles)
        exposure.exposeBool(instance, asBool(t.value), t.name, t.description, "", 0, 0);
    char hint[64];
    // The f after each number is literal text: a distance of 250 gives
    // MIN=0.000000f,MAX=250.000000f,STEP=0.500000f.
    snprintf(hint, sizeof(hint), "MIN=%ff,MAX=%ff,STEP=%ff", 0.0, double(unclampedDistance), 0.5);
    exposure.exposeFloat(instance, &drawDistance, "Draw Distance", "View Distance", hint, 1, 1);
    snprintf(hint, sizeof(hint), "MIN=%ff,MAX=%ff,STEP=%ff", 0.0, double(unclampedQuadTreeDistance), 0.5);
    exposure.exposeFloat(instance, &quadTreeDrawDistance, "Terrain Draw Distance", "Terrain View Distance", hint, 1, 1);
    // Groups 30 and 31 keep whatever the mask given to initialise said, unless code writes
    // groupFlags itself.
    for (uint32_t i = 0; i < EXPOSED_GROUPS; ++i) {
        char name[16];
        snprintf(name, sizeof(name), "Group %u", i);
        exposure.exposeBool(instance, asBool(&groupFlags[i]), name, "Group collides with", "", 0, 0);
    }
}

uint32_t QePhysicsDebugRenderer::getGroupMask() const
{
    uint32_t mask = 0;
    // Any nonzero byte counts as on. The shifted 1 is unsigned, so group 31 can use the top bit.
    for (uint32_t i = 0; i < GROUP_COUNT; ++i)
        mask |= groupFlags[i] != 0 ? 1u << i : 0u;
    return mask;
}

// The w of the position goes only into viewPosition; the matrix keeps the w of its identity row.
void QePhysicsDebugRenderer::setViewPosition(const QeVector4& position)
{
    viewPosition = position;
    viewMatrix.row[3].x = position.x;
    viewMatrix.row[3].y = position.y;
    viewMatrix.row[3].z = position.z;
}

// Opens the gate in draw, and no method here closes it again. The drawing's camera reads
// viewMatrix, not this matrix, so setViewPosition must be called as well for distances to follow
// the camera.
void QePhysicsDebugRenderer::setViewMatrix(const QeMatrix4& matrix)
{
    cameraMatrix = matrix;
    viewSet = true;
}

void QePhysicsDebugRenderer::draw()
{
    QeDebugDraw& debugDraw = QeDebugDraw::instance();
    // All early returns come before pushGroup, so each push is matched by the popGroup at the end.
    if (!viewSet || !debugDraw.isGroupEnabled("physics"))
        return;
    QeDebugDrawContext* context = debugDraw.getThreadContext();
    if (context == nullptr)
        return;
    context->pushGroup(QeFixedString32("physics"));
    if (world != nullptr) {
        // Tools and code change the group bytes and the two distances in this object's own fields,
        // not in options. Without these copies such a change would never reach the drawing.
        options.groupMask = getGroupMask();
        options.drawDistance = drawDistance;
        options.terrainDrawDistance = quadTreeDrawDistance;
        drawing.setOptions(options);
        drawing.draw();
    }
    context->popGroup();
}

} // namespace qevo
