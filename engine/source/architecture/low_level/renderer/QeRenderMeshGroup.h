// The mesh-group and model render interfaces. A mesh group's render-side object draws one mesh
// group with its own instance constants (QeRnMeshGroupPlugin.h); a model's is a node of a model
// tree whose levels of detail hold mesh-group objects (QeRnModelPlugin.h).
#pragma once
#include "architecture/low_level/renderer/QeRenderInterface.h"

#include <cstdint>

namespace qevo {

class QeRnMeshGroupResource;
class QeRnSkeletonObject;
struct QeRnModelLevelDesc;

class QeRenderMeshGroup : public QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "RIMeshGroup", parent "RnInterface"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // `secondPool` picks the plugin's second slot pool; `skeleton` may be null.
    QeRenderMeshGroup(QeRnMeshGroupResource* group, bool secondPool, uint8_t slotByte, QeRnSkeletonObject* skeleton);
};

class QeRenderModel : public QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "RIModel", parent "RnInterface"
    const QeObjectTypeInfo* getTypeInfo() const override;
    // `levels` must stay valid until the create record has run (the renderer reads it then).
    QeRenderModel(uint32_t levelCount, const QeRnModelLevelDesc* levels, bool detached, uint32_t poolCapacity);
};

} // namespace qevo
