// The attachment component and its factory.
#include "engine/systems/attachments/QeAttachmentComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"
#include "engine/systems/attachments/QeAttachmentPointRegistry.h"

#include <new>

namespace qevo {

// Ties an object to one point set in the shared registry. The component keeps just the registry
// and a set index: initialise takes a use of a set, the destructor gives it back, and lookups and
// additions in between resolve the index afresh through currentSet. Points come from the set's own
// pool, because that is where the set frees them. The factory hands its registry to the components
// it creates, so that field has to be filled before create is called.
const QeObjectTypeInfo QeAttachmentComponent::typeInfo("Attachment", "QeAttachmentComponent", &QeGameComponent::typeInfo);

QeAttachmentComponent::QeAttachmentComponent(QeAttachmentPointRegistry* registry_)
    : registry(registry_), setIndex(-1)
{
}

QeAttachmentComponent::~QeAttachmentComponent()
{
    // Index -1 addresses no set, so release does nothing for a component that was never
    // initialised.
    if (registry != nullptr)
        registry->release(setIndex);
}

const QeObjectTypeInfo* QeAttachmentComponent::getTypeInfo() const { return &typeInfo; }

QEerrno QeAttachmentComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // On a first call the index is -1, so acquire gives an unused or new set. When acquire returns
    // -1 this still reports QE_OK; the add methods then answer QE_EFAULT.
    if (registry != nullptr)
        setIndex = registry->acquire(setIndex);
    return QE_OK;
}

QeAttachmentPoint* QeAttachmentComponent::findPoint(const char* name) const
{
    QeAttachmentPointSet* set = currentSet();
    return set != nullptr ? set->find(name) : nullptr;
}

QeAttachmentPointSet* QeAttachmentComponent::currentSet() const
{
    return registry != nullptr ? registry->getSet(setIndex) : nullptr;
}

// Takes ownership of `point` (null when its allocation failed): on failure it is destroyed.
QEerrno QeAttachmentComponent::addPoint(QeAttachmentPointSet& set, QeAttachmentPoint* point)
{
    if (point == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The set owns the point only once it is in the array, so a failed append has to free it here,
    // to the pool it came from.
    if (set.points.pushBack(point) != QE_OK) {
        qeDeleteFromPool(&set.pool, point);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

QEerrno QeAttachmentComponent::addOffsetPoint(const char* name, const QeMatrix4& matrix)
{
    QeAttachmentPointSet* set = currentSet();
    // The allocation is nested in the call, which is why addPoint checks for null. Without a set
    // nothing is allocated.
    return set != nullptr ? addPoint(*set, qeNewFromPool<QeAttachmentOffsetPoint>(&set->pool, name, matrix))
                          : qeSetErrno(QE_EFAULT);
}

QEerrno QeAttachmentComponent::addBonePoint(const char* name, QeIAttachmentBoneSource* rig, const char* boneName)
{
    QeAttachmentPointSet* set = currentSet();
    return set != nullptr ? addPoint(*set, qeNewFromPool<QeAttachmentBonePoint>(&set->pool, name, rig, boneName))
                          : qeSetErrno(QE_EFAULT);
}

QEerrno QeAttachmentComponent::addNodePoint(const char* name, QeHierarchicalModelComponent* model, const char* nodeName)
{
    QeAttachmentPointSet* set = currentSet();
    return set != nullptr ? addPoint(*set, qeNewFromPool<QeAttachmentNodePoint>(&set->pool, name, model, nodeName))
                          : qeSetErrno(QE_EFAULT);
}

QeAttachmentComponentFactory::QeAttachmentComponentFactory() : QeComponentFactory("Attachment"), registry(nullptr) {}

QeGameComponent* QeAttachmentComponentFactory::create()
{
    void* block = allocateBlock(sizeof(QeAttachmentComponent), alignof(QeAttachmentComponent));
    return block != nullptr ? new (block) QeAttachmentComponent(registry) : nullptr;
}

QEerrno QeAttachmentComponentFactory::destroy(QeGameComponent* component)
{
    QeAttachmentComponent* object = static_cast<QeAttachmentComponent*>(component);
    // The object was built by placement new, so its destructor is run by hand, and before the
    // block is freed because it still reads registry and setIndex.
    object->~QeAttachmentComponent();
    return freeBlock(object);
}

} // namespace qevo
