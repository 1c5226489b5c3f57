#include "renderer/scene/plugins/QeRnLightItems.h"

#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/plugins/QeRnDrawRecord.h"
#include "renderer/scene/plugins/QeRnLightConstants.h"

namespace qevo {

namespace {

const uint32_t kReverseBit = 1u << 30;

struct Run {
    QeRnVisibleItem items[QE_RN_LIGHT_ITEM_RUN];
    uint32_t count = 0;
    uint32_t stored = 0;

    // One reservation for the whole run: a run that does not fit is dropped whole.
    void flush(QeRnVisibleList& list)
    {
        if (count != 0 && list.appendRun(items, count))
            stored += count;
        count = 0;
    }
};

void emitLight(const QeRnLightBatchEntry& light, const QeRnLightItemView& view, const QeRnSceneVisDesc& desc,
               QeRnVisibleList& list, QeRnCommandBuilder& builder, Run& run)
{
    const QeRnLightCullRecord& cull = *light.cull;
    QeRnLightPacket packet = {};
    const QeGfxConstantBlock* block = light.light != nullptr ? view.volumeBlock : nullptr;
    if (block != nullptr)
        qeRnFillLightPacket(*light.light, &packet);
    const QeVector4 centre{cull.sphere[0], cull.sphere[1], cull.sphere[2], 1.0f};
    const float depth = -qeMatrixTransformPoint(view.request->view, centre).z;
    for (uint32_t p = 0; p < cull.partCount; ++p) {
        const QeRnDrawRecord& part = cull.drawRecords[p];
        QeRnSortKeyDesc key;
        key.kind = desc.sortKind;
        // Unlike model items, the scene's pass bits do not gate the reverse bit here.
        key.reverse = (part.sortWord & kReverseBit) != 0 ? 1 : 0;
        key.depth = depth;
        key.group = uint16_t(part.sortWord & 0xFFFFu);
        key.layer = uint8_t(cull.descriptionWord0 & 0xFFu);
        key.subKey = 0;
        QeRnVisibleItem& item = run.items[run.count];
        qeMakeRenderSortKey(&item.key, key);
        builder.clear();
        // Every pass of the part in the stage: the scene's light pass only selects the scene.
        qeRnEmitDrawRecord(builder, part, part.binding.passMask, view.stageId, block, &packet, sizeof(packet));
        // Jobs only append; the descriptor is shared by the jobs of the view.
        builder.commit(const_cast<QeFrameBuffer&>(desc.drawCalls), &item.commandOffset, &item.commandBytes);
        if (++run.count == QE_RN_LIGHT_ITEM_RUN)
            run.flush(list);
    }
}

} // namespace

uint32_t qeRnEmitLightItems(const QeRnLightBatchEntry* batch, uint32_t count, const QeRnLightItemView& view)
{
    if (batch == nullptr || view.request == nullptr || view.descs == nullptr || view.lists == nullptr)
        return 0;
    QeRnCommandBuilder builder;
    Run run;
    for (uint32_t s = 0; s < view.sceneCount; ++s) {
        const QeRnSceneVisDesc& desc = view.descs[s];
        QeRnVisibleList* list = view.lists[s];
        if (list == nullptr || (desc.passBits & view.passBit) == 0)
            continue;
        for (uint32_t i = 0; i < count; ++i) {
            const QeRnLightCullRecord* cull = batch[i].cull;
            if (cull != nullptr && cull->drawRecords != nullptr)
                emitLight(batch[i], view, desc, *list, builder, run);
        }
        run.flush(*list);
    }
    return run.stored;
}

} // namespace qevo
