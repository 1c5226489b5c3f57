// Light-volume items: the light jobs hand batches of culled lights to qeRnEmitLightItems, which
// sorts each part of a light's volume model into the view's scenes that draw the light pass,
// each item carrying the constant packet of its own light.
// Items go to a scene's list in runs of 16 with one reservation each, so a list that is nearly
// full takes a whole run or none of it. Any thread; lights and their records are read-only.
#pragma once
#include <cstdint>

namespace qevo {

class QeGfxConstantBlock;
class QeRnVisibleList;
struct QeRnDrawRecord;
struct QeRnLightData;
struct QeRnSceneVisDesc;
struct QeRnVisibilityRequest;

// What the light jobs keep of a light for culling it and drawing its volume.
struct QeRnLightCullRecord {
    float sphere[4];          // world-space bounding sphere of the volume
    uint32_t descriptionWord0; // the low byte is the layer of the light's items
    uint32_t partCount;
    const QeRnDrawRecord* drawRecords; // partCount of them, one per part of the volume model; null: none
};

struct QeRnLightBatchEntry {
    const QeRnLightData* light;      // null: the item carries no light packet
    const QeRnLightCullRecord* cull;
    uint8_t kind;                    // light kind
    float viewDepth;
};

constexpr uint32_t QE_RN_LIGHT_ITEM_RUN = 16;

// The view the items go to.
struct QeRnLightItemView {
    const QeRnVisibilityRequest* request;
    const QeRnSceneVisDesc* descs;  // the view's scenes, in view order
    QeRnVisibleList* const* lists;  // one per scene; null entries take nothing
    uint32_t sceneCount;
    uint32_t passBit;               // the light pass: scenes without it take no item
    uint32_t stageId;               // the stage the volumes draw in
    const QeGfxConstantBlock* volumeBlock; // takes each light's packet; null: no packet
};

// For each scene with the pass bit, each light of the batch with draw records and each of its
// parts: one item keyed by the scene's sort kind, the part's group and reverse bit, the depth of
// the sphere's centre in front of the camera and the light's layer, with the part's draw-record
// commands: its instance constants, the light's 112-byte packet into `volumeBlock` and the
// material bindings of every pass of the part in the view's stage (a volume's stencil and light
// passes are drawn one after the other in the one light scene). Returns the items stored
// (dropped runs and scenes without a list not counted).
uint32_t qeRnEmitLightItems(const QeRnLightBatchEntry* batch, uint32_t count, const QeRnLightItemView& view);

} // namespace qevo
