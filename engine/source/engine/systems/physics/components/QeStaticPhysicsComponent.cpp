// The static physics component.
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"

#include "architecture/low_level/physics/QePhysicsFixedObject.h"
#include "architecture/low_level/physics/QePhysicsGeom.h"
#include "architecture/low_level/physics/QePhysicsWorld.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/world/QeGameObjectBuildContext.h"
#include "engine/systems/world/QeWorldObjectComponent.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeStaticPhysicsComponent::typeInfo("StaticPhysics", "QeStaticPhysicsComponent",
                                                          &QeGameComponent::typeInfo);

namespace {

const uint8_t kPlainGroup = 18;
const uint8_t kTriggerGroup = 19;

const QePhysicsShapeField kReadOrder[] = {
    QE_SHAPE_FIELD_SHAPE, QE_SHAPE_FIELD_COLOUR, QE_SHAPE_FIELD_HAS_LOCAL_XFORM, QE_SHAPE_FIELD_LOCAL_XFORM,
    QE_SHAPE_FIELD_SIZE,  QE_SHAPE_FIELD_RADIUS, QE_SHAPE_FIELD_LENGTH,          QE_SHAPE_FIELD_IS_TRIGGER_ZONE};
const QePhysicsShapeField kEditOrder[] = {
    QE_SHAPE_FIELD_COLOUR, QE_SHAPE_FIELD_SHAPE,           QE_SHAPE_FIELD_SIZE,        QE_SHAPE_FIELD_RADIUS,
    QE_SHAPE_FIELD_LENGTH, QE_SHAPE_FIELD_HAS_LOCAL_XFORM, QE_SHAPE_FIELD_LOCAL_XFORM, QE_SHAPE_FIELD_IS_TRIGGER_ZONE};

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
    return type == &QeITransformListener::typeInfo ? static_cast<QeITransformListener*>(this) : nullptr;
}

QEerrno QeStaticPhysicsComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    if (context.objectId != nullptr)
        std::memcpy(identity, context.objectId, sizeof(identity));
    fields.hasLocalTransform = 1;
    qeMatrixIdentity(&fields.localTransform);
    fields.isTriggerZone = 0;
    QEerrno result = QE_OK;
    for (QePhysicsShapeField field : kReadOrder) {
        if (qePhysicsReadShapeField(context.scopeChain, field, &fields) == QE_ENOATTR)
            result = QeGameObjectBuildContext::reportMissing(QE_ENOATTR, qePhysicsShapeFieldName(field),
                                                             kValueTypes[field]);
    }
    return result != QE_OK ? result : build();
}

QEerrno QeStaticPhysicsComponent::build()
{
    void* owner = qePhysicsOwnerObject(*this);
    bool known = false;
    const uint8_t group = fields.isTriggerZone != 0 ? kTriggerGroup : kPlainGroup;
    geometry = qePhysicsCreateShapeGeometry(*world, fields, group, owner, &known);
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
    return qePhysicsExposeShapeFields(link, path, fields, kEditOrder, sizeof(kEditOrder) / sizeof(kEditOrder[0]),
                                      &onConfigEdited, this);
}

void QeStaticPhysicsComponent::onConfigEdited(void* self)
{
    static_cast<QeStaticPhysicsComponent*>(self)->rebuild();
}

QEerrno QeStaticPhysicsComponent::rebuild()
{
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
    QeMatrix4 m;
    std::memcpy(&m, worldMatrix, sizeof(m));
    if (fixedObject != nullptr && qePhysicsMatrixIsFinite(m))
        qePhysicsMoveFixedObject(*fixedObject, m);
}

} // namespace qevo
