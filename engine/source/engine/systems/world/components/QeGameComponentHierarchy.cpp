// Component hierarchy: the tree walks shared by every inner node.
#include "engine/systems/world/components/QeGameComponentHierarchy.h"

#include "engine/systems/debug/QeLiveEditLink.h"
#include "base/core/QeAssert.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"

namespace qevo {

// Runs each component operation over a node's children and then, where needed, on the node itself,
// so one call on the root reaches the whole tree by recursion. The children array is made once by
// allocateChildren with empty slots that are filled from outside. It goes back to the pool through
// freeChildren, which the factory calls while destroying the node. The walks that initialise,
// activate or serialise expect every slot to be filled; release and findComponent accept empty
// ones.
const QeObjectTypeInfo QeGameComponentHierarchy::typeInfo("GameCompHier", "QeGameComponentHierarchy",
                                                          &QeGameComponent::typeInfo);

QeGameComponentHierarchy::QeGameComponentHierarchy() : objectId(nullptr), children(nullptr), count(0) {}

QeGameComponentHierarchy::~QeGameComponentHierarchy() {}

const QeObjectTypeInfo* QeGameComponentHierarchy::getTypeInfo() const { return &typeInfo; }

QEerrno QeGameComponentHierarchy::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    // A failure leaves the earlier children initialised and the node's own scope unentered;
    // nothing is rolled back here.
    for (uint32_t i = 0; i < count; ++i) {
        QEerrno err = children[i]->initialise(context, resolver);
        if (err != 0)
            return qeSetErrno(err);
    }
    return context.enterScope(name);
}

QEerrno QeGameComponentHierarchy::release(QeComponentFactoryList& factories)
{
    // Counts down without wrapping below zero: with count 3 the body sees 2, 1, 0, and with count
    // 0 it never runs.
    for (uint32_t i = count; i-- > 0;) {
        // A slot may be empty when a build stopped half-way.
        if (children[i] == nullptr)
            continue;
        QEerrno err = children[i]->release(factories);
        if (err != 0)
            return qeSetErrno(err);
        // Clearing the slot means that, if a later child fails, calling release again skips those
        // already destroyed.
        children[i] = nullptr;
    }
    // Destroys this node, so no member may be touched afterwards. The array itself is still
    // allocated here; the factory returns it before running the destructor.
    return QeGameComponent::release(factories);
}

QEerrno QeGameComponentHierarchy::onActivate()
{
    for (uint32_t i = 0; i < count; ++i) {
        QEerrno err = children[i]->onActivate();
        if (err != 0)
            return qeSetErrno(err);
    }
    return QE_OK;
}

QEerrno QeGameComponentHierarchy::onDeactivate()
{
    for (uint32_t i = 0; i < count; ++i) {
        QEerrno err = children[i]->onDeactivate();
        if (err != 0)
            return qeSetErrno(err);
    }
    return QE_OK;
}

QEerrno QeGameComponentHierarchy::serialiseState(QeLengthValueSerialiser& visitor)
{
    for (uint32_t i = 0; i < count; ++i) {
        QEerrno err = children[i]->serialiseState(visitor);
        if (err != 0)
            return qeSetErrno(err);
    }
    return QE_OK;
}

QEerrno QeGameComponentHierarchy::writeState(QeLengthValueSerialiser& visitor)
{
    for (uint32_t i = 0; i < count; ++i) {
        QEerrno err = children[i]->writeState(visitor);
        if (err != 0)
            return qeSetErrno(err);
    }
    return QE_OK;
}

QEerrno QeGameComponentHierarchy::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument)
{
    for (uint32_t i = 0; i < count; ++i) {
        // Each child gets its own copy of the path, so what it writes there does not reach its
        // siblings or this node.
        QeLiveEditPath childPath = link.childPath(path, children[i]->getTypeInfo());
        children[i]->exposeToLiveEdit(link, childPath, argument);
    }
    // Changed only after the loop, since the children's paths are built from the incoming one. The
    // caller sees the new value because path is a reference.
    path = link.childPath(path, getTypeInfo());
    return QE_OK;
}

QeGameComponent* QeGameComponentHierarchy::findComponent(const QeObjectTypeInfo* type) const
{
    for (uint32_t i = 0; i < count; ++i) {
        if (children[i] != nullptr && children[i]->getTypeInfo()->isA(type))
            return children[i];
    }
    return nullptr;
}

QEerrno QeGameComponentHierarchy::allocateChildren(QeIAllocPool& pool, uint32_t n)
{
    // A second call would lose the first array, so the node must be fresh or have gone through
    // freeChildren.
    QE_ASSERT(children == nullptr && count == 0);
    if (n == 0)
        return QE_OK;
    // Room for the pointers only, not the components: three children take 24 bytes where a pointer
    // has 8.
    void* block = pool.allocate(n * uint32_t(sizeof(QeGameComponent*)), uint32_t(alignof(QeGameComponent*)));
    if (block == nullptr)
        return qeSetErrno(QE_ENOMEM);
    children = static_cast<QeGameComponent**>(block);
    for (uint32_t i = 0; i < n; ++i)
        children[i] = nullptr;
    // Set last, so a failed allocation leaves the node with a null array and a count of 0.
    count = n;
    return QE_OK;
}

void QeGameComponentHierarchy::freeChildren(QeIAllocPool& pool)
{
    if (children != nullptr)
        pool.deallocate(children);
    // Resetting both fields makes a second call harmless and lets allocateChildren be used again.
    children = nullptr;
    count = 0;
}

} // namespace qevo
