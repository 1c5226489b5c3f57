// The "Attachment" component: gives its object a set of attachment points, held in the
// attachment system's point registry (and shared with whoever acquires the same set). Update thread.
#pragma once
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {

class QeAttachmentPoint;
class QeAttachmentPointRegistry;
class QeAttachmentPointSet;
class QeHierarchicalModelComponent;
class QeIAttachmentBoneSource;
struct QeMatrix4;

class QeAttachmentComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "Attachment", parent "GameComp"

    explicit QeAttachmentComponent(QeAttachmentPointRegistry* registry);
    ~QeAttachmentComponent() override; // releases its set
    const QeObjectTypeInfo* getTypeInfo() const override;
    // The base's initialise, then the set is acquired from the registry.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;

    // The point of that name (cut to 15 characters) in the component's set; null when absent.
    QeAttachmentPoint* findPoint(const char* name) const;
    // Each creates the point and appends it to the set: 14 when the set index addresses no set,
    // 12 when out of memory. A bone point looks its bone up in `rig`, a node point its node in `model`.
    QEerrno addOffsetPoint(const char* name, const QeMatrix4& matrix);
    QEerrno addBonePoint(const char* name, QeIAttachmentBoneSource* rig, const char* boneName);
    QEerrno addNodePoint(const char* name, QeHierarchicalModelComponent* model, const char* nodeName);

    QeAttachmentPointRegistry* registry; // given by the factory; outlives the component
    int32_t setIndex;                    // -1 until initialise

private:
    QeAttachmentPointSet* currentSet() const; // null when the set index addresses no set
    QEerrno addPoint(QeAttachmentPointSet& set, QeAttachmentPoint* point);
};

// The factory of "Attachment" components; the attachment module hands it the registry.
class QeAttachmentComponentFactory : public QeComponentFactory {
public:
    QeAttachmentComponentFactory();
    QeGameComponent* create() override;
    QEerrno destroy(QeGameComponent* component) override;

    QeAttachmentPointRegistry* registry;
};

} // namespace qevo
