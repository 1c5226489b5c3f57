// The ribbon renderer as a render plugin: it registers the RibbonEffect factory and a scene-job
// source with the published plugin host, simulates every ribbon once a frame when the frame
// begins and lists their draw records in the scenes of each view that draw the "main" pass.
// Render thread only; made and destroyed while the host is published.
#pragma once
#include "kart/ribbons/RibbonEffect.h"
#include "kart/ribbons/RibbonGpuServices.h"
#include "kart/ribbons/RibbonRenderer.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

namespace game {

struct RibbonDrawBlock;

class RibbonPlugin : public qevo::QeRnPlugin, public qevo::QeRnSceneJobSource {
public:
    // `pool` holds the templates, instances and the frame's draw blocks; `resources` and `device`
    // give materials and vertex buffers (either may be null), unless `instead` (not owned) does.
    RibbonPlugin(qevo::QeIAllocPool& pool, qevo::QeRnResourceLookup* resources, qevo::QeGfxDX11* device,
                 RibbonRenderServices* instead = nullptr);
    ~RibbonPlugin() override;
    qevo::QEerrno getCreateError() const { return createError; } // the host's registration result

    // The "main" pass and the "default" stage; the instances' buffers come back after a reset.
    qevo::QEerrno bindPasses() override;
    // The renderer is disabled (a pipeline reload or its shut-down): every GPU buffer goes.
    qevo::QEerrno reset() override;
    // The renderer went without a reset: nothing is destroyed on its device any more.
    void forgetDevice() { gpu.forgetDevice(); }
    void beginFrame(uint32_t viewCount, uint32_t pointOfInterestCameraCount) override;
    void resetFrame() override;
    void addSceneJobs(const qevo::QeRnSceneJobRequest& request) override;

    RibbonRenderer& getRenderer() { return renderer; }
    uint32_t getDrawBlockCount() const { return blockCount; }

private:
    void gatherDrawBlocks();

    qevo::QeIAllocPool& pool;
    RibbonGpuServices gpu;
    RibbonRenderer renderer;
    RibbonEffectFactory factory;
    RibbonDrawBlock* blocks = nullptr; // blockCapacity, from pool
    uint32_t blockCapacity = 0;
    uint32_t blockCount = 0;
    uint32_t mainPassBit = 0;
    uint32_t stageId = 0;
    bool sourceRegistered = false;
    qevo::QEerrno createError = qevo::QE_OK;
};

} // namespace game
