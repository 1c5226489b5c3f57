// The environment's drawing on the render thread: a scene job source of the renderer that, for
// every view of the frame, adds the sky, the sun disc and the rain around the view's kart to the
// view's scenes whose pass the materials draw in ("main", stage "default"), each as one visible
// item whose commands go into the scene's draw-call buffer with one atomic reservation (refused,
// and nothing drawn, when the buffer is full). The sky and sun come after the scene's surfaces
// (they fill what is still at the far plane); rain sorts with the blended surfaces.
//
// Everything it reads of the game is the render interface's shown frame and rain store, which
// change only at the synchronise step. While the environment's set-up wants its materials they
// are found again at the start of every frame (they ride in the track's bundle, which may go
// between two frames, so none is held); a missing material leaves its draw off, and the sky and
// the sun wait for the assets to be ready. Render thread only; the device's buffers are made and
// released here.
#pragma once
#include "gameplay/RenderHelpers.h"
#include "renderer/scene/materials/QeRnMaterialBinding.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cstdint>

namespace qevo {
class QeGfxDX11;
class QeIAllocPool;
class QeRnMaterialResource;
class QeRnPluginHost;
struct QeRnPendingRelease;
struct QeRnSceneVisDesc;
} // namespace qevo

namespace game {

class EnvironmentRenderInterface;
class EnvironmentVectorSet;
struct EnvironmentMeshDraw;
struct EnvironmentRenderFrame;
struct RainMeshDescription;

enum EnvironmentDrawKind : uint32_t { kEnvironmentDrawSky = 0, kEnvironmentDrawSun, kEnvironmentDrawRain, kEnvironmentDrawKinds };

// The materials by asset name: "iaid://ixo_package/materials/env_sky.material", "..._sun..",
// "..._rain..".
const char* environmentMaterialName(uint32_t kind);

class EnvironmentDrawer final : public qevo::QeRnSceneJobSource {
public:
    // `pool` gives the meshes' scratch memory; both must outlive the drawer.
    EnvironmentDrawer(const EnvironmentRenderInterface& environment, qevo::QeIAllocPool& pool);
    ~EnvironmentDrawer() override; // leaves the renderer and releases the buffers while it lives
    EnvironmentDrawer(const EnvironmentDrawer&) = delete;
    EnvironmentDrawer& operator=(const EnvironmentDrawer&) = delete;

    // The synchronise step, after the render interface's: joins the renderer published now
    // (leaving one that went), makes the sky grids and the sun quad on `device` once, and follows
    // the rain store's changes. Null device or no renderer: nothing is drawn.
    void synchronise(qevo::QeGfxDX11* device);

    void beginFrame(uint32_t viewCount, uint32_t pointOfInterestCameraCount) override;
    void resetFrame() override {}
    void addSceneJobs(const qevo::QeRnSceneJobRequest& request) override;
    // The grading binding is a copy the views read until the next frame's look-up: when its
    // texture is about to go it binds nothing at once.
    void onResourceEvent(const qevo::QeRnPendingRelease* entries, uint32_t count) override;

    bool isJoined() const { return host != nullptr; }
    bool hasMaterial(uint32_t kind) const { return kind < kEnvironmentDrawKinds && materials[kind].resource != nullptr; }
    // The colour grading's texture as the views bind it (see the render interface).
    const qevo::QeRnTextureBinding* getColourGradingBinding() const { return &gradingBinding; }
    // Items added since the drawer joined, per kind (tests and the demo read them).
    uint32_t getDrawCount(uint32_t kind) const { return kind < kEnvironmentDrawKinds ? draws[kind] : 0; }

private:
    struct Material {
        qevo::QeRnMaterialResource* resource = nullptr; // found each frame; null when absent
        qevo::QeRnBindingTable binding = {};
    };
    struct CellMesh {
        uint32_t key = 0;
        uint32_t drops = 0;
        qevo::QeGfxIndexBuffer* indices = nullptr; // null: a free entry
    };
    static constexpr uint32_t kCellMeshes = 64;

    void join(qevo::QeRnPluginHost* newHost, qevo::QeGfxDX11* newDevice);
    void leave();
    void releaseBuffers();
    bool makeStaticMeshes();
    void followRainStore();
    void findMaterials(bool wanted);
    void findColourGrading(uint64_t materialId);
    bool findPass(const Material& material, const qevo::QeRnSceneVisDesc& desc, const uint8_t** block,
                  uint32_t* bytes) const;
    void addItem(uint32_t kind, const qevo::QeRnSceneJobRequest& request, uint32_t scene, uint8_t layer,
                 bool reverse, float depth, const EnvironmentVectorSet& vertexVectors,
                 const EnvironmentVectorSet& pixelVectors, const EnvironmentMeshDraw& mesh);
    void drawSky(const qevo::QeRnSceneJobRequest& request, uint32_t viewport, const EnvironmentRenderFrame& frame);
    void drawSun(const qevo::QeRnSceneJobRequest& request, uint32_t viewport, const EnvironmentRenderFrame& frame);
    void drawRain(const qevo::QeRnSceneJobRequest& request, int32_t viewport, const EnvironmentRenderFrame& frame);
    const CellMesh* findCellMesh(const RainMeshDescription& cell);

    const EnvironmentRenderInterface& environment;
    qevo::QeIAllocPool& pool;
    qevo::QeRnPluginHost* host = nullptr;  // the renderer joined, while it is published
    qevo::QeGfxDX11* device = nullptr;
    uint32_t defaultStage = 0;
    Material materials[kEnvironmentDrawKinds];
    qevo::QeRnTextureBinding gradingBinding = {0, nullptr}; // kind 0: nothing bound
    GfxResourcePair skyGrids[2];      // 45 x 50, 22 x 25
    uint32_t skyGridTriangles[2] = {};
    GfxResourcePair sunQuad;
    GfxResourcePair sharedRain;       // the shared drop mesh
    uint32_t sharedRainDrops = 0;
    uint32_t rainSerial = 0;          // of the store's shared mesh when it was uploaded
    uint32_t cellSerial = 0;          // of the store's cells when the cell meshes were made
    CellMesh cellMeshes[kCellMeshes];
    uint32_t nextCellMesh = 0;
    uint32_t draws[kEnvironmentDrawKinds] = {};
    float sunDirection[4] = {0.0f, 1.0f, 0.0f, 0.0f};
};

} // namespace game
