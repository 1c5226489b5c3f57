// The bundle-control component: group name -> the bundles held for it through the set.
#include "engine/systems/services/QeBundleControlComponent.h"

#include "architecture/low_level/assets/QeBundleSet.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "engine/systems/script/QeScriptComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"

namespace qevo {

// Holds bundles on behalf of one game object and gives them back when the component is released or
// destroyed. Loads go through a bundle list made for the group "global" on first use, and unloads
// look up that same list. The factory supplies the bundle set that new lists are built on. On
// initialise the component publishes itself to the object's script, if that has a namespace.
static const char* const kGlobalGroup = "global";

// The values are plain pointers, so dropping an entry does not free its list: the list has to be
// deleted first, as releaseGroups does.
struct QeBundleControlGroups : QeHashMap<QeFixedString<256>, QeBundleList*> {
    explicit QeBundleControlGroups(QeIAllocPool& pool) : QeHashMap(pool, 8, 0xFFFF, 4.0f, false) {}
};

const QeObjectTypeInfo QeBundleControlComponent::typeInfo("BundleControl", "QeBundleControlComponent",
                                                          &QeGameComponent::typeInfo);

const QeObjectTypeInfo* QeBundleControlComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeBundleControlComponent::QeBundleControlComponent(QeIAllocPool& owner, QeBundleSet& bundles)
    : pool(&owner), set(&bundles), groups(nullptr)
{
}

QeBundleControlComponent::~QeBundleControlComponent()
{
    releaseGroups();
    qeDeleteFromPoolAndNull(pool, groups);
}

// Runs from release and again from the destructor, where the second run finds nothing left to do.
// The emptied map is kept, and a later load would fill it again.
void QeBundleControlComponent::releaseGroups()
{
    if (groups == nullptr)
        return;
    for (QeBundleControlGroups::Node* n = groups->first(); n != groups->end(); n = QeBundleControlGroups::next(n)) {
        n->value.value->releaseAll();
        qeDeleteFromPool(pool, n->value.value);
    }
    groups->clear();
}

QEerrno QeBundleControlComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK || parent == nullptr)
        return err;
    QeGameComponent* script = parent->findComponent(&QeScriptComponent::typeInfo);
    // No script, or one without a namespace, is not an error: the component still works, only
    // unpublished.
    if (script == nullptr || !static_cast<QeScriptComponent*>(script)->hasNamespace())
        return QE_OK;
    return static_cast<QeScriptComponent*>(script)->publish(this, typeInfo.getShortName());
}

QEerrno QeBundleControlComponent::release(QeComponentFactoryList& factories)
{
    // Must come before the base call, which hands the component to its factory; no member may be
    // touched after that.
    releaseGroups();
    return QeGameComponent::release(factories);
}

QEerrno QeBundleControlComponent::loadBundle(const char* path)
{
    if (groups == nullptr && (groups = qeNewFromPool<QeBundleControlGroups>(pool, *pool)) == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const QeFixedString<256> key(kGlobalGroup);
    QeBundleList** found = groups->findValue(key);
    QeBundleList* group = found != nullptr ? *found : nullptr;
    if (group == nullptr) {
        group = qeNewFromPool<QeBundleList>(pool, *pool, *set);
        // When insert fails no map entry refers to the new list, so it is deleted here or it would
        // leak. If only the add below fails, the empty list stays for the next load.
        if (group == nullptr || groups->insert(key, group) != QE_OK) {
            qeDeleteFromPool(pool, group);
            return qeSetErrno(QE_ENOMEM);
        }
    }
    return group->add(path);
}

QEerrno QeBundleControlComponent::unloadBundle(const char* path)
{
    QeBundleList** group = groups != nullptr ? groups->findValue(QeFixedString<256>(kGlobalGroup)) : nullptr;
    if (group == nullptr)
        return qeSetErrno(QE_ENOENT);
    return (*group)->remove(path);
}

uint32_t QeBundleControlComponent::getHeldCount() const
{
    uint32_t total = 0;
    if (groups == nullptr)
        return 0;
    for (QeBundleControlGroups::Node* n = groups->first(); n != groups->end(); n = QeBundleControlGroups::next(n))
        total += n->value.value->size();
    return total;
}

QeGameComponent* QeBundleControlFactory::create()
{
    void* block = allocateBlock(sizeof(QeBundleControlComponent), alignof(QeBundleControlComponent));
    return block != nullptr ? new (block) QeBundleControlComponent(*pool, *set) : nullptr;
}

QEerrno QeBundleControlFactory::destroy(QeGameComponent* component)
{
    QeBundleControlComponent* object = static_cast<QeBundleControlComponent*>(component);
    // Pairs with the placement new in create. The destructor gives back bundles still held, so it
    // has to run before the memory is returned.
    object->~QeBundleControlComponent();
    return freeBlock(object);
}

} // namespace qevo
