// Template map and object construction. Entries are in pre-order: a component's first child's
// entry follows it, each further child's entry follows the whole subtree of the child before.
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeValueTree.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"

#include <cstring>
#include <new>

namespace qevo {

// Deeper trees are refused so that a template cannot exhaust the stack.
static const uint32_t kMaxTreeDepth = 64;

// `removals` is the generation that instances compare their cached template pointer with. The
// asset system is just stored; buildObject wraps it in a resolver for each build.
QeGameObjectDefinitions::QeGameObjectDefinitions(QeIAllocPool& pool_, QeDSTAssetSystem* assets_)
    : pool(&pool_), assets(assets_), templates(pool_, 8, 0xFFFF, 4.0f, false), removals(0)
{
}

QeGameObjectDefinitions::~QeGameObjectDefinitions() { destroyAllTemplates(); }

// Makes a template that is not yet in the map; insertTemplate adds it. `entries` sets the
// capacity, while entryCount starts at 0 and the entry memory is uninitialised until it is filled.
// A name longer than the field is cut.
QeGameObjectTemplate* QeGameObjectDefinitions::createTemplate(const char* name, uint32_t entries)
{
    void* block = pool->allocate(sizeof(QeGameObjectTemplate), alignof(QeGameObjectTemplate));
    if (block == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QeGameObjectTemplate* t = new (block) QeGameObjectTemplate{};
    qeStringCopy(t->name, name != nullptr ? name : "", sizeof(t->name));
    if (entries > 0) {
        t->entries = static_cast<QeGameObjectTemplateEntry*>(
            pool->allocate(entries * uint32_t(sizeof(QeGameObjectTemplateEntry)), alignof(QeGameObjectTemplateEntry)));
        if (t->entries == nullptr) {
            // Gives the first block back, so a failure leaves nothing allocated.
            pool->deallocate(t);
            qeSetErrno(QE_ENOMEM);
            return nullptr;
        }
        t->entryCapacity = entries;
    }
    return t;
}

// Frees the template but leaves the map alone, so callers have to drop the map's pointer
// themselves.
void QeGameObjectDefinitions::destroyTemplate(QeGameObjectTemplate* t)
{
    if (t == nullptr)
        return;
    if (t->defaults != nullptr)
        t->defaults->destroy();
    pool->deallocate(t->entries);
    pool->deallocate(t);
}

QEerrno QeGameObjectDefinitions::insertTemplate(QeGameObjectTemplate* t)
{
    QeTemplateName key;
    key.init(t->name);
    return templates.insert(key, t);
}

QeGameObjectTemplate* QeGameObjectDefinitions::findTemplate(const char* name)
{
    QeTemplateName key;
    key.init(name);
    QeGameObjectTemplate** found = templates.findValue(key);
    return found != nullptr ? *found : nullptr;
}

QEerrno QeGameObjectDefinitions::removeTemplate(const char* name)
{
    QeTemplateName key;
    key.init(name);
    auto* node = templates.find(key);
    if (node == templates.end())
        return QE_ENOENT;
    // The pointer is taken out first, because the node cannot be used after the erase.
    QeGameObjectTemplate* t = node->value.value;
    templates.erase(node);
    destroyTemplate(t);
    // Makes buildObject distrust each template pointer resolved before this removal.
    ++removals;
    return QE_OK;
}

void QeGameObjectDefinitions::destroyAllTemplates()
{
    // The loop frees the templates and not the nodes, so stepping to the next node stays valid
    // until clear.
    for (auto* n = templates.first(); n != templates.end(); n = templates.next(n))
        destroyTemplate(n->value.value);
    templates.clear();
    // One step is enough however many templates went, since buildObject tests for inequality.
    ++removals;
}

// Builds one component and, by recursion, its subtree. All levels share *entryIndex, which is how
// a child's subtree tells its next sibling where to start. With entries A (2 children), B (1
// child), C and D, A takes index 0, B 1, C 2, and D index 3 as A's slot 1.
QEerrno QeGameObjectDefinitions::createTree(const QeGameObjectTemplate& t, uint32_t* entryIndex,
                                            QeGameComponentHierarchy* parent, uint32_t slot, uint32_t depth,
                                            QeGameComponent** out)
{
    // The entries come from documents: a child count that runs past the entries is a malformed
    // template, not something to read past.
    if (*entryIndex >= t.entryCount || depth > kMaxTreeDepth) {
        qeTrace("QeGameObjectDefinitions: template %s: entries do not form a tree\n", t.name);
        return qeSetErrno(QE_EDOOFUS);
    }
    const QeGameObjectTemplateEntry& entry = t.entries[*entryIndex];
    ++*entryIndex;
    QeGameComponent* component = entry.factory->create();
    if (component == nullptr)
        return qeSetErrno(QE_ENOMEM);
    component->name = entry.name;
    // Linked before anything further can fail, so a half-built tree hangs together from its root
    // and buildObject can release it through *out, which the root alone sets.
    if (parent != nullptr) {
        component->parent = parent;
        parent->children[slot] = component;
    } else {
        *out = component;
    }
    if (entry.childCount == 0)
        return QE_OK;
    // The child count comes from the document, so the type is checked before the cast: an entry
    // that gives children to a component that cannot hold them fails with QE_EPERM.
    if (!component->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo))
        return qeSetErrno(QE_EPERM);
    QeGameComponentHierarchy* hierarchy = static_cast<QeGameComponentHierarchy*>(component);
    QeIAllocPool* childPool = entry.factory->pool != nullptr ? entry.factory->pool : pool;
    // Must come before the loop, as each child stores itself in parent->children[slot].
    QEerrno err = hierarchy->allocateChildren(*childPool, entry.childCount);
    // Stops at the first failing child. The root has depth 0 and depth 64 is still accepted, so a
    // tree can be 65 levels deep.
    for (uint32_t k = 0; err == QE_OK && k < entry.childCount; ++k)
        err = createTree(t, entryIndex, hierarchy, k, depth + 1, out);
    return err;
}

QEerrno QeGameObjectDefinitions::buildObject(QeGameObjectInstance& instance, QeGameComponent** root)
{
    // A cached template is used only while no removal has happened since it was looked up. If it
    // was resolved at count 3 and a removal makes it 4, the pointer may be dangling and the name
    // is looked up again. The null test covers an instance never resolved, whose count may match
    // by chance.
    if (instance.objectTemplate == nullptr || instance.templateGeneration != removals) {
        instance.objectTemplate = findTemplate(instance.templateName);
        instance.templateGeneration = removals;
        if (instance.objectTemplate == nullptr) {
            qeTrace("QeGameObjectDefinitions: no template \"%s\"\n", instance.templateName);
            return qeSetErrno(QE_EDOOFUS);
        }
    }
    QeGameComponent* top = nullptr;
    uint32_t entryIndex = 0;
    QEerrno err = createTree(*instance.objectTemplate, &entryIndex, nullptr, 0, 0, &top);
    if (err == QE_OK) {
        QeGameObjectAssetResolver resolver(assets);
        // The name's text may move when the instance is copied: it is only lent for the build.
        instance.instanceName = instance.name.c_str();
        // Starts once the whole tree exists. The resolver lives on this stack frame, so components
        // must not keep a reference to it.
        err = top->initialise(instance, resolver);
        instance.instanceName = nullptr;
    }
    if (err != QE_OK) {
        // `top` is null when the root itself could not be created; otherwise it may be a partial
        // tree.
        if (top != nullptr)
            factories.releaseComponent(*top);
        // Recorded after the release, so that the clean-up cannot replace the code. *root is left
        // untouched on failure.
        return qeSetErrno(err);
    }
    *root = top;
    return QE_OK;
}

} // namespace qevo
