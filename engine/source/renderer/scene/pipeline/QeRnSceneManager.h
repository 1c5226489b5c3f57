// The scene manager: owns the named pipeline objects by name (render targets, target sets,
// sampler contexts, cameras, viewports, callbacks, techniques, conditions, scene lists) and the
// post-processes and scenes (several may share a name), the sort-type and scene-type name tables and the 128-entry
// scene-id table; creates, releases and forgets their graphics objects. A second object of a
// kind under one name is refused with 22 and null (scenes excepted). Names are cut to 31
// characters and compared exactly. Render thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"

#include <cstdint>

namespace qevo {

class QeGfxDX11;
class QeIAllocPool;
struct QeRnGlobalSamplerContext;
struct QeRnPostProcess;
struct QeRnRenderTarget;
struct QeRnRenderTargetSet;
struct QeRnScene;
struct QeRnSceneCallback;
struct QeRnSceneCamera;
struct QeRnSceneCondition;
struct QeRnSceneList;
struct QeRnSceneTechnique;
struct QeRnViewport;

class QeRnSceneManager {
public:
    // Records come from `objects`, scene command buffers from `sceneConstants`; `passTable` is
    // the renderer's and outlives the manager.
    QeRnSceneManager(QeIAllocPool& objects, QeIAllocPool& sceneConstants, QeGfxDX11& device, QeRnPassTable& passTable,
                     uint32_t drawCallBufferSize, uint32_t sceneBufferSize);
    ~QeRnSceneManager(); // clear
    QeRnSceneManager(const QeRnSceneManager&) = delete;
    QeRnSceneManager& operator=(const QeRnSceneManager&) = delete;

    QeRnRenderTarget* createRenderTarget(const char* name);
    QeRnRenderTargetSet* createRenderTargetSet(const char* name);
    QeRnGlobalSamplerContext* createSamplerContext(const char* name);
    QeRnSceneCamera* createCamera(const char* name);
    QeRnViewport* createViewport(const char* name);
    QeRnSceneCallback* createCallback(const char* name);
    QeRnPostProcess* createPostProcess(const char* name); // its mappings come from the object pool
    QeRnSceneTechnique* createTechnique(const char* name); // resolves the pass bit (0: no pass)
    // A technique may name a pass that only a material type adds, and material types load while
    // the pipeline does: a technique left without a bit takes its name's bit once the name is a
    // pass. Cheap when the pass table has not changed.
    void resolveTechniquePassBits();
    QeRnSceneCondition* createCondition(const char* name);
    QeRnSceneList* createSceneList(const char* name);
    QeRnScene* createScene(const char* name); // never refused for its name
    // Scene buffers of at least `bytes`: later scenes get that size, and every scene whose buffer
    // is smaller gets a new, empty one (between frames: the buffers are written anew each frame).
    // 12 when memory runs out; a scene whose new buffer could not be had keeps its old one.
    QEerrno reserveSceneBuffers(uint32_t bytes);

    QeRnRenderTarget* findRenderTarget(const char* name) const;
    QeRnRenderTargetSet* findRenderTargetSet(const char* name) const;
    uint32_t findSamplerContext(const char* name) const; // 1-based creation order, 0 when absent
    QeRnSceneCamera* findCamera(const char* name) const;
    QeRnViewport* findViewport(const char* name) const;
    QeRnSceneCallback* findCallback(const char* name) const;
    QeRnSceneTechnique* findTechnique(const char* name) const;
    QeRnSceneCondition* findCondition(const char* name) const;
    QeRnSceneList* findSceneList(const char* name) const;
    QeRnPostProcess* findPostProcess(const char* name) const;

    uint32_t findOrAddSceneId(const char* name) { return sceneIds.findOrAdd(name); }
    void clearSceneIds() { sceneIds.clear(); }
    QeRnSceneIdTable& getSceneIds() { return sceneIds; }
    QeRnNameTable& getSortTypes() { return sortTypes; }
    QeRnNameTable& getSceneTypes() { return sceneTypes; }
    QeRnPassTable& getPassTable() { return passTable; }
    QeGfxDX11& getDevice() const { return device; }
    // Set by the game: more than two local players draw simpler shaders in main views.
    void setLocalPlayerCount(uint32_t count) { localPlayerCount = count; }
    uint32_t getLocalPlayerCount() const { return localPlayerCount; }

    // The render target "backbuffer" (found or made): kind 0 over the device's back buffer.
    QeRnRenderTarget* setBackBufferTarget(uint32_t width, uint32_t height);
    QeRnRenderTarget* registerBackBufferTarget();

    void createGpuObjects();
    void releaseGpuObjects();
    // After a back-buffer resize and a script run in reload mode: every created target takes the
    // record's size (a cube its width, a 3D target keeps its own) and the device makes the new
    // textures at once.
    void resizeRenderTargets();
    // Frees every record; releaseGpuObjects must have run before.
    void clear();

    // Visits every record of a kind in map order (for dumps and tests).
    uint32_t getSceneCount() const;
    QeRnScene* getScene(uint32_t index) const;
    enum NamedKind : uint32_t {
        RENDER_TARGETS, TARGET_SETS, SAMPLER_CONTEXTS, CAMERAS, VIEWPORTS, CALLBACKS, TECHNIQUES, CONDITIONS,
        SCENE_LISTS, POST_PROCESSES, NAMED_KIND_COUNT
    };
    uint32_t namedCount(uint32_t kind) const;
    void* namedAt(uint32_t kind, uint32_t index) const;
    const char* namedNameAt(uint32_t kind, uint32_t index) const;

private:
    struct Maps;
    void* createNamed(uint32_t kind, const char* name);
    void* findNamed(uint32_t kind, const char* name) const;

    QeIAllocPool& objects;
    QeIAllocPool& sceneConstants;
    QeGfxDX11& device;
    QeRnPassTable& passTable;
    uint32_t drawCallBufferSize;
    uint32_t sceneBufferSize;
    uint32_t techniquePassRevision = 0; // of the pass table when the techniques were last resolved
    Maps* maps; // from objects
    QeRnNameTable sortTypes;  // "MaterialStandard", "BackToFront", "BackToFrontFast", "FrontToBack"
    QeRnNameTable sceneTypes; // "MAIN_SCENE", "G_BUFFER"
    QeRnSceneIdTable sceneIds;
    uint32_t localPlayerCount = 1;
};

} // namespace qevo
