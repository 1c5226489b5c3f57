// The hierarchical visibility job: per view and node pool, the model plugin's trees are walked
// from their roots. A node draws its own LOD mesh between its near and far distance, hands over
// to its children nearer than near and draws nothing beyond far; a LOD mesh picks the first
// level whose range holds the eye distance. Where a node or mesh crossed a boundary since the
// previous frame's eye, the job asks for a cross-fade (a create request) and, while a fade's
// blend record exists, draws both sides weighted by it. The trees and blend records are
// read-only to the jobs; they append items, their commands and fade requests atomically.
#pragma once
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnFrame.h"

#include <cstdint>

namespace qevo {

class QeRnModelBlendState;
class QeRnVisibleList;
struct QeJob;
struct QeRnBlendRecord;
struct QeRnBlendSlot;
struct QeRnDrawRecord;
struct QeRnModelLevelData;
struct QeRnModelNode;
struct QeRnVisibleItem;

struct QeRnHierarchicalRequest {
    QeRnVisibilityRequest view;
    QeVector4 planes[6];          // the view's frustum, normals out (plane value negative inside)
    QeVector4 previousEye;        // of the view's point-of-interest index, last frame
    const QeRnBlendSlot* slots;   // null: nothing fades (no blend state or an index above 15)
    const QeRnBlendRecord* records; // the index's records
    QeRnModelBlendState* blend;   // where fade requests go
    uint32_t defaultStageId;      // stage of full-weight draws
    uint32_t blendStageId;        // stage of weighted draws
};

struct QeRnHierarchicalJobData {
    const QeRnHierarchicalRequest* request;
    const QeRnSceneVisDesc* descs; // the view's scenes, in view order
    QeRnVisibleList* const* lists; // one per scene; null entries take nothing
    uint32_t sceneCount;
    const QeRnModelNode* roots;    // a node pool's root list
};

// One walk of a node pool's trees for a view: the job's data and the builder its items use.
struct QeRnHierarchicalWalk {
    const QeRnHierarchicalJobData& data;
    const QeRnHierarchicalRequest& request;
    QeRnCommandBuilder builder;
};

// Runs one share on the calling thread.
void qeRnHierarchicalVisRun(const QeRnHierarchicalJobData& data);
// Job function; user value: the address of a QeRnHierarchicalJobData.
void qeRnHierarchicalVisJob(const QeJob* job, void* workspace);

// A node inside the frustum draws by its state: its own mesh between near and far, its children
// within near, nothing beyond far. A live fade weights both sides by its record and asks for a
// new target when the state moved on; a crossing without one asks for a fade and draws the
// previous eye's side this frame.
void qeRnVisitNode(QeRnHierarchicalWalk& walk, const QeRnModelNode& node);
// The level whose range holds `distance` at `weight` (nothing at 0 or below); with a live fade
// its from level at weight x clamp(2 - w) and its to level at weight x clamp(w).
void qeRnDrawLodMesh(QeRnHierarchicalWalk& walk, const QeRnModelLevelData* mesh, float weight, float distance,
                     float previousDistance);
// One item per mesh of every entry of the level inside the frustum, for every scene of the view
// that draws the mesh's passes.
void qeRnDrawLodLevel(QeRnHierarchicalWalk& walk, const QeRnModelLevelData& mesh, uint32_t level, float weight);

// One item's commands for a draw record drawn with `weight`: 47 {instance block, size}, the
// weight in all four lanes of "g_lodBlendFactor" (54) when the record has that register, 51 with
// the bones for a constant palette, 11 {4}, the bindings of the default stage at weight 1 and of
// the blend stage otherwise (with or without the register), 40.
void qeRnWriteHierarchicalItem(QeRnVisibleItem* item, const QeRnDrawRecord& record, const QeRnSceneVisDesc& desc,
                               float weight, uint32_t defaultStageId, uint32_t blendStageId,
                               QeRnCommandBuilder& builder);

} // namespace qevo
