// The static physics component.
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "physics/world/queries/QePhysicsQueryContext.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "renderer/device/debug/QeDebugDraw.h"

#include <cstring>

namespace qevo {

// Turns one set of shape fields into a single geometry on a fixed object and keeps that object
// where its owner stands. initialise fills `fields` and build creates from them; a live edit
// writes into the same `fields` and returns through onConfigEdited to rebuild, which destroys,
// builds and places again. The created geometry serves collectInside as the query volume, while
// the fixed object supplies the placement that drawZone draws at. A failed build can leave either
// pointer null, so the methods that use them test first.
const QeObjectTypeInfo QeStaticPhysicsComponent::typeInfo("StaticPhysics", "QeStaticPhysicsComponent",
                                                          &QeGameComponent::typeInfo);

namespace {

const uint8_t kPlainGroup = 18;
const uint8_t kTriggerGroup = 19;

const QePhysicsShapeField kReadOrder[] = {
    QE_SHAPE_FIELD_SHAPE, QE_SHAPE_FIELD_COLOUR, QE_SHAPE_FIELD_HAS_LOCAL_XFORM, QE_SHAPE_FIELD_LOCAL_XFORM,
    QE_SHAPE_FIELD_SIZE,  QE_SHAPE_FIELD_RADIUS, QE_SHAPE_FIELD_LENGTH,          QE_SHAPE_FIELD_IS_TRIGGER_ZONE};
// The same eight fields as kReadOrder, in the order they are handed to live editing.
const QePhysicsShapeField kEditOrder[] = {
    QE_SHAPE_FIELD_COLOUR, QE_SHAPE_FIELD_SHAPE,           QE_SHAPE_FIELD_SIZE,        QE_SHAPE_FIELD_RADIUS,
    QE_SHAPE_FIELD_LENGTH, QE_SHAPE_FIELD_HAS_LOCAL_XFORM, QE_SHAPE_FIELD_LOCAL_XFORM, QE_SHAPE_FIELD_IS_TRIGGER_ZONE};

const uint32_t kQueryContext = 0;
const float kEdgeThickness = 0.5f;
const float kGridThickness = 0.125f;
const uint32_t kEdgeAlpha = 0xA0;
const uint32_t kGridAlpha = 0x78;
const uint32_t kMaxGridLines = 1024;

// One line per 10 units, truncated; a size that is not a sane number draws none, and a huge
// one is capped so a bad property cannot stall the update thread.
uint32_t gridLines(float size)
{
    const float n = size * 0.1f;
    // The comparison is negated so that NaN, which fails any ordered comparison, also leaves here.
    // A size of 9.9 gives 0.99 and no line; 35 gives 3.5 and three lines.
    if (!(n >= 1.0f))
        return 0;
    // The cap is tested before the cast, because converting a float too large for uint32_t is
    // undefined.
    return n < float(kMaxGridLines) ? uint32_t(n) : kMaxGridLines;
}

// A bar of full lengths `extent` centred at `centre` in the zone's frame `placement`.
void drawBar(QeDebugDrawContext& context, const QeMatrix4& placement, const float extent[3], const float centre[3])
{
    QeMatrix4 local;
    qeMatrixIdentity(&local);
    local.row[0].x = extent[0];
    local.row[1].y = extent[1];
    local.row[2].z = extent[2];
    local.row[3] = QeVector4{centre[0], centre[1], centre[2], 1.0f};
    QeMatrix4 world;
    // Row vectors: the bar is scaled and shifted in the zone's frame first, then carried into the
    // world by `placement`. Swapping the factors would scale along world axes.
    qeMatrixMultiply(&world, local, placement);
    context.setTransform(world);
    context.drawBox();
}

// Indexed by the field's enum value, not by its position in kReadOrder, so the entries must follow
// the enum's order.
const char* const kValueTypes[QE_SHAPE_FIELD_COUNT] = {"shortname", "rgba",  "bool",  "matrix4", "float",
                                                       "vector3",   "float", "float", "bool"};

} // namespace

const QeObjectTypeInfo* QeStaticPhysicsComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeStaticPhysicsComponent::QeStaticPhysicsComponent(const QePhysicsComponentContext& context) : world(context.world)
{
    fields.hasLocalTransform = 1;
}

void* QeStaticPhysicsComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // The cast matters: the listener is a second base, so its address can differ from `this`, and
    // a void pointer cannot be adjusted later.
    return type == &QeITransformListener::typeInfo ? static_cast<QeITransformListener*>(this) : nullptr;
}

QEerrno QeStaticPhysicsComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    if (context.objectId != nullptr)
        std::memcpy(identity, context.objectId, sizeof(identity));
    // These defaults go in before the loop, since the reader writes into the same struct and they
    // would otherwise overwrite what was read.
    fields.hasLocalTransform = 1;
    qeMatrixIdentity(&fields.localTransform);
    fields.isTriggerZone = 0;
    QEerrno result = QE_OK;
    for (QePhysicsShapeField field : kReadOrder) {
        if (qePhysicsReadShapeField(context.scopeChain, field, &fields) == QE_ENOATTR)
            result = QeGameObjectBuildContext::reportMissing(QE_ENOATTR, qePhysicsShapeFieldName(field),
                                                             kValueTypes[field]);
    }
    // With a field missing nothing is built and both pointers stay null, though a later live edit
    // can still build through rebuild.
    return result != QE_OK ? result : build();
}

QEerrno QeStaticPhysicsComponent::build()
{
    void* owner = qePhysicsOwnerObject(*this);
    bool known = false;
    const uint8_t group = fields.isTriggerZone != 0 ? kTriggerGroup : kPlainGroup;
    geometry = qePhysicsCreateShapeGeometry(*world, fields, group, owner, &known);
    // Tested before the null check, because a null geometry alone cannot tell an unknown shape
    // name from a failed creation.
    if (!known) {
        qeTrace("StaticPhysics: unknown shape \"%.16s\"\n", fields.shape);
        return qeSetErrno(QE_EINVAL);
    }
    if (geometry == nullptr)
        return QE_ENOMEM;
    QePhysicsFixedObjectDesc desc;
    desc.geometries[0] = geometry;
    desc.geometryCount = 1;
    desc.useWorldMatrix = 1;
    desc.userData = owner;
    fixedObject = world->createFixedObject(desc);
    // On failure the geometry stays recorded in the member, so the next destroyObjects still hands
    // it over for destruction.
    return fixedObject != nullptr ? QE_OK : QE_EFAULT;
}

void QeStaticPhysicsComponent::destroyObjects()
{
    qePhysicsDestroyShapeObjects(*world, fixedObject, geometry);
    fixedObject = nullptr;
    geometry = nullptr;
}

QEerrno QeStaticPhysicsComponent::release(QeComponentFactoryList& factories)
{
    if (world != nullptr)
        destroyObjects();
    return QeGameComponent::release(factories);
}

QEerrno QeStaticPhysicsComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t)
{
    // `this` travels as a void pointer and onConfigEdited casts it back to exactly this class;
    // passing a base pointer instead would break that cast.
    return qePhysicsExposeShapeFields(link, path, fields, kEditOrder, sizeof(kEditOrder) / sizeof(kEditOrder[0]),
                                      &onConfigEdited, this);
}

void QeStaticPhysicsComponent::onConfigEdited(void* self)
{
    static_cast<QeStaticPhysicsComponent*>(self)->rebuild();
}

QEerrno QeStaticPhysicsComponent::rebuild()
{
    // Must come before build, which overwrites both pointers and would lose the old objects.
    destroyObjects();
    const QEerrno err = build();
    if (err != QE_OK)
        return err;
    // Without a world object the fixed object stays at the identity it was built with.
    QeWorldObjectComponent* object = qePhysicsWorldObject(*this);
    if (object != nullptr)
        onTransformChanged(object->worldMatrix);
    return QE_OK;
}

void QeStaticPhysicsComponent::onTransformChanged(const float* worldMatrix)
{
    // Copied into a real matrix because the incoming floats need not have the alignment QeMatrix4
    // wants. A matrix with a non-finite number is ignored and the object stays where it was.
    QeMatrix4 m;
    std::memcpy(&m, worldMatrix, sizeof(m));
    if (fixedObject != nullptr && qePhysicsMatrixIsFinite(m))
        qePhysicsMoveFixedObject(*fixedObject, m);
}

QEerrno QeStaticPhysicsComponent::collectInside(QeArray<QeGameComponent*>& objects, uint32_t flags)
{
    if (fields.isTriggerZone == 0)
        return qeSetErrno(QE_EINVAL);
    // A zone that was not built contains nothing: success, with `objects` untouched.
    if (world == nullptr || geometry == nullptr)
        return QE_OK;
    world->queryOverlaps(geometry, kQueryContext, flags);
    const uint32_t found = world->getOverlapCount(kQueryContext);
    // Room for all hits is made before the first append, so failure leaves the list as it was: 5
    // entries and 3 hits reserve 8.
    if (objects.reserve(objects.size() + found) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    for (uint32_t i = 0; i < found; ++i) {
        // One entry per geometry found, without removing duplicates: an owner with two geometries
        // in the zone appears twice. Callers must also expect null entries.
        QePhysicsGeom* hit = world->getOverlap(kQueryContext, i);
        objects.pushBack(hit != nullptr ? static_cast<QeGameComponent*>(hit->owner) : nullptr);
    }
    return QE_OK;
}

void QeStaticPhysicsComponent::drawZone(bool occupied)
{
    QeDebugDrawContext* context = QeDebugDraw::instance().getThreadContext();
    if (context == nullptr || fixedObject == nullptr)
        return;
    QeMatrix4 placement;
    fixedObject->getWorldMatrix(&placement);
    const uint32_t base = occupied ? 0xFF0000FFu : 0xFF00FF00u;
    context->disableFlagA();
    const float size[3] = {fields.size.x, fields.size.y, fields.size.z};

    // Only the top byte changes: 0xFF0000FF becomes 0xA00000FF, the same red with a lower alpha.
    context->setColour((base & 0x00FFFFFFu) | kEdgeAlpha << 24);
    for (int axis = 0; axis < 3; ++axis) {
        const int b = (axis + 1) % 3, c = (axis + 2) % 3;
        // The two bits of `corner` pick the signs on the other two axes, so corner 1 lies at +b,
        // -c. Four corners on three axes give the twelve edges.
        for (int corner = 0; corner < 4; ++corner) {
            float extent[3], centre[3];
            extent[axis] = size[axis];
            extent[b] = extent[c] = kEdgeThickness;
            centre[axis] = 0.0f;
            centre[b] = (corner & 1 ? 0.5f : -0.5f) * size[b];
            centre[c] = (corner & 2 ? 0.5f : -0.5f) * size[c];
            drawBar(*context, placement, extent, centre);
        }
    }

    // Lines parallel to each axis on the four faces along it, evenly spaced across each face.
    context->setColour((base & 0x00FFFFFFu) | kGridAlpha << 24);
    for (int axis = 0; axis < 3; ++axis) {
        for (int k = 1; k <= 2; ++k) {
            // For axis 0, k = 1 spaces lines along axis 1 on the faces across axis 2, and k = 2
            // swaps those two.
            const int across = (axis + k) % 3;         // the lines are spaced along this axis
            const int normal = (axis + 3 - k) % 3;     // on the two faces across this one
            const uint32_t lines = gridLines(size[across]);
            for (int side = 0; side < 2; ++side) {
                for (uint32_t i = 1; i <= lines; ++i) {
                    float extent[3], centre[3];
                    extent[axis] = size[axis];
                    extent[across] = extent[normal] = kGridThickness;
                    centre[axis] = 0.0f;
                    // Dividing by lines + 1 keeps lines off the edges. A size of 35 has three
                    // lines, at -8.75, 0 and 8.75, so the gap is 8.75 and not exactly 10.
                    centre[across] = size[across] * (float(i) / float(lines + 1) - 0.5f);
                    centre[normal] = (side != 0 ? 0.5f : -0.5f) * size[normal];
                    drawBar(*context, placement, extent, centre);
                }
            }
        }
    }
}

} // namespace qevo
