// The skid-mark and blob renderer as a render plugin: it registers the AOInterface factory (whose
// object applies blob records and freed slots to the renderer) and a scene-job source with the
// published plugin host, makes the trail strip and the blob quad on the device, resolves the
// style and blob materials and lists the records in the scenes of each view that draw the
// "main" pass. Render thread only; made and destroyed while the host is published.
#pragma once
#include "kart/ribbons/RibbonGpuServices.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

namespace qevo {
class QeGfxIndexBuffer;
class QeGfxVertexBuffer;
} // namespace qevo

namespace game {

class SkidMarkRenderer;

// Turns AOInterface commands into calls on the renderer.
class SkidBlobFactory : public qevo::QeRnObjectFactory {
public:
    SkidBlobFactory(qevo::QeIAllocPool& pool, SkidMarkRenderer& renderer) : pool(pool), renderer(renderer) {}
    qevo::QeRnObject* createObject(const void* payload) override;
    void destroyObject(qevo::QeRnObject* object) override;

private:
    qevo::QeIAllocPool& pool;
    SkidMarkRenderer& renderer;
};

class SkidMarkPlugin : public qevo::QeRnPlugin, public qevo::QeRnSceneJobSource {
public:
    // `renderer` outlives the plugin; `resources` and `device` may be null (nothing is then drawn).
    SkidMarkPlugin(qevo::QeIAllocPool& pool, SkidMarkRenderer& renderer, qevo::QeRnResourceLookup* resources,
                   qevo::QeGfxDX11* device);
    ~SkidMarkPlugin() override;
    qevo::QEerrno getCreateError() const { return createError; }

    // The "main" pass and the "default" stage; the meshes come back after a reset.
    qevo::QEerrno bindPasses() override;
    // The renderer is disabled (a pipeline reload or its shut-down): the meshes go.
    qevo::QEerrno reset() override;
    // The renderer went without a reset: nothing is destroyed on its device any more.
    void forgetDevice();
    void beginFrame(uint32_t viewCount, uint32_t pointOfInterestCameraCount) override;
    void resetFrame() override {}
    void addSceneJobs(const qevo::QeRnSceneJobRequest& request) override;

private:
    void createMeshes();
    void releaseMeshes();

    SkidMarkRenderer& renderer;
    RibbonGpuServices services;
    qevo::QeGfxDX11* device;
    SkidBlobFactory factory;
    qevo::QeGfxVertexBuffer* strip = nullptr;
    qevo::QeGfxVertexBuffer* quad = nullptr;
    qevo::QeGfxIndexBuffer* quadIndices = nullptr;
    uint32_t mainPassBit = 0;
    uint32_t stageId = 0;
    bool sourceRegistered = false;
    qevo::QEerrno createError = qevo::QE_OK;
};

} // namespace game
