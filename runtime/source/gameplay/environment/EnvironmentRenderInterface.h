// What the render thread reads of the environment: each viewport's sky block, the rain amount,
// the front-end flag and the local player count, plus the table of post-process chains.
// Double-buffered: the update thread writes the pending frame; the frame's synchronise step
// (main thread, update thread idle) copies it to the shown frame, which the render thread reads
// until the next synchronise. Neither side ever sees the other's half, so nothing is locked.
// Rain meshes travel the same way: posted to a queue on the update side, handed to the render
// side's store at the synchronise step.
#pragma once
#include "gameplay/environment/EnvironmentBlocks.h"
#include "gameplay/environment/RainCells.h"
#include "gameplay/environment/RainValues.h"

#include <cstdint>

namespace qevo {
class QeGfxDX11;
class QeIAllocPool;
class QeRenderer;
class QeRnSceneManager;
struct QeRnPostProcess;
} // namespace qevo

namespace game {

class EnvironmentDrawer;

static constexpr uint32_t kEnvironmentViewports = 4;

// What the rain of viewport v is drawn around: the followed kart.
struct RainViewportInput {
    EnvironmentVec4 kartPosition = {};
    float leanInput = 0.0f; // the kart's forward speed, negated
    bool hasInput = false;  // false: the viewport follows no kart and draws no rain
};

struct EnvironmentRenderFrame {
    EnvironmentSkyBlock sky[kEnvironmentViewports] = {};
    float wetAmount = 0.0f;
    uint32_t localPlayerCount = 0;
    bool frontEnd = false;
    bool forcedRain = false;
    RainValues rain;
    uint32_t rainValuesSerial = 0; // grows with every load of the rain values: the drop mesh is rebuilt
    RainViewportInput rainInputs[kEnvironmentViewports];
    uint64_t colourGradingMaterialId = 0; // whose first texture the views grade with; 0 none
    bool materialsLoaded = false; // the environment's set-up wants the sky, sun and rain materials
    bool assetsReady = false;     // the colour grading is handed over: the sky and sun are drawn
};

// The nine post-process chains, one per layout view, and the effects the environment switches.
enum PostProcessChainSlotIndex : uint32_t {
    kChainMain = 0, kChainSplitUpper, kChainSplitVUpper, kChainSplitTopLeft, kChainSplitLower, kChainSplitVLower,
    kChainSplitTopRight, kChainSplitBottomLeft, kChainSplitBottomRight, kChainSlotCount
};
enum PostProcessChainEffect : uint32_t {
    kEffectRadialBlur = 0, kEffectRadialBlur2, kEffectFeBlur, kEffectFeBlur2, kEffectFinalMotion, kEffectFinal,
    kChainEffectCount
};
const char* postProcessChainName(uint32_t slot);     // "main_pp" ... "split_br_pp"; null out of range
const char* postProcessEffectName(uint32_t effect);  // "radial_blur" ... "final"; null out of range

struct PostProcessChainSlot {
    static constexpr uint16_t kNoEffect = 0xFFFF;
    qevo::QeRnPostProcess* chain = nullptr; // null when the pipeline lacks it
    uint16_t effects[kChainEffectCount] = {kNoEffect, kNoEffect, kNoEffect, kNoEffect, kNoEffect, kNoEffect};
};

class EnvironmentRenderInterface {
public:
    EnvironmentRenderInterface() = default;
    ~EnvironmentRenderInterface(); // frees the rain meshes still queued or stored
    EnvironmentRenderInterface(const EnvironmentRenderInterface&) = delete;
    EnvironmentRenderInterface& operator=(const EnvironmentRenderInterface&) = delete;

    // The pool rain meshes come from (the environment's); once, before any post. 12 when the
    // store cannot be made (no rain is drawn then).
    qevo::QEerrno setPool(qevo::QeIAllocPool& pool);
    // Update thread: rain meshes for the render side, which owns them after the next synchronise.
    void postRainMesh(RainMeshDescription* description) { rainQueue.post(description); }
    // A request without a list; false when the pool refuses.
    bool postRainRequest(RainMeshRequest request);
    // Render thread, between two synchronise steps; null before setPool.
    const RainMeshStore* getRainMeshes() const { return rainStore; }
    RainMeshQueue& rainMeshQueue() { return rainQueue; }
    // Update thread: the frame being written.
    EnvironmentRenderFrame& pending() { return frames[0]; }
    const EnvironmentRenderFrame& pending() const { return frames[0]; }
    // Update thread, whenever the game values load: the rain values for the render side.
    void loadRainValues();
    // Update thread, the environment's set-up: from the next synchronise on the drawer looks the
    // sky, sun and rain materials up (each frame; a missing one leaves its draw off); dropping
    // them stops those draws, and the sky and the sun wait until the assets are ready again.
    void loadMaterials() { frames[0].materialsLoaded = true; }
    void dropMaterials();
    // Update thread, the colour grading's hand-over: the sky and the sun may be drawn.
    void setAssetsReady() { frames[0].assetsReady = true; }
    // Update thread: the material whose first texture the grading binding follows; 0 none.
    void setColourGradingMaterial(uint64_t materialId) { frames[0].colourGradingMaterialId = materialId; }
    // False before setPool: there is no render side to load for.
    bool hasRenderSide() const { return pool != nullptr; }
    // Main thread, update thread idle: hands the pending frame over; then, with a scene manager,
    // finds the chains not found yet and sets the main chain's front-end effects; with a device
    // and a renderer, the drawer joins the renderer's views (the main thread renders).
    // With a renderer, the environment's parameter blocks join it once; true when that happened
    // now on a renderer already enabled, or when the renderer's parameters were built again since
    // the last call (either way its scopes' names must be looked up again).
    bool synchronise(qevo::QeRnSceneManager* sceneManager, qevo::QeGfxDX11* device = nullptr,
                     qevo::QeRenderer* renderer = nullptr);
    // Render thread: the sky, sun and rain drawing; null before setPool or when the pool refused.
    const EnvironmentDrawer* getDrawer() const { return drawer; }
    // The texture binding the views grade with, which the drawer fills at the start of every
    // frame from the shown frame's colour-grading material (nothing bound while the renderer
    // lacks it), so a posted binding never outlives its material. Stable while the interface
    // lives; null before setPool or when the pool refused.
    const void* getColourGradingBinding() const;
    // Render thread, between two synchronise steps.
    const EnvironmentRenderFrame& shown() const { return frames[1]; }
    const PostProcessChainSlot& getChain(uint32_t slot) const { return chains[slot < kChainSlotCount ? slot : 0]; }
    uint32_t getSynchroniseCount() const { return synchronises; }

private:
    void findChains(qevo::QeRnSceneManager& sceneManager);
    void updateChainEffects(qevo::QeRnSceneManager& sceneManager);

    EnvironmentRenderFrame frames[2];
    qevo::QeIAllocPool* pool = nullptr;
    RainMeshQueue rainQueue;
    RainMeshStore* rainStore = nullptr; // from pool
    EnvironmentDrawer* drawer = nullptr; // from pool
    PostProcessChainSlot chains[kChainSlotCount];
    uint32_t synchronises = 0;
    const qevo::QeRenderer* blocksRenderer = nullptr; // the renderer holding the parameter blocks
    uint32_t parameterLayout = 0;                      // its parameter layout serial when last resolved
};

} // namespace game
