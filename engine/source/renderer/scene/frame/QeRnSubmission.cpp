// Distribution of deferred contexts, chunk drawing and the render-thread submission.
#include "renderer/scene/frame/QeRnSubmission.h"

#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/gfx/QeGfxContext.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/scene/frame/QeRnCommandInterpreter.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/frame/QeRnVisibleList.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "tasks/jobs/QeJob.h"

#include <chrono>

namespace qevo {

// Spreads a frame's sorted items over deferred contexts, draws them in chunks and plays the
// recorded chunks back in scene order. The distribution only fills counts and costs in the scene
// work records, so it has to run before the scenes are cut into chunks. qeRnDrawChunk draws one
// chunk, and qeRnDrawJob wraps it for a job and adds the time spent to a counter that several
// chunks can share. qeRnSubmitChunk opens a scene at its first chunk and has qeRnFinishScene close
// the one before, so a last qeRnFinishScene call is needed for the scene still open.
void qeRnDistributeContexts(QeRnSceneWork* mainWork, uint32_t mainCount, uint32_t contextCount,
                            uint32_t minimumPerContext, bool parallel)
{
    uint32_t drawn = 0;
    for (uint32_t s = 0; s < mainCount; ++s)
        if (mainWork[s].view != nullptr)
            ++drawn;
    if (contextCount < drawn || drawn == 0)
        return; // every scene keeps 0 contexts, which the chunking takes as 1
    for (uint32_t s = 0; s < mainCount; ++s) {
        QeRnSceneWork& w = mainWork[s];
        if (w.view == nullptr)
            continue;
        w.itemsPerContext = w.itemCount;
        const float cost = float(w.itemCount) * w.scene->costFactor;
        // Converting a float outside the uint32_t range is undefined, so the cost is clamped
        // first. 4294967040 is the largest float below 2^32 and equals 0xFFFFFF00; a negative or
        // NaN cost gives 0.
        w.cost = cost > 0.0f ? (cost < 4294967040.0f ? uint32_t(cost) : 0xFFFFFF00u) : 0u;
        w.costPerContext = w.cost;
        w.contextCount = 1;
    }
    if (!parallel)
        return;
    // Example: scenes of 100 and 40 items, cost factor 1, a minimum of 20 and 5 contexts leave 3
    // spare. The first two go to the larger scene, whose cost per context falls from 100 to 50 to
    // 33; the third goes to the other, as 40 is above 33 and 40 / 2 still reaches 20.
    for (uint32_t spare = contextCount - drawn; spare > 0; --spare) {
        QeRnSceneWork* candidate = nullptr;
        for (uint32_t s = 0; s < mainCount; ++s) {
            QeRnSceneWork& w = mainWork[s];
            if (w.view == nullptr)
                continue;
            if (candidate == nullptr)
                candidate = &w; // the first main scene starts as the candidate
            else if (w.costPerContext > candidate->costPerContext &&
                     w.itemCount / (w.contextCount + 1) >= minimumPerContext)
                candidate = &w;
        }
        // The first scene became the candidate without the minimum test, so the test is made here;
        // when it fails, the remaining contexts stay unassigned.
        if (candidate->itemCount / (candidate->contextCount + 1) < minimumPerContext)
            return;
        ++candidate->contextCount;
        // Rounds down: 100 items over 3 contexts give 33 each, which covers only 99 of them.
        candidate->itemsPerContext = candidate->itemCount / candidate->contextCount;
        candidate->costPerContext = candidate->cost / candidate->contextCount;
    }
}

void qeRnDrawChunk(const QeRnDrawJobParams& params)
{
    QeGfxContext& context = *params.context;
    if (params.deferred != nullptr)
        params.deferred->begin(params.targetSetup);
    QeRnDrawStateCache cache;
    cache.clear(params.resourceTable, params.resourceCount, nullptr, 0);
    qeRnExecuteCommandBytes(context, params.sceneBuffer, params.sceneBufferBytes, cache);
    alignas(16) uint8_t objectConstants[QeRnDrawStateCache::OBJECT_CONSTANT_BYTES];
    // The scene buffer ran without an object-constant area, so the cache is cleared again to
    // receive one. The area lives on this stack frame, and the cache must not be used beyond it.
    cache.clear(params.resourceTable, params.resourceCount, objectConstants, sizeof(objectConstants));
    for (uint32_t i = 0; i < params.itemCount; ++i) {
        const QeRnVisibleItem& item = params.items[i];
        // An item whose commands did not fit the buffer has none.
        if (item.commandBytes == 0 || params.drawCalls == nullptr || item.commandOffset >= params.drawCallBytes)
            continue;
        // Cannot wrap, as offsets at or past the end were skipped above. An item at offset 900
        // with 200 bytes in a 1,000-byte buffer executes only 100.
        const uint32_t room = params.drawCallBytes - item.commandOffset;
        qeRnExecuteCommandBytes(context, params.drawCalls + item.commandOffset,
                                item.commandBytes < room ? item.commandBytes : room, cache);
    }
    if (params.deferred != nullptr)
        params.deferred->finish();
}

void qeRnDrawJob(const QeJob* job, void*)
{
    QeJobBinding binding;
    if (QeJobBuffers::get(job, 0, &binding) != QE_OK || binding.address == 0)
        return;
    const QeRnDrawJobParams& params = *reinterpret_cast<const QeRnDrawJobParams*>(binding.address);
    const auto start = std::chrono::steady_clock::now();
    qeRnDrawChunk(params);
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    // Chunks of one scene may finish at the same time, and only their sum matters, so relaxed
    // order is enough. The sum can exceed the elapsed time when jobs overlap.
    if (params.drawMicroseconds != nullptr)
        params.drawMicroseconds->fetch_add(uint32_t(spent.count()), std::memory_order_relaxed);
}

// The debug drawing's two world layers (camera indices 0 and 1), dimmed, with the scene's depth,
// before the scene's targets are resolved or left.
static void drawWorldDebugLayers(QeRnSubmitState& state)
{
    state.debugDraw->submit(state.device, 0, &state.captured, 0);
    state.debugDraw->submit(state.device, 1, &state.captured, 0);
}

void qeRnFinishScene(QeRnSubmitState& state, uint32_t upTo, bool final)
{
    if (state.sceneOpen && state.current != nullptr) {
        if (state.debugDraw != nullptr && state.capturedFlag)
            drawWorldDebugLayers(state);
        state.current->resolve(*state.device);
        // Without an end request the set-up stays bound, so a following scene that asks for no
        // begin draws into the same targets.
        if (final || state.current->end != 0)
            state.device->endRenderTargetSetup();
    }
    state.sceneOpen = false;
    state.capturedFlag = false;
    // Runs the callbacks strictly between the current scene and upTo: with current 2 and upTo 5,
    // scenes 3 and 4. Before the first scene the index is -1, so the loop starts at 0.
    for (uint32_t i = uint32_t(state.currentIndex + 1); i < upTo && i < state.sceneCount; ++i) {
        QeRnScene& scene = *state.allWork[i].scene;
        if (scene.callback != nullptr && scene.callback->function != nullptr)
            scene.callback->function(scene.callback->context, &scene);
    }
}

void qeRnSubmitChunk(QeRnSubmitState& state, const QeRnChunkRecord& chunk, const QeRnDrawJobParams& params)
{
    // Only the first chunk of a scene opens it. Chunks must arrive grouped by scene, since
    // returning to an earlier scene would bind and clear its targets again.
    if (int32_t(chunk.sceneIndex) != state.currentIndex) {
        qeRnFinishScene(state, chunk.sceneIndex, false);
        QeRnScene& scene = *chunk.scene;
        // qeRnFinishScene has just reset capturedFlag, so one matching pass among the first four
        // is enough to capture this scene.
        for (uint32_t p = 0; p < scene.techniqueCount && p < 4 && !state.capturedFlag; ++p)
            state.capturedFlag = (chunk.passBits[p] & state.passMask) != 0;
        if (state.capturedFlag)
            state.captured = chunk.viewProjection;
        state.currentIndex = int32_t(chunk.sceneIndex);
        state.current = &scene;
        QeRnRenderTargetSet* set = scene.targetSet;
        if (set != nullptr && set->setupObject != nullptr) {
            if (state.firstSubmission || scene.begin != 0)
                state.device->setRenderTargetSetup(set->setupObject, true);
            state.sceneOpen = true;
            // Bits 0 to 3 select colour targets, 0x10 depth and 0x20 stencil; clearing colour 0,
            // depth and stencil gives 0x31. A target marked for restore keeps its contents, and
            // restoreDepth covers stencil too.
            uint32_t flags = 0;
            for (uint32_t n = 0; n < 4; ++n)
                if (set->restoreColour[n] == 0 && scene.clearColour[n] != 0)
                    flags |= 1u << n;
            if (set->restoreDepth == 0) {
                flags |= scene.clearDepth != 0 ? 0x10u : 0u;
                flags |= scene.clearStencil != 0 ? 0x20u : 0u;
            }
            if (flags != 0)
                state.device->clear(flags, set->clearColour, set->clearDepth, set->clearStencil);
        }
    }
    // Without a deferred context this call only opens the scene; the chunk's draws are not issued
    // here.
    if (params.deferred != nullptr)
        state.device->executeDeferredContext(params.deferred);
    state.firstSubmission = false;
}

} // namespace qevo
