// The ribbon render plugin.
#include "kart/ribbons/RibbonPlugin.h"

#include "base/core/memory/QeAllocPool.h"
#include "kart/ribbons/RibbonInstance.h"
#include "kart/ribbons/RibbonSceneItems.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"

namespace game {

// Connects ribbons to the render plugin host. Construction registers the effect factory and then,
// only if that worked, the scene-job source, keeping the first error. Each frame begins by
// simulating the instances and gathering their draw blocks, which are then offered to every scene
// request that includes the main pass. The services are declared before the renderer, and the
// renderer before the factory, because each is built on the one before.
RibbonPlugin::RibbonPlugin(qevo::QeIAllocPool& from, qevo::QeRnResourceLookup* resources, qevo::QeGfxDX11* device,
                           RibbonRenderServices* instead)
    : qevo::QeRnPlugin(&from), pool(from), gpu(resources, device),
      renderer(from, instead != nullptr ? *instead : static_cast<RibbonRenderServices&>(gpu)), factory(renderer)
{
    createError = registerWithHost(&RibbonEffect::typeInfo, &factory);
    qevo::QeRnPluginHost* host = qevo::qeRnGetPluginHost();
    if (createError == qevo::QE_OK && host != nullptr) {
        createError = host->registerSceneJobSource(this);
        sourceRegistered = createError == qevo::QE_OK;
    }
    bindPasses();
}

// Only a source that was really registered is withdrawn, and this happens before the draw blocks
// it reads are freed. Members are then destroyed in reverse order, so the GPU services outlive the
// renderer that uses them.
RibbonPlugin::~RibbonPlugin()
{
    qevo::QeRnPluginHost* host = qevo::qeRnGetPluginHost();
    if (sourceRegistered && host != nullptr)
        host->unregisterSceneJobSource(this);
    unregisterFromHost();
    if (blocks != nullptr)
        pool.deallocate(blocks);
}

qevo::QEerrno RibbonPlugin::bindPasses()
{
    qevo::QeRnPluginHost* host = qevo::qeRnGetPluginHost();
    qevo::QeRnPassTable* passes = host != nullptr ? host->getPassTable() : nullptr;
    if (passes != nullptr) {
        mainPassBit = passes->passBit("main");
        stageId = passes->findStage("default");
    }
    renderer.restoreGpuBuffers();
    return qevo::QE_OK;
}

qevo::QEerrno RibbonPlugin::reset()
{
    // The gathered blocks hold pointers to buffers about to be destroyed, so they are dropped
    // first.
    blockCount = 0;
    renderer.releaseGpuBuffers();
    return qevo::QE_OK;
}

void RibbonPlugin::gatherDrawBlocks()
{
    const uint32_t needed = renderer.getInstanceCount();
    if (needed > blockCapacity) {
        void* grown = pool.allocate(needed * uint32_t(sizeof(RibbonDrawBlock)), 16);
        // The old array is freed only once the larger one exists. If allocation fails, gathering
        // goes on within the old capacity. Nothing is copied across, as the blocks are refilled
        // each frame.
        if (grown != nullptr) {
            if (blocks != nullptr)
                pool.deallocate(blocks);
            blocks = static_cast<RibbonDrawBlock*>(grown);
            blockCapacity = needed;
        }
    }
    blockCount = blocks != nullptr ? renderer.gatherDrawBlocks(blocks, blockCapacity) : 0;
}

void RibbonPlugin::beginFrame(uint32_t, uint32_t)
{
    qevo::QeRnPluginHost* host = qevo::qeRnGetPluginHost();
    // A zero bit means the main pass has not been found yet, so binding is tried again each frame
    // until it is.
    if (mainPassBit == 0)
        bindPasses();
    renderer.update(host != nullptr ? host->getFrameSeconds() : qevo::QeRnPluginHost::kDefaultFrameSeconds);
    gatherDrawBlocks();
}

void RibbonPlugin::resetFrame()
{
    // Only the count is cleared; the array stays allocated for the next frame.
    blockCount = 0;
}

void RibbonPlugin::addSceneJobs(const qevo::QeRnSceneJobRequest& request)
{
    // While the main pass is unbound its bit is 0, so this mask test rejects every request.
    if (blockCount == 0 || request.request == nullptr || (request.request->passBits & mainPassBit) == 0)
        return;
    ribbonAddSceneItems(request, stageId, blocks, blockCount);
}

} // namespace game
