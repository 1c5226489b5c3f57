// The simple physics component. The body carries no scale: the object's axis lengths live in the
// scale matrix S, the body gets S^-1 M and the object gets S B back.
#include "engine/systems/physics/components/QeSimplePhysicsComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cmath>
#include <cstring>

namespace qevo {

// Drives one dynamic body from shape properties held in the component itself, while the object's
// scale is kept apart in a diagonal matrix. initialise reads the fields and build makes the
// geometry, then the body around it. A move of the object refreshes the scale and teleports the
// body without it; a step of the body multiplies the scale back in for the object. A live edit
// changes the fields in place and then runs rebuild, which replaces both physics objects.
const QeObjectTypeInfo QeSimplePhysicsComponent::typeInfo("SimplePhysObj", "QeSimplePhysicsComponent",
                                                          &QeGameComponent::typeInfo);

namespace {

const uint8_t kGroup = 18;

// The trigger field is in neither list, so reading and live editing leave it at the constructor's
// 0.
const QePhysicsShapeField kReadOrder[] = {
    QE_SHAPE_FIELD_SHAPE, QE_SHAPE_FIELD_COLOUR, QE_SHAPE_FIELD_HAS_LOCAL_XFORM, QE_SHAPE_FIELD_LOCAL_XFORM,
    QE_SHAPE_FIELD_MASS,  QE_SHAPE_FIELD_SIZE,   QE_SHAPE_FIELD_RADIUS,          QE_SHAPE_FIELD_LENGTH};
const QePhysicsShapeField kEditOrder[] = {
    QE_SHAPE_FIELD_COLOUR, QE_SHAPE_FIELD_SHAPE,  QE_SHAPE_FIELD_MASS,            QE_SHAPE_FIELD_SIZE,
    QE_SHAPE_FIELD_RADIUS, QE_SHAPE_FIELD_LENGTH, QE_SHAPE_FIELD_HAS_LOCAL_XFORM, QE_SHAPE_FIELD_LOCAL_XFORM};

} // namespace

const QeObjectTypeInfo* QeSimplePhysicsComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeSimplePhysicsComponent::QeSimplePhysicsComponent(const QePhysicsComponentContext& context)
    : QePhysicsBodyComponent(context)
{
    qeMatrixIdentity(&scale);
}

QEerrno QeSimplePhysicsComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    copyIdentity(context);
    qeMatrixIdentity(&fields.localTransform);
    fields.mass = 0.0f;
    for (QePhysicsShapeField field : kReadOrder) {
        // All the listed properties are required whatever the shape: a box still needs "radius"
        // and "length".
        if (qePhysicsReadShapeField(context.scopeChain, field, &fields) != QE_OK)
            return QE_EFAULT; // returned only: the reads leave the thread's code alone
    }
    return build();
}

QEerrno QeSimplePhysicsComponent::build()
{
    void* owner = qePhysicsOwnerObject(*this);
    bool known = false;
    geometry = qePhysicsCreateShapeGeometry(*world, fields, kGroup, owner, &known);
    // Tested before the null check, because an unknown shape also gives a null geometry but has a
    // different error code.
    if (!known)
        return QE_EFAULT;
    if (geometry == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QePhysicsBodyDesc desc;
    desc.geometries[0] = geometry;
    desc.geometryCount = 1;
    qeMatrixIdentity(&desc.worldMatrix);
    desc.useWorldMatrix = 1;
    desc.userData = owner;
    sync.body = world->createRigidBody(desc);
    // If no body was made, the geometry stays in its member, where destroyObjects finds it and
    // destroys it alone.
    return sync.body != nullptr ? QE_OK : QE_EFAULT;
}

void QeSimplePhysicsComponent::destroyObjects()
{
    qePhysicsDestroyShapeObjects(*world, sync.body, geometry);
    // Clearing both pointers lets this run again, as when release follows a rebuild that failed.
    sync.body = nullptr;
    geometry = nullptr;
}

QEerrno QeSimplePhysicsComponent::release(QeComponentFactoryList& factories)
{
    if (world != nullptr)
        destroyObjects();
    return QePhysicsBodyComponent::release(factories);
}

QEerrno QeSimplePhysicsComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t)
{
    return qePhysicsExposeShapeFields(link, path, fields, kEditOrder, sizeof(kEditOrder) / sizeof(kEditOrder[0]),
                                      &onConfigEdited, this);
}

void QeSimplePhysicsComponent::onConfigEdited(void* self)
{
    static_cast<QeSimplePhysicsComponent*>(self)->rebuild();
}

QEerrno QeSimplePhysicsComponent::rebuild()
{
    destroyObjects();
    const QEerrno err = build();
    if (err != QE_OK)
        return err;
    // build does not set the listener, so each new body needs it set here to report its steps to
    // this component.
    sync.body->listener = this;
    // Without a world object the body stays where it was built.
    QeWorldObjectComponent* object = qePhysicsWorldObject(*this);
    // build leaves the body at the identity matrix; this call moves it to the object and refreshes
    // the scale.
    if (object != nullptr)
        onTransformChanged(object->worldMatrix);
    return QE_OK;
}

void QeSimplePhysicsComponent::onStepped(QePhysicsBody* body)
{
    sync.checkNeeded = 1;
    QeMatrix4 m;
    body->getWorldMatrix(&m);
    // With row vectors, S on the left stretches the axes and leaves the position alone: an x scale
    // of 2 turns the first row (0, 1, 0) into (0, 2, 0).
    qeMatrixMultiply(&m, scale, m);
    writeObjectMatrix(m);
}

void QeSimplePhysicsComponent::onTransformChanged(const float* worldMatrix)
{
    QeMatrix4 m;
    std::memcpy(&m, worldMatrix, sizeof(m));
    float* diagonal[3] = {&scale.row[0].x, &scale.row[1].y, &scale.row[2].z};
    for (int axis = 0; axis < 3; ++axis) {
        // Each row is one axis of the object, so its length is the scale along it: (0, 3, 4) gives
        // 5.
        const float length = qeVec3Length(m.row[axis]);
        // A flattened or broken axis must not put a NaN into the body.
        *diagonal[axis] = std::isfinite(length) && length > 0.0f ? length : 1.0f;
    }
    // Must come before the multiplication below, which overwrites m: sync is given the object's
    // matrix with its scale.
    sync.noteTransform(m);
    QeMatrix4 inverse;
    if (sync.body == nullptr || !qeMatrixInverse(&inverse, scale))
        return;
    // Divides the lengths out again: with a scale of 5 the row (0, 3, 4) becomes (0, 0.6, 0.8),
    // and the position is unchanged.
    qeMatrixMultiply(&m, inverse, m);
    // The fallback to 1 covers only the scale; a NaN in the position or in an axis is still in m
    // and is stopped here.
    if (qePhysicsMatrixIsFinite(m))
        qePhysicsTeleportBody(*sync.body, m);
}

} // namespace qevo
