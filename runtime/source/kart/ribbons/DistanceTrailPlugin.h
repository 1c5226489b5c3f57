// Distance trails on the render side: the DistanceTrailEffect render interface a weapon's
// distance effect posts its frames through (update thread), and the render plugin that keeps one
// trail per effect, rebuilds each trail's strip into its dynamic vertex buffer when the frame
// begins and lists it among the blended items of every view that draws the "main" pass, with the
// material "fx_distance_trail". Render thread only, apart from the interface.
#pragma once
#include "kart/ribbons/DistanceTrailMesh.h"
#include "kart/ribbons/RibbonGpuServices.h"
#include "kart/ribbons/RibbonInstance.h"
#include "renderer/scene/interfaces/QeRenderInterface.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

namespace qevo {
class QeGfxVertexBuffer;
} // namespace qevo

namespace game {

enum DistanceTrailCommand : uint32_t {
    DISTANCE_TRAIL_COMMAND_FRAME = 2, // a DistanceTrailFrame
};

extern const char* const kDistanceTrailMaterialUri; // "iaid://ixo_package/materials/fx_distance_trail.material"

// One frame of a weapon: its world matrix (the trail follows row 3 and lies across row 1) and
// the values its distance effect feeds its nodes.
struct DistanceTrailFrame {
    qevo::QeMatrix4 world;
    DistanceEffectNodes nodes;
};

class DistanceTrailEffect : public qevo::QeIRnInterface {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DistanceTrailEffect", parent QeIRnInterface
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    DistanceTrailEffect();
    void postFrame(const DistanceTrailFrame& frame);
};

// The render side of one effect.
struct DistanceTrail {
    DistanceTrailPoints points;
    DistanceEffectNodes nodes = {};
    qevo::QeGfxVertexBuffer* buffer = nullptr; // dynamic, kDistanceTrailMaxVertices; null without a device
    RibbonDrawBlock blocks[kDistanceTrailStrips] = {}; // triangleCount 0: nothing to draw this frame
    DistanceTrail* next = nullptr;
    DistanceTrail* previous = nullptr;

    void takeFrame(const DistanceTrailFrame& frame);
};

class DistanceTrailPlugin : public qevo::QeRnPlugin, public qevo::QeRnSceneJobSource {
public:
    // `resources` and `device` may be null: no material is then found, or nothing is uploaded.
    // `materials` (not owned), when given, finds the material instead.
    DistanceTrailPlugin(qevo::QeIAllocPool& pool, qevo::QeRnResourceLookup* resources, qevo::QeGfxDX11* device,
                        RibbonRenderServices* materials = nullptr);
    ~DistanceTrailPlugin() override;
    qevo::QEerrno getCreateError() const { return createError; }

    qevo::QEerrno bindPasses() override;
    qevo::QEerrno reset() override; // every trail's buffer goes; they come back when drawn again
    void forgetDevice() { device = nullptr; gpu.forgetDevice(); }
    void beginFrame(uint32_t viewCount, uint32_t pointOfInterestCameraCount) override;
    void resetFrame() override { blockCount = 0; }
    void addSceneJobs(const qevo::QeRnSceneJobRequest& request) override;

    // The trails' objects come and go through the factory.
    DistanceTrail* addTrail();
    void removeTrail(DistanceTrail* trail);
    uint32_t getTrailCount() const { return trailCount; }
    uint32_t getDrawBlockCount() const { return blockCount; }
    bool hasMaterial() const { return materialFound; }
    qevo::QeIAllocPool& getPool() const { return pool; }

    static constexpr uint32_t kMaxTrails = 32;
    static constexpr uint32_t kMaxBlocks = kMaxTrails * kDistanceTrailStrips;

private:
    class Factory : public qevo::QeRnObjectFactory {
    public:
        explicit Factory(DistanceTrailPlugin& plugin) : plugin(plugin) {}
        qevo::QeRnObject* createObject(const void* payload) override;
        void destroyObject(qevo::QeRnObject* object) override;

    private:
        DistanceTrailPlugin& plugin;
    };

    // The strip of `trail` into its buffer and its draw block; false when it draws nothing.
    bool buildTrail(DistanceTrail& trail);
    void releaseBuffers();

    qevo::QeIAllocPool& pool;
    RibbonGpuServices gpu;
    RibbonRenderServices& materials;
    qevo::QeGfxDX11* device;
    Factory factory;
    RibbonMaterialInfo material = {};
    bool materialFound = false;
    DistanceTrail* trails = nullptr; // the live trails' list
    uint32_t trailCount = 0;
    RibbonDrawBlock blocks[kMaxBlocks] = {};
    uint32_t blockCount = 0;
    uint32_t mainPassBit = 0;
    uint32_t stageId = 0;
    bool sourceRegistered = false;
    qevo::QEerrno createError = qevo::QE_OK;
};

} // namespace game
