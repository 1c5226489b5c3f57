// Inner node of a component tree: owns a fixed array of children, made once when the tree is
// built. Operations run over the children in child order (release: last to first) and stop at the
// first failure; subclasses add their own work after the children.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"

namespace qevo {

class QeIAllocPool;

class QeGameComponentHierarchy : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "GameCompHier", parent "GameComp"

    QeGameComponentHierarchy();
    ~QeGameComponentHierarchy() override;

    const QeObjectTypeInfo* getTypeInfo() const override;
    // Children first (leaves first over the tree), then the component's own scope is entered.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // Children last to first, then the hierarchy itself through its factory. On a child's failure
    // the rest of the tree stays.
    QEerrno release(QeComponentFactoryList& factories) override;
    QEerrno onActivate() override;
    QEerrno onDeactivate() override;
    QEerrno serialiseState(QeLengthValueSerialiser& visitor) override;
    QEerrno writeState(QeLengthValueSerialiser& visitor) override;
    // Each child under the path made from `path` and the child's type record; then `path`
    // becomes this hierarchy's own path. Children's results are ignored.
    QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument) override;

    // The first direct child whose type is `type` or derives from it; null when none.
    QeGameComponent* findComponent(const QeObjectTypeInfo* type) const;

    // Makes the children array of exactly `n` empty slots from `pool` (alignment of a pointer);
    // 12 when the pool is exhausted. Only on a hierarchy without children.
    QEerrno allocateChildren(QeIAllocPool& pool, uint32_t n);
    // Returns the children array to `pool` (the children themselves are not touched).
    void freeChildren(QeIAllocPool& pool);

    const uint8_t* objectId;    // 16-byte id of the world-object record holding the object; root only
    QeGameComponent** children; // owned; exactly `count` slots
    uint32_t count;
};

} // namespace qevo
