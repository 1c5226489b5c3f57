// The shadow plugin: up to four shadow maps in all, cascades of the key light centred on points
// of interest that game code moves and maps of the spot lights each main camera's shadow view
// selects. It keeps the configuration from the renderer asset and the set-up record the pipeline
// scripts declare the shadow targets from; binds each declared map to its targets, sampler and
// biased rasteriser state; and gives every main-scene camera a shadow view and a shadow state.
// Per frame the frame driver clears the states, then visits the scenes in list order (shadow
// scenes precede the main scene they serve, so the main scene sees this frame's maps), and each
// drawn scene gets its constants or rasteriser state. Render thread only.
#pragma once
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "renderer/scene/shadows/QeRnShadowConfig.h"
#include "renderer/scene/shadows/QeRnShadowPreFilter.h"
#include "renderer/scene/shadows/QeRnShadowState.h"

#include <cstdint>

namespace qevo {

class QeGfxDX11;
class QeGfxPSConstantBlock;
class QeGfxVSConstantBlock;
class QeRnLightPlugin;
class QeRnShadowMaskGenerator;
class QeRnShadowView;
struct QeRnSceneList;
struct QeRnShadowSetup;

class QeRnShadowPlugin : public QeRnPlugin, public QeRnObjectFactory, public QeRnShadowProvider {
public:
    static constexpr uint32_t MAX_CAMERAS = 16; // main-scene cameras and shadow cameras together

    // `pool` null: the host's allocator; `device` null: no GPU objects (no map is bound);
    // `lights` may be null. Registers itself and the factory of QeRenderShadow with the host.
    QeRnShadowPlugin(QeIAllocPool* pool, QeGfxDX11* device, QeRnLightPlugin* lights);
    ~QeRnShadowPlugin() override;

    // Replaces the configuration from the renderer asset's 296-byte record; the set-up record
    // follows and the bindings on the next bindPasses or scan. 22 (the previous configuration
    // kept) for a record out of order or with more than four maps or a technique above 2.
    QEerrno configure(const uint8_t* record, uint32_t bytes);
    // The same from entries already read: biases set, then validated.
    QEerrno setConfig(const QeRnShadowConfig& entries);
    // The set-up record, the configuration applied first when there is none yet; null without
    // memory.
    const QeRnShadowSetup* getSetup();
    const QeRnShadowConfig& getConfig() const { return config; }
    // How map formats are checked; the default asks the device.
    void setFormatProbe(QeRnShadowFormatProbe probe, void* context);

    // "shadow", "shadowLin", "shadowLinLinSqr", and the scene type "SHADOW_MAP" that shadow
    // scenes carry so that models are drawn in them.
    void registerStageNames(QeRnPassTable& passTable) override;
    // The bindings rebuilt and the scene callbacks "GenerateShadowMask" and "PreFilterShadowMaps"
    // pointed at the plugin. The constant blocks (vertex from register 40, pixel from 39) are made
    // with the plugin and kept until it goes: shaders made before a pipeline load bind them too.
    QEerrno bindPasses() override;
    QEerrno reset() override; // bindings, cameras, views and states; the constant blocks stay
    // Main-scene cameras write their shadow constants (while any map is bound); shadow cameras
    // their rasteriser state.
    void prepareScene(QeFrameBuffer& writer, QeRnSceneWork& scene) override;

    // Rebuilds the bindings of the maps the parameter system samples, their pre-filter chains, the
    // quad and, when the set-up asks for one, the mask generator. 22 when a declared map's target
    // or target set is missing (the maps before it stay bound); 88 when the mask generator
    // cannot be made (the maps stay bound, no mask is drawn).
    QEerrno rebuild();
    // Points the scene callbacks the scene set-up declares at the plugin.
    void setSceneCallbacks();
    // "GenerateShadowMask": the mask of the scene camera's state into the scene's target set.
    void generateShadowMask(QeRnScene& scene);
    // "PreFilterShadowMaps": every bound map with a chain blurred into its pre-filtered target.
    // Returns the passes drawn.
    uint32_t preFilterShadowMaps();
    // After a change of the frame's scene list: bindings rebuilt, a view and a state for every
    // main-scene camera, the shadow cameras ("shadowCamera"k) paired with binding k in order.
    QEerrno scanScenes(const QeRnSceneList& scenes);
    // False once a rebuild dropped the cameras of the list scanned last.
    bool hasScanned(const QeRnSceneList& scenes) const { return scannedList == &scenes; }
    // Start of a frame: every state cleared, every view asked to gather; `viewCount` views.
    void beginFrame(uint32_t viewCount);
    // The frame driver's view key of the main camera's view.
    void setViewKey(const QeRnSceneCamera* camera, int32_t key);
    // The shadow scenes place their cameras and fill the states; main scenes start their state.
    void runScenes(const QeRnSceneList& scenes);

    // Provider.
    const QeRnLightData& getKeyLight() const override;
    QeRnShadowState* findState(const QeRnSceneCamera* camera) override;
    double getFrameSeconds() const override;

    // The render object's command 2.
    void setPointOfInterest(uint32_t index, const QeVector4& point);
    const QeVector4* getPointsOfInterest() const { return pointsOfInterest; }
    QeRnShadowView* findView(const QeRnSceneCamera* camera) const;
    const QeRnShadowMapBinding* getBinding(uint32_t record) const { return record < 4 ? bindings[record] : nullptr; }
    uint32_t getCascadeBindingCount() const { return cascadeCount; }
    uint32_t getSpotBindingCount() const { return spotCount; }
    QeGfxVSConstantBlock* getVertexBlock() const { return vertexBlock; }
    QeGfxPSConstantBlock* getPixelBlock() const { return pixelBlock; }
    const QeRnShadowMaskGenerator* getMaskGenerator() const { return maskGenerator; }
    const QeRnShadowPreFilter& getPreFilter() const { return preFilter; }
    uint8_t getDebugByte() const { return debugByte; }
    void setDebugByte(uint8_t value) { debugByte = value; }

    QeRnObject* createObject(const void* payload) override;
    void destroyObject(QeRnObject* object) override;

private:
    struct CameraEntry {
        const QeRnSceneCamera* camera;
        QeRnShadowState* state;         // main-scene cameras
        QeRnShadowView* view;           // with the state
        QeRnShadowMapBinding* binding;  // shadow cameras; not owned here
    };

    void createConstantBlocks();
    void releaseGpuObjects();
    void releaseConstantBlocks();
    void releaseCameras();
    void releaseBindings();
    void releaseFilters();
    QEerrno createFilters();
    QEerrno bindMap(uint32_t record, QeRnSceneManager& scenes, QeRnParameterSystem* parameters);
    CameraEntry* findEntry(const QeRnSceneCamera* camera);
    const CameraEntry* findEntry(const QeRnSceneCamera* camera) const;
    QEerrno addMainCamera(const QeRnScene& scene, QeRnRenderTarget* gBufferDepth);

    QeGfxDX11* device;
    QeRnLightPlugin* lights;
    QeRnShadowConfig config;
    QeRnShadowSetup* setup = nullptr; // from the allocator
    bool setupApplied = false;
    QeRnShadowFormatProbe formatProbe;
    void* formatContext;

    QeRnShadowMapBinding* bindings[4] = {}; // one per set-up record; owned
    uint32_t cascadeCount = 0, spotCount = 0;
    CameraEntry cameras[MAX_CAMERAS] = {};
    uint32_t cameraCount = 0;
    const QeRnSceneList* scannedList = nullptr;
    QeGfxVSConstantBlock* vertexBlock = nullptr;
    QeGfxPSConstantBlock* pixelBlock = nullptr;
    uint8_t debugByte = 0;
    QeRnShadowMaskGenerator* maskGenerator = nullptr; // while the set-up asks for a mask
    QeRnShadowPreFilter preFilter;
    QeVector4 pointsOfInterest[4] = {};
};

} // namespace qevo
