// The mesh-group and model render interfaces. A mesh group's render-side object draws one mesh
// group with its own instance constants (QeRnMeshGroupPlugin.h); a model's is a node of a model
// tree whose levels of detail hold mesh-group objects (QeRnModelPlugin.h).
#pragma once
#include "renderer/scene/interfaces/QeRenderInterface.h"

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
    // The level entries are copied into the create record, so `levels` may go at once.
    QeRenderModel(uint32_t levelCount, const QeRnModelLevelDesc* levels, bool detached, uint32_t poolCapacity);
    // 3: the entries of `level` become the mesh-group objects of `pieces` (null: no entry).
    void postRowValues(uint32_t level, uint32_t count, QeIRnInterface* const* pieces);
    // 4, no payload: the pieces have moved, the bounds are recomputed.
    void postBound();
    // 5 and 6: `child` (a model made detached) hangs under this model's tree, or leaves it. The
    // payload is the child's proxy, the render side's handle of it.
    void postAttach(const QeRenderModel& child);
    void postDetach(const QeRenderModel& child);
};

} // namespace qevo
