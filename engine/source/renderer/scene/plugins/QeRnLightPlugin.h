// The light plugin: the render side of QeRenderLight. Each light object keeps its light data,
// filled by its set-up command; the newest key directional light is the plugin's key light,
// which every main scene's constants read (the renderer's default key light while there is none).
// The other lights are culled per view by the light jobs into the view's light list (at most the
// plugin's visible-light capacity each) and drawn as light volumes in views with the "light"
// pass. Commands and frame calls run on the render thread; the jobs only read lights.
#pragma once
#include "renderer/scene/plugins/QeRnForwardLitSlots.h"
#include "renderer/scene/plugins/QeRnLightConstants.h"
#include "renderer/scene/plugins/QeRnLightData.h"
#include "renderer/scene/plugins/QeRnLightItems.h"
#include "renderer/scene/plugins/QeRnLightViewLists.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

#include <cstdint>

namespace qevo {

class QeRnMeshGroupResource;
class QeRnParameterSystem;
class QeRnResource;
struct QeRnVisibilityRequest;
struct QeRnDrawRecord;

class QeRnLight : public QeRnObject {
public:
    explicit QeRnLight(uint32_t kind);
    void handleCommand(const QeRnCommandRecord& record, const void* payload) override;
    const QeRnLightData& getData() const { return data; }
    uint32_t getCreatedKind() const { return createdKind; }
    // Kind in the low byte, flags in the next.
    uint32_t getKindWord() const { return uint32_t(data.kind) | uint32_t(data.flags) << 8; }
    const QeRnLightCullRecord& getCullRecord() const { return cull; }
    const QeRnMeshGroupResource* getModel() const { return model; }
    // The first texture of the model's first material, taken for a projective light.
    const QeRnLightTexture& getModelTexture() const { return modelTexture; }
    const uint8_t* getConstants() const { return constantBuffer; }
    uint32_t getConstantBytes() const { return constantBytes; }

    QeRnLight* prev = nullptr; // the plugin's list of lights other than key lights
    QeRnLight* next = nullptr;

private:
    friend class QeRnLightPlugin;
    void updateSphere(const uint8_t* worldMatrix);
    void writeVectors(const uint8_t* payload, uint32_t bytes);

    QeRnLightData data;
    QeRnLightCullRecord cull;
    QeRnMeshGroupResource* model = nullptr; // reference held; null: a light without a volume
    uint8_t* constantBuffer = nullptr;      // the model's instance constants
    uint32_t constantBytes = 0;
    uint32_t instanceModelRegister = 0;     // of "g_instanceModel"; 0 without one
    QeRnDrawRecord* drawRecords = nullptr;  // one per part of the model
    QeRnLightTexture modelTexture = {0, nullptr};
    uint32_t createdKind; // the description's kind: 0 made this a key light
};

// What a caller asks of gatherLights: the lights of the view `key` inside `frustum` that pass
// `filter` (QeRnLightFilter).
struct QeRnLightGatherRequest {
    const QeFrustum* frustum;
    const QeMatrix4* worldToCamera;
    uint32_t key;
    uint32_t filter;
};

// Carried by the light jobs for each scene of the view.
struct QeRnLightPassRecord {
    const void* volumeBinding;
    const QeRnLightListEntry* entry; // the light being drawn
    const void* shadowBinding;
    const void* spotRecords;         // the view camera's spot shadow records; null: none
    uint32_t spotCount;
    uint32_t shadowStageId;          // "lightmodeShadowOn"; 0 when absent
    uint32_t stencilMaskBit;         // "lightStencilMask"; bit 31 when absent
    int32_t end;                     // -1
};
class QeRnLightPlugin;
// Enters the G-buffer and light-buffer symbols ("s_normalBuffer", "s_lightBuffer",
// "s_depthBuffer") in the renderer's parameter system. Material types bind the symbols they know
// when they are built, and a scene's bundle is built before the pipeline script that publishes
// the buffers runs: the renderer enters the names first. 12 when one cannot be entered.
QEerrno qeRnRegisterLightBufferSymbols(QeRnParameterSystem& parameters);
// `plugin` may be null (then no bindings).
QeRnLightPassRecord qeRnLightPassRecord(const QeRnLightPlugin* plugin, const QeRnPassTable& passes);

class QeRnLightPlugin : public QeRnPlugin, public QeRnObjectFactory, public QeRnSceneJobSource {
public:
    // `pool` null: the host's allocator. Registers itself, its factory, its job source and itself
    // as the key-light provider with the published host. `maxVisibleLights` bounds each view's
    // light list (0: every append is refused, so no light but the key light is collected or drawn).
    // `device` null: no samplers or constant blocks.
    QeRnLightPlugin(QeIAllocPool* pool, QeGfxDX11* device, uint32_t maxVisibleLights, uint32_t maxForwardLitObjects);
    ~QeRnLightPlugin() override;

    // The 24-byte light description; null without memory.
    QeRnObject* createObject(const void* payload) override;
    void destroyObject(QeRnObject* object) override;

    // The key light's data, or the renderer's default key light when there is none or it has
    // not had its set-up yet.
    const QeRnLightData& getKeyLight() const;
    bool hasKeyLight() const { return keyLight != nullptr; }
    uint32_t getLightCount() const { return lightCount; } // lights other than the key light
    const QeRnLight* getFirstLight() const { return lights; } // then each light's `next`
    uint32_t getMaxVisibleLights() const { return maxVisibleLights; }
    uint32_t getMaxForwardLitObjects() const { return maxForwardLitObjects; }

    // The seven light pass and stage names.
    void registerStageNames(QeRnPassTable& passTable) override;
    // Keeps the "default" stage id and the "light" pass bit of the host's pass table, and binds
    // the G-buffer and light-buffer samplers of the parameter system's symbols that exist.
    QEerrno bindPasses() override;
    const QeRnLightConstants& getConstants() const { return constants; }
    uint32_t getLightPassBit() const { return lightPassBit; }
    uint32_t getDefaultStageId() const { return defaultStageId; }

    // Job source: view lists and the forward-lit view table follow the view count; resetFrame
    // empties both after the draws.
    void beginFrame(uint32_t viewCount, uint32_t pointOfInterestCameraCount) override;
    void resetFrame() override;
    // The plug-in's reset (the renderer's disable): every forward-lit slot free, the lists empty.
    // The lights stay: each belongs to its interface, whose destruction destroys it.
    QEerrno reset() override;
    void addSceneJobs(const QeRnSceneJobRequest& request) override;
    // 12 without memory.
    QEerrno resizeViewLists(uint32_t viewCount);
    const QeRnLightViewLists& getViewLists() const { return viewLists; }
    // One word per forward-lit slot and view, zeroed each frame; null while either count is 0.
    const uint32_t* getForwardLitViewTable() const { return forwardViewTable; }
    uint32_t getForwardLitViewCount() const { return forwardViewCount; }
    QeRnForwardLitSlots& getForwardLitSlots() { return forwardSlots; }

    // Fills the key's list once a frame (the first gather of the key culls, later ones only
    // filter), then appends the key's lights that pass the filter to `out`.
    void gatherLights(QeRnVisibleLightList& out, const QeRnLightGatherRequest& request);
    // Marks the key gathered, ends the gather and returns the number of lights in the list.
    uint32_t finishGather();

private:
    // Takes a reference on the light's volume model and builds its constants and draw records;
    // false without memory (the light then has no model).
    bool attachModel(QeRnLight& light, QeRnResource* resource);
    void detachModel(QeRnLight& light);
    // 12 without memory (then there is no table).
    QEerrno resizeForwardLitViewTable(uint32_t viewCount);
    void appendFiltered(QeRnVisibleLightList& out, uint32_t key, uint32_t filter) const;
    // The scenes of the view the items of its jobs go to, with the volume binding's block.
    QeRnLightItemView itemView(const QeRnSceneJobRequest& request, const QeRnVisibilityRequest* view) const;
    void addCullJobs(const QeRnSceneJobRequest& request, bool drawsLights);
    void addDrawJobs(const QeRnSceneJobRequest& request);

    uint32_t maxVisibleLights;
    uint32_t maxForwardLitObjects;
    QeRnLightConstants constants;
    QeRnLightViewLists viewLists;
    QeRnForwardLitSlots forwardSlots;    // maxForwardLitObjects slots
    uint32_t* forwardViewTable = nullptr; // slots x forwardViewCount words
    uint32_t forwardViewCount = 0;
    uint32_t lightPassBit = 0;
    uint32_t defaultStageId = 0;
    QeRnVisibleLightList* gatherList = nullptr;
    uint32_t gatherKey = 0;

    QeRnLight* keyLight = nullptr; // the newest key light; an older one is replaced, not destroyed
    QeRnLight* lights = nullptr;   // head of the list
    uint32_t lightCount = 0;
};

} // namespace qevo
