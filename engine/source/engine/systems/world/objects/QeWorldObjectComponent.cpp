// World-object component, its factory and the attachment-chain walk.
#include "engine/systems/world/objects/QeWorldObjectComponent.h"

#include "engine/systems/debug/QeLiveEditLink.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeITransformListener.h"

#include <cstring>
#include <new>

namespace qevo {

// Holds a placed object's matrix and passes it on to the listeners among its direct children.
// Activation, setWorldMatrix and a live edit all end in tellListeners, while initialise and
// serialiseState only store the matrix, so the children learn of it at activation. The factory
// copies its attachment-system pointer into each object at creation, and the two WorldObject
// functions climb different chains: component parents within one object, attachment records
// between objects.
const QeObjectTypeInfo QeITransformListener::typeInfo("ITransListener", "QeITransformListener");
const QeObjectTypeInfo QeWorldObjectComponent::typeInfo("WorldObject", "QeWorldObjectComponent",
                                                        &QeGameComponentHierarchy::typeInfo);
QeWorldObjectComponentFactory g_worldObjectComponentFactory;

static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

QeITransformListener::~QeITransformListener() {}

QeWorldObjectComponent::QeWorldObjectComponent(QeAttachmentSystem* attachmentSystem_)
    : attachmentIndex(-1), attachmentSystem(attachmentSystem_)
{
    memcpy(worldMatrix, kIdentity, sizeof(worldMatrix));
}

QeWorldObjectComponent::~QeWorldObjectComponent() {}

const QeObjectTypeInfo* QeWorldObjectComponent::getTypeInfo() const { return &typeInfo; }

QEerrno QeWorldObjectComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponentHierarchy::initialise(context, resolver);
    if (err != 0)
        return err;
    // Optional: without it the matrix stays the identity. A value of another type is refused
    // by the getter and also leaves the identity.
    context.scopeChain.getMatrix("transform", worldMatrix);
    return QE_OK;
}

QEerrno QeWorldObjectComponent::release(QeComponentFactoryList& factories)
{
    // Comes before the hierarchy's release so that the attachment system no longer refers to an
    // object that is being taken apart.
    if (attachmentSystem != nullptr)
        attachmentSystem->removeObject(this);
    return QeGameComponentHierarchy::release(factories);
}

QEerrno QeWorldObjectComponent::onActivate()
{
    QEerrno err = QeGameComponentHierarchy::onActivate();
    if (err != 0)
        return err;
    // The hierarchy's activation has succeeded by now, and null leaves no listener out, so each
    // one starts from the matrix set by initialise or by a state read.
    tellListeners(worldMatrix, nullptr);
    return QE_OK;
}

QEerrno QeWorldObjectComponent::serialiseState(QeLengthValueSerialiser& visitor)
{
    QEerrno err = QeGameComponentHierarchy::serialiseState(visitor);
    if (err != 0)
        return err;
    QeValuePointer matrix(qeValueTypeMatrix4(), static_cast<void*>(worldMatrix));
    return visitor.typedValue(matrix);
}

QEerrno QeWorldObjectComponent::writeState(QeLengthValueSerialiser& visitor)
{
    QEerrno err = QeGameComponentHierarchy::writeState(visitor);
    if (err != 0)
        return err;
    // The value goes out without a name, so its place after the children must match
    // serialiseState, or a reader would take the wrong bytes.
    QeValuePointer matrix(qeValueTypeMatrix4(), static_cast<void*>(worldMatrix));
    return visitor.typedValue(matrix);
}

QEerrno QeWorldObjectComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument)
{
    QeGameComponentHierarchy::exposeToLiveEdit(link, path, argument);
    QEerrno err = link.registerChangeCallback(path, "transform", &onTransformEdited, this, "update-thread");
    if (err != 0)
        return err;
    // Hands over the address of the live matrix: an edit lands in worldMatrix first and the
    // callback then spreads it.
    return link.registerProperty(path, "transform", worldMatrix, sizeof(worldMatrix), "update-thread");
}

void QeWorldObjectComponent::onTransformEdited(void* self)
{
    QeWorldObjectComponent* object = static_cast<QeWorldObjectComponent*>(self);
    object->setWorldMatrix(object->worldMatrix, nullptr);
}

void QeWorldObjectComponent::setWorldMatrix(const float* matrix, const QeITransformListener* skip)
{
    // onTransformEdited passes worldMatrix itself, and memcpy must not be given overlapping
    // ranges.
    if (matrix != worldMatrix)
        memcpy(worldMatrix, matrix, sizeof(worldMatrix));
    tellListeners(matrix, skip);
}

void QeWorldObjectComponent::tellListeners(const float* matrix, const QeITransformListener* skip)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (children[i] == nullptr)
            continue;
        QeITransformListener* listener =
            static_cast<QeITransformListener*>(children[i]->queryInterface(&QeITransformListener::typeInfo));
        // A listener that moves the object can pass itself as skip and is not called back with its
        // own change.
        if (listener != nullptr && listener != skip)
            listener->onTransformChanged(matrix);
    }
}

QeWorldObjectComponentFactory::QeWorldObjectComponentFactory()
    : QeComponentFactory("WorldObject"), attachmentSystem(nullptr)
{
}

QeGameComponent* QeWorldObjectComponentFactory::create()
{
    void* block = allocateBlock(sizeof(QeWorldObjectComponent), alignof(QeWorldObjectComponent));
    return block != nullptr ? new (block) QeWorldObjectComponent(attachmentSystem) : nullptr;
}

QEerrno QeWorldObjectComponentFactory::destroy(QeGameComponent* component)
{
    QeWorldObjectComponent* object = static_cast<QeWorldObjectComponent*>(component);
    // Children first, then the destructor, then the memory: the object was built in a raw block by
    // placement new, so freeing the block alone would not destroy it.
    releaseChildren(object);
    object->~QeWorldObjectComponent();
    return freeBlock(object);
}

QEerrno QeComponentFactoryList::registerWorldObjectFactory(QeIAllocPool& pool, QeAttachmentSystem* attachmentSystem)
{
    // Set before the factory is added, since create copies the pointer once; objects already made
    // keep the one they had.
    g_worldObjectComponentFactory.attachmentSystem = attachmentSystem;
    return add(g_worldObjectComponentFactory, pool);
}

QeWorldObjectComponent* WorldObject::ownerOf(QeGameComponent& component)
{
    QeGameComponent* at = &component;
    while (at->parent != nullptr)
        at = at->parent;
    // A component without a parent gives null even if it is a world object itself.
    return at != &component ? qeSafeCast<QeWorldObjectComponent>(at) : nullptr;
}

QeWorldObjectComponent* WorldObject::findRootOwner(QeWorldObjectComponent* object)
{
    if (object == nullptr || object->attachmentSystem == nullptr)
        return object;
    const QeAttachmentRecord* record = object->attachmentSystem->recordAt(object->attachmentIndex);
    if (record == nullptr || record->child != object)
        return object;
    // Parents sit on lower levels, so the walk ends; the bound keeps a damaged array from looping.
    for (uint32_t steps = object->attachmentSystem->getRecordCount(); steps > 0; --steps) {
        // With a hat on a rider on a horse, record goes from the hat's to the rider's to the
        // horse's, which has no parent, and the horse is returned.
        const QeAttachmentRecord* parent = record->parentRecord();
        if (parent == nullptr || parent->child == nullptr)
            break;
        record = parent;
    }
    return record->child;
}

} // namespace qevo
