// Ribbon draw records as visible items of a view's scenes.
#include "kart/ribbons/RibbonSceneItems.h"

#include "kart/ribbons/RibbonInstance.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnVisibleList.h"

#include <cmath>

namespace game {

namespace {

// Turns ribbon draw blocks into sorted items of a view's scenes. For each scene with a visible
// list, ribbonAddSceneItems tests every block against the view's frustum, writes its record into a
// stack buffer and hands it to a SceneItemSink. The sink copies the record into the scene's
// draw-call buffer first and lists it second, because the item stores the offset the copy
// received.
constexpr uint32_t kScratchBytes = 4096;

float distance3(const qevo::QeVector4& a, const qevo::QeVector4& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

bool SceneItemSink::take(const uint8_t* bytes, uint32_t used, float depth)
{
    qevo::QeFrameBuffer drawCalls;
    drawCalls.shareFrom(scene.drawCalls);
    // Appends keep to 16 bytes so the inline constants stay aligned in the scene's buffer.
    uint8_t* at = static_cast<uint8_t*>(drawCalls.appendAtomic(bytes, (used + 15u) & ~15u));
    if (at == nullptr)
        return false;
    qevo::QeRnVisibleItem item = {};
    const qevo::QeRnSortKeyDesc key = {scene.sortKind, uint8_t(place.reverse ? 1 : 0), depth, place.group, place.layer, 0};
    qevo::qeMakeRenderSortKey(&item.key, key);
    item.commandOffset = uint32_t(at - drawCalls.base);
    // The item carries the unpadded length: a 20-byte record takes 32 bytes in the buffer but is
    // listed as 20.
    item.commandBytes = used;
    // When the list refuses the item, the bytes already appended stay in the buffer with nothing
    // pointing at them.
    return list.append(item);
}

uint32_t ribbonAddSceneItems(const qevo::QeRnSceneJobRequest& request, uint32_t stageId, const RibbonDrawBlock* blocks,
                             uint32_t count)
{
    if (request.request == nullptr || request.lists == nullptr)
        return 0;
    const qevo::QeRnVisibilityRequest& view = *request.request;
    alignas(16) uint8_t bytes[kScratchBytes];
    qevo::QeFrameBuffer scratch;
    uint32_t listed = 0;
    for (uint32_t s = 0; s < request.descCount; ++s) {
        // The descriptors are offset by descStart but the lists are not: with descStart 4, s = 1
        // pairs descs[5] with lists[1].
        const qevo::QeRnSceneVisDesc& scene = request.descs[request.descStart + s];
        qevo::QeRnVisibleList* list = request.lists[s];
        if (list == nullptr)
            continue;
        SceneItemSink sink(scene, *list, kSortBlended);
        for (uint32_t i = 0; i < count; ++i) {
            const RibbonDrawBlock& block = blocks[i];
            const qevo::QeAabb box = {block.boxMin, block.boxMax};
            if (!qevo::QeFrustum::intersectsAabb(view.frustum.planes, box))
                continue;
            scratch.setRange(bytes, kScratchBytes);
            // Written anew for each scene, because the pass bits that select the material's passes
            // differ between scenes.
            if (!ribbonWriteDrawRecord(block, scene.passBits, stageId, scratch))
                continue;
            const bool onlyTheEnd = scratch.used <= 4;
            if (onlyTheEnd)
                continue; // no pass of the material is drawn in this scene
            const qevo::QeVector4 centre = {(block.boxMin.x + block.boxMax.x) * 0.5f, (block.boxMin.y + block.boxMax.y) * 0.5f,
                                            (block.boxMin.z + block.boxMax.z) * 0.5f, 1.0f};
            // Depth is the straight distance from the eye to the box centre, not the distance
            // along the view direction.
            if (sink.take(bytes, scratch.used, distance3(view.eye, centre)))
                ++listed;
        }
    }
    return listed;
}

} // namespace game
