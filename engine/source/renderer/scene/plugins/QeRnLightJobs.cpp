/*
 * Takes the lights of one view from culling to draw items in runs of up to 16. The job's userData
 * leads to a QeRnLightJobData whose kind picks the path: cullAndCollect tests lights and passes
 * the visible ones to flushRun, while drawCollected reads back entries that earlier culling
 * stored. Both turn list entries into a batch with toBatch before qeRnEmitLightItems, so the list
 * must be filled before drawCollected reads its count.
 */
#include "renderer/scene/plugins/QeRnLightJobs.h"

#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/plugins/QeRnLightPlugin.h"
#include "renderer/scene/plugins/QeRnLightViewLists.h"
#include "tasks/jobs/QeJob.h"

namespace qevo {

namespace {

void toBatch(const QeRnLightListEntry* entries, uint32_t count, QeRnLightBatchEntry* batch)
{
    for (uint32_t i = 0; i < count; ++i)
        batch[i] = QeRnLightBatchEntry{entries[i].light, entries[i].cull, uint8_t(entries[i].kindWord & 0xFF),
                                       entries[i].depth};
}

// Appends one run to the view's list and, for kind 0, emits the items of the run it got.
void flushRun(const QeRnLightJobData& data, const QeRnLightListEntry* run, uint32_t count)
{
    // A run the list refuses is not drawn either, so what is drawn here is also in the list.
    if (count == 0 || data.lists->appendRun(data.key, run, count) < 0)
        return;
    if (data.kind != QE_RN_LIGHT_JOB_CULL_DRAW)
        return;
    QeRnLightBatchEntry batch[QE_RN_LIGHT_ITEM_RUN];
    toBatch(run, count, batch);
    qeRnEmitLightItems(batch, count, data.itemView);
}

void cullAndCollect(const QeRnLightJobData& data)
{
    const QeRnVisibilityRequest& view = *data.itemView.request;
    QeRnLightListEntry run[QE_RN_LIGHT_ITEM_RUN];
    uint32_t n = 0;
    for (uint32_t i = 0; i < data.count; ++i) {
        const QeRnLight& light = *data.lights[i];
        const QeRnLightData& d = light.getData();
        if (d.kind == 0 || d.kind > 3) // key lights feed the scene constants; 255 is not set up
            continue;
        const QeRnLightCullRecord& cull = light.getCullRecord();
        if (!qeRnLightSphereVisible(view.frustum, cull.sphere))
            continue;
        run[n++] = QeRnLightListEntry{&d, &cull, light.getKindWord(), qeRnLightSphereDepth(view.view, cull.sphere)};
        if (n == QE_RN_LIGHT_ITEM_RUN) {
            flushRun(data, run, n);
            n = 0;
        }
    }
    // Hands over the partly filled last run: 40 visible lights go out as 16, 16 and 8.
    flushRun(data, run, n);
}

void drawCollected(const QeRnLightJobData& data)
{
    const QeRnLightListEntry* entries = data.lists->getEntries(data.key);
    const uint32_t total = data.lists->getCount(data.key);
    if (entries == nullptr)
        return;
    QeRnLightBatchEntry batch[QE_RN_LIGHT_ITEM_RUN];
    for (uint32_t i = data.first; i < data.first + data.count && i < total; i += QE_RN_LIGHT_ITEM_RUN) {
        uint32_t n = data.first + data.count - i;
        n = n < QE_RN_LIGHT_ITEM_RUN ? n : QE_RN_LIGHT_ITEM_RUN;
        // Cuts the run at the list's end: with first 128, count 128 and 150 entries, the run at
        // 144 shrinks from 16 to 6.
        n = i + n <= total ? n : total - i;
        toBatch(entries + i, n, batch);
        qeRnEmitLightItems(batch, n, data.itemView);
    }
}

} // namespace

void qeRnLightJobRun(const QeRnLightJobData& data)
{
    if (data.lists == nullptr || data.itemView.request == nullptr)
        return;
    if (data.kind == QE_RN_LIGHT_JOB_DRAW_COLLECTED)
        drawCollected(data);
    else
        cullAndCollect(data);
}

void qeRnLightJob(const QeJob* job, void* workspace)
{
    (void)workspace;
    qeRnLightJobRun(*reinterpret_cast<const QeRnLightJobData*>(static_cast<uintptr_t>(job->userData)));
}

} // namespace qevo
