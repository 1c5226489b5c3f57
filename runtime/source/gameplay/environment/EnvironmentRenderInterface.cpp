// The environment's hand-over to the render thread and its post-process chain table. Chains and
// their programs are found again at every synchronise: a pipeline reload frees and rebuilds them,
// and nine lookups a frame cost less than tracking that.
#include "gameplay/environment/EnvironmentRenderInterface.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "gameplay/environment/EnvironmentDrawer.h"
#include "gameplay/environment/EnvironmentParameterBlocks.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "renderer/scene/pipeline/QeRnPostProcess.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/post/QeRnPostProcessSystem.h"

namespace game {

// Passes the environment's state from the update side to the render side and keeps the table of
// post-process chains. Writers fill frames[0] and post rain meshes to the queue; synchronise
// copies that frame to frames[1], gives the queued meshes to the rain store, then lets the drawer
// and the chain effects work from the new shown frame. setPool comes first, because the store, the
// drawer and the rain requests all need its pool. The two name tables here are indexed by the slot
// and effect enums, so their order must follow the enums.
static const char* const kChainNames[kChainSlotCount] = {
    "main_pp",        "split_upper_pp", "splitv_upper_pp", "split_tl_pp", "split_lower_pp",
    "splitv_lower_pp", "split_tr_pp",   "split_bl_pp",     "split_br_pp"};
static const char* const kEffectNames[kChainEffectCount] = {"radial_blur", "radial_blur2", "fe_blur",
                                                            "fe_blur2",    "final_motion", "final"};

const char* postProcessChainName(uint32_t slot)
{
    return slot < kChainSlotCount ? kChainNames[slot] : nullptr;
}

const char* postProcessEffectName(uint32_t effect)
{
    return effect < kChainEffectCount ? kEffectNames[effect] : nullptr;
}

EnvironmentRenderInterface::~EnvironmentRenderInterface()
{
    // Without a pool there is neither a store nor a drawer to delete, and postRainRequest has
    // queued nothing.
    if (pool == nullptr)
        return;
    // The same pair of calls as in synchronise: handing over first makes meshes posted since the
    // last synchronise part of the list that take returns, so they are freed too.
    rainQueue.handOver();
    for (RainMeshDescription* d = rainQueue.take(); d != nullptr;) {
        // The link is read before the description is destroyed, since it lives inside the memory
        // being freed.
        RainMeshDescription* next = d->next;
        destroyRainMeshDescription(*pool, d);
        d = next;
    }
    qevo::qeDeleteFromPoolAndNull(pool, drawer);
    qevo::qeDeleteFromPoolAndNull(pool, rainStore);
}

qevo::QEerrno EnvironmentRenderInterface::setPool(qevo::QeIAllocPool& p)
{
    // A second call keeps the first pool with its store and drawer and reports again whether the
    // store exists. A drawer the pool refused does not change the result; the code that uses it
    // tests for null.
    if (pool == nullptr) {
        pool = &p;
        rainStore = qevo::qeNewFromPool<RainMeshStore>(pool, *pool);
        drawer = qevo::qeNewFromPool<EnvironmentDrawer>(pool, *this, *pool);
    }
    return rainStore != nullptr ? qevo::QE_OK : qevo::qeSetErrno(qevo::QE_ENOMEM);
}

bool EnvironmentRenderInterface::postRainRequest(RainMeshRequest request)
{
    // Without a pool, or when no request can be made, nothing is queued and the caller gets false.
    RainMeshDescription* d = pool != nullptr ? createRainMeshRequest(*pool, request) : nullptr;
    if (d != nullptr)
        rainQueue.post(d);
    return d != nullptr;
}

void EnvironmentRenderInterface::loadRainValues()
{
    readRainValues(&frames[0].rain);
    // The serial travels in the same frame copy as the values, so the render side sees both change
    // together.
    ++frames[0].rainValuesSerial;
}

const void* EnvironmentRenderInterface::getColourGradingBinding() const
{
    return drawer != nullptr ? drawer->getColourGradingBinding() : nullptr;
}

void EnvironmentRenderInterface::dropMaterials()
{
    frames[0].materialsLoaded = false;
    frames[0].assetsReady = false;
}

bool EnvironmentRenderInterface::synchronise(qevo::QeRnSceneManager* sceneManager, qevo::QeGfxDX11* device,
                                             qevo::QeRenderer* renderer)
{
    bool laidOutAgain = false;
    if (renderer != nullptr && renderer != blocksRenderer) {
        // One try per renderer: a refused block is traced by the device and the surfaces keep
        // the renderer's own light and fog.
        blocksRenderer = renderer;
        laidOutAgain = registerEnvironmentParameterBlocks(*renderer) && renderer->isEnabled();
    }
    // A later build of the renderer's parameters moves the indices the scopes were resolved to,
    // and names a post-process description entered after it are found only once laid out.
    if (renderer != nullptr && renderer->getParameterLayoutSerial() != parameterLayout) {
        laidOutAgain = true;
        parameterLayout = renderer->getParameterLayoutSerial();
    }
    // The copy comes before everything below: the rain store, the drawer and updateChainEffects
    // work from frames[1]. frames[0] keeps its contents, so values not written again before the
    // next call are handed over again.
    frames[1] = frames[0];
    ++synchronises;
    rainQueue.handOver();
    RainMeshDescription* meshes = rainQueue.take();
    if (rainStore != nullptr)
        rainStore->receive(meshes, frames[1].rain);
    // With a store the list has just passed to it and the loop starts at null. Without one nobody
    // else would own the meshes, so they are destroyed here.
    for (RainMeshDescription* d = rainStore == nullptr ? meshes : nullptr; d != nullptr;) {
        RainMeshDescription* next = d->next;
        destroyRainMeshDescription(*pool, d);
        d = next;
    }
    if (drawer != nullptr)
        drawer->synchronise(device);
    if (sceneManager != nullptr) {
        // The lookup must run first, because updateChainEffects reads the chain and step indices
        // it stores.
        findChains(*sceneManager);
        updateChainEffects(*sceneManager);
    }
    return laidOutAgain;
}

void EnvironmentRenderInterface::findChains(qevo::QeRnSceneManager& sceneManager)
{
    for (uint32_t s = 0; s < kChainSlotCount; ++s) {
        PostProcessChainSlot& slot = chains[s];
        // Clearing the slot before the lookup means a chain or program that has gone leaves null
        // and kNoEffect behind, not a pointer or step index from the previous synchronise.
        slot = PostProcessChainSlot{};
        slot.chain = sceneManager.findPostProcess(kChainNames[s]);
        const auto* program =
            slot.chain != nullptr ? static_cast<const qevo::QeRnPostProcessProgram*>(slot.chain->mainProgram) : nullptr;
        if (program == nullptr)
            continue;
        for (uint32_t e = 0; e < kChainEffectCount; ++e) {
            // The front-end blurs belong to the main chain only.
            if (s != kChainMain && (e == kEffectFeBlur || e == kEffectFeBlur2))
                continue;
            const int32_t step = program->findStep(kEffectNames[e]);
            // A negative step means the program lacks the effect; the slot then keeps kNoEffect
            // and updateChainEffects passes over it.
            if (step >= 0)
                slot.effects[e] = uint16_t(step);
        }
    }
}

void EnvironmentRenderInterface::updateChainEffects(qevo::QeRnSceneManager& sceneManager)
{
    const EnvironmentRenderFrame& frame = shown();
    // Set before the test of the main chain, so the scene manager gets the player count even when
    // that chain is missing.
    sceneManager.setLocalPlayerCount(frame.localPlayerCount);
    const PostProcessChainSlot& main = chains[kChainMain];
    auto* program = main.chain != nullptr ? static_cast<qevo::QeRnPostProcessProgram*>(main.chain->mainProgram) : nullptr;
    if (program == nullptr)
        return;
    auto enable = [&](uint32_t effect, bool on) {
        const uint16_t step = main.effects[effect];
        if (step != PostProcessChainSlot::kNoEffect && step < program->stepCount)
            program->steps[step].enabled = on ? 1 : 0;
    };
    enable(kEffectFeBlur, frame.frontEnd);
    enable(kEffectFeBlur2, frame.frontEnd);
    // The front end forces the radial blurs off; outside it their switches are left as they stand.
    if (frame.frontEnd) {
        enable(kEffectRadialBlur, false);
        enable(kEffectRadialBlur2, false);
    }
}

} // namespace game
