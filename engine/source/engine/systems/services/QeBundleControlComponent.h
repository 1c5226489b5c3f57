// The bundle-control component ("BundleControl"): lets an object's script hold bundles for as
// long as the object lives. Bundles are held through the world's manual bundle set in named
// groups (only "global" is used); releasing the component releases exactly what it still holds.
// Update thread.
#pragma once
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {

class QeBundleSet;
struct QeBundleControlGroups;

class QeBundleControlComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "BundleControl", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // `set` (the manual set) must outlive the component; the groups come from `pool`.
    QeBundleControlComponent(QeIAllocPool& pool, QeBundleSet& set);
    ~QeBundleControlComponent() override; // releases what is still held

    // The base initialise; then, when the object has a "Script" component with a namespace, the
    // component joins its table "component" as "BundleControl", so the script can call it.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // Releases every held bundle and empties the groups, then hands itself to its factory.
    QEerrno release(QeComponentFactoryList& factories) override;

    // Holds the bundle in the group "global" (made on first use; 12 when it cannot be). 37 when
    // the group holds the path already (no second reference); otherwise the set's code.
    QEerrno loadBundle(const char* path);
    // 2 when the group "global" does not exist yet or does not hold the path; else the set's code.
    QEerrno unloadBundle(const char* path);
    uint32_t getHeldCount() const; // over every group

private:
    void releaseGroups();

    QeIAllocPool* pool;
    QeBundleSet* set;
    QeBundleControlGroups* groups; // null until the first load
};

// The factory the world control module registers; it hands every component the manual set.
class QeBundleControlFactory : public QeComponentFactory {
public:
    explicit QeBundleControlFactory(QeBundleSet& manualSet) : QeComponentFactory("BundleControl"), set(&manualSet) {}
    QeGameComponent* create() override;
    QEerrno destroy(QeGameComponent* component) override;
    void setManualSet(QeBundleSet& manualSet) { set = &manualSet; } // components made from now on

private:
    QeBundleSet* set;
};

} // namespace qevo
