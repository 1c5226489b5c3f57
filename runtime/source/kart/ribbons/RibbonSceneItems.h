// Draw records as visible items of a view's scenes: each record is committed to the scene's
// draw-call buffer with one atomic add and listed with its sort key; a full buffer or list drops
// the item. Called from the render thread's scene-job step; safe beside other visibility jobs.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeRnVisibleList;
struct QeRnSceneJobRequest;
struct QeRnSceneVisDesc;
} // namespace qevo

namespace game {

struct RibbonDrawBlock;

// Takes one record (bytes, used) seen at `depth` from the camera; false when it was dropped.
class SceneRecordSink {
public:
    virtual ~SceneRecordSink() = default;
    virtual bool take(const uint8_t* bytes, uint32_t used, float depth) = 0;
};

// The sink of one scene: its draw-call buffer and visible list.
class SceneItemSink : public SceneRecordSink {
public:
    SceneItemSink(const qevo::QeRnSceneVisDesc& scene, qevo::QeRnVisibleList& list) : scene(scene), list(list) {}
    bool take(const uint8_t* bytes, uint32_t used, float depth) override;

private:
    const qevo::QeRnSceneVisDesc& scene;
    qevo::QeRnVisibleList& list;
};

// The records of every block whose box meets the view's frustum, for every scene of the request
// whose passes meet the material's, drawn with the pass of stage `stageId`. The items listed.
uint32_t ribbonAddSceneItems(const qevo::QeRnSceneJobRequest& request, uint32_t stageId, const RibbonDrawBlock* blocks,
                             uint32_t count);

} // namespace game
