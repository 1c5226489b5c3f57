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

// Where an item sorts among a scene's items. A scene draws its opaque surfaces in layer 0 near
// to far; anything that neither writes depth nor hides what is behind it must come after them,
// or the surfaces drawn later paint over it.
struct SceneSortPlace {
    bool reverse; // blended: after every other item, far to near
    uint8_t layer;
    uint16_t group;
};

// Ground marks (skid strips, blob shadows): after the opaque surfaces, before the blended items.
constexpr SceneSortPlace kSortSkidStrips = {false, 1, 43};
constexpr SceneSortPlace kSortBlobShadows = {false, 1, 44};
// Blended effects: after everything else, far to near.
constexpr SceneSortPlace kSortBlended = {true, 0, 0};

// The sink of one scene: its draw-call buffer and visible list.
class SceneItemSink : public SceneRecordSink {
public:
    SceneItemSink(const qevo::QeRnSceneVisDesc& scene, qevo::QeRnVisibleList& list, const SceneSortPlace& place)
        : scene(scene), list(list), place(place)
    {
    }
    bool take(const uint8_t* bytes, uint32_t used, float depth) override;
    void setPlace(const SceneSortPlace& newPlace) { place = newPlace; }

private:
    const qevo::QeRnSceneVisDesc& scene;
    qevo::QeRnVisibleList& list;
    SceneSortPlace place;
};

// The records of every block whose box meets the view's frustum, for every scene of the request
// whose passes meet the material's, drawn with the pass of stage `stageId`. The items listed.
uint32_t ribbonAddSceneItems(const qevo::QeRnSceneJobRequest& request, uint32_t stageId, const RibbonDrawBlock* blocks,
                             uint32_t count);

} // namespace game
