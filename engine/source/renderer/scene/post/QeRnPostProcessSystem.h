// The post-process system: named targets passes draw into or read, named sources regions take
// their size and format from, named samplers, the screen grids, the description factory and the
// programs built from the post-processes the pipeline script declares. A program holds one step
// per pass of its description and one region instance per region; instances of one size and
// format are shared between programs (never within one) and live while a program uses them.
// Everything runs on the render thread.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/text/QeString.h"
#include "renderer/scene/post/QeRnScreenGrid.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cstdint>

namespace qevo {

class QeGfxBoundVertexShader;
class QeGfxDX11;
class QeGfxObject;
class QeGfxRenderTargetSetup;
class QeGfxVertexLayout;
class QeIAllocPool;
class QeRnParameterSystem;
class QeRnPostProcessSystem;
class QeRnPostProcessDescriptionFactory;
class QeRnPostProcessDescriptionResource;
class QeRnResourceFactories;
class QeRnSceneManager;
struct QeGfxSamplerStateDesc;
struct QeRnPostProcess;
struct QeRnPostProcessInput;
struct QeRnPostProcessPass;
struct QeRnPostProcessRegion;
struct QeRnPendingRelease;
struct QeRnScene;

enum QeRnPostProcessTargetKind : uint32_t {
    QE_RN_PP_TARGET_BACK_BUFFER = 0,
    QE_RN_PP_TARGET_2D = 5,
};

// The three intermediate image pools of a program, by the bytes of a channel.
enum QeRnPostProcessPoolKind : uint32_t {
    QE_RN_PP_POOL_RGBA8 = 0,
    QE_RN_PP_POOL_RGBA16 = 1,
    QE_RN_PP_POOL_RGBA32 = 2,
    QE_RN_PP_POOL_COUNT = 3,
};

constexpr int32_t QE_RN_PP_TIME_REGISTER = 40; // vertex register of the running time

struct QeRnPostProcessSource {
    QeFixedString32 name;
    uint32_t width, height, depth, format;
};

struct QeRnPostProcessTarget {
    QeFixedString32 name;
    uint32_t kind; // QeRnPostProcessTargetKind
    QeGfxObject* object;
    QeGfxRenderTargetSetup* setup;
    QeGfxRenderTargetSetup* secondSetup; // back buffer only
};

struct QeRnPostProcessSampler {
    QeFixedString32 name;
    QeGfxSamplerState* state;
};

// A program's pool of intermediate images of one channel size. No layout regions exist on this
// platform, so the pool only names where its images belong.
class QeRnRegionPool {
public:
    QeFixedString32 name; // program name, "_", "rgba8_" / "rgba16_" / "rgba32_"
    void* layoutRegion = nullptr;
    uint32_t words[2] = {1, 0};
};

struct QeRnPostProcessRegionInstance {
    const QeRnPostProcessRegion* region; // the record it was made for
    uint32_t width, height, depth, format;
    QeRnTextureBinding binding; // kind 5 (2D) or 6 (3D) once made
    uint32_t useCount;          // programs using it
    bool inUseByBuild;          // taken by the program being built
    QeGfxRenderTargetSetup** setups; // one per slice, from the system's allocator
    QeRnRegionPool* pool;
};

struct QeRnPostProcessInputBinding {
    const QeRnPostProcessInput* input;
    QeRnPostProcessRegionInstance* region; // internal inputs
    QeRnPostProcessTarget* target;         // external inputs; null when no target has the name
};

struct QeRnPostProcessStep {
    const QeRnPostProcessPass* pass;
    QeRnPostProcessInputBinding* inputs; // one per pass input
    QeRnPostProcessRegionInstance* outputRegion;
    QeRnPostProcessTarget* outputTarget; // null for an internal output or an unknown target
    uint8_t enabled;
};

class QeRnPostProcessProgram {
public:
    QeRnPostProcessSystem* owner = nullptr;
    QeFixedString32 name;
    QeRnPostProcessDescriptionResource* description = nullptr; // a reference is held
    uint32_t regionCount = 0;
    QeRnPostProcessRegionInstance** regions = nullptr;
    uint32_t stepCount = 0;
    QeRnPostProcessStep* steps = nullptr;
    QeRnRegionPool* pools[QE_RN_PP_POOL_COUNT] = {};

    // The step of the pass of that name, or -1.
    int32_t findStep(const char* passName) const;
};

// What one executed pass bound, for checks and the statistics: the set-up drawn into, the slice.
struct QeRnPostProcessSlice {
    QeGfxRenderTargetSetup* setup;
    uint32_t slice, sliceCount;
};

class QeRnPostProcessSystem {
public:
    // Builds the maps and grids, registers the description factory with `resources`, adds the
    // target "backbuffer" and the samplers "filter_point" and "filter_linear". A failure is kept
    // in getCreateError (12 or 88); the system is then unusable.
    QeRnPostProcessSystem(QeIAllocPool& allocator, QeGfxDX11& device, QeRnResourceFactories& resources);
    ~QeRnPostProcessSystem();
    QeRnPostProcessSystem(const QeRnPostProcessSystem&) = delete;
    QeRnPostProcessSystem& operator=(const QeRnPostProcessSystem&) = delete;
    QEerrno getCreateError() const { return createError; }

    // Given after construction; descriptions register their constants and textures here.
    void setParameterSystem(QeRnParameterSystem* system) { parameters = system; }
    QeRnParameterSystem* getParameterSystem() const { return parameters; }
    void setSceneManager(QeRnSceneManager* manager) { sceneManager = manager; }

    // 22 (recorded) and null when the name exists. Kind 0 makes two back-buffer set-ups, other
    // kinds with an object one 2D set-up over it, without an object none.
    QeRnPostProcessTarget* addTarget(const char* name, uint32_t kind, QeGfxObject* object);
    QEerrno removeTarget(const char* name); // 22 when absent
    QeRnPostProcessTarget* findTarget(const char* name);
    // An existing name sets 22 and gives the existing record.
    QeRnPostProcessSource* addSource(const char* name, uint32_t width, uint32_t height, uint32_t depth, uint32_t format);
    QEerrno removeSource(const char* name); // 22 when absent
    QeRnPostProcessSource* findSource(const char* name);
    // 22 (recorded) and null when present; null when the device refuses the state.
    QeRnPostProcessSampler* addSampler(const char* name, const QeGfxSamplerStateDesc& desc);
    QEerrno removeSampler(const char* name); // 22 when absent
    QeRnPostProcessSampler* findSampler(const char* name);

    // Every 2D render target of the scene manager as a target of kind 5 and a source of its size.
    void registerSceneTargets();
    void unregisterSceneTargets();

    // 13 when the main program exists; else main and bypass programs (either may be null: no
    // description, or a region naming no source) and 0.
    QEerrno buildPrograms(QeRnPostProcess& postProcess);
    // For a post-process without programs whose description has arrived since: builds them once;
    // a build that fails (a region without source) is not tried again before releasePrograms.
    void buildWhenReady(QeRnPostProcess& postProcess);
    // For a post-process built before its bypass description arrived: builds the bypass once the
    // description is there (the descriptions of one bundle are made one by one, so the main one
    // may be ready a frame before its bypass); a failed build is not tried again.
    void buildBypassWhenReady(QeRnPostProcess& postProcess);
    QeRnPostProcessProgram* findProgram(const char* name);
    void releaseProgram(QeRnPostProcessProgram* program);
    // Runs the enabled steps with the parameter values of scope list `scopeList`.
    void runProgram(QeRnPostProcessProgram& program, uint32_t scopeList);

    // After a pipeline load: the scene targets, then the programs of every declared
    // post-process in the scene manager's order. Before its unload: the reverse.
    void createPrograms();
    void releasePrograms();

    // The bound vertex shader of `shader` with the shared one-element layout, made on first use
    // and counted; null when the device refuses it.
    QeGfxBoundVertexShader* acquireBoundVertexShader(QeGfxVertexShader* shader);
    void releaseBoundVertexShader(QeGfxBoundVertexShader* bound);

    void setTime(float seconds) { time = seconds; }
    float getTime() const { return time; }
    void setGridLevel(uint32_t level) { gridLevel = level; }
    // The view the programs run for, as fractions of the back buffer (left, top, right, bottom):
    // passes drawing into the back buffer are cut to it; every pass reads it as "g_outputRect".
    void setOutputRectangle(float left, float top, float right, float bottom);
    // Releases and builds the three grids again; 88 when one cannot be built.
    QEerrno rebuildGrids();
    const QeRnScreenGrid& getGrid(uint32_t index) const { return grids[index]; }

    uint32_t getRegionInstanceCount() const;
    QeRnPostProcessRegionInstance* getRegionInstance(uint32_t index) const;
    uint32_t getProgramCount() const;
    QeGfxDX11& getDevice() const { return device; }
    QeIAllocPool& getAllocator() const { return allocator; }
    QeRnResourceFactories& getResources() const { return resources; }

    struct Maps; // kept out of this header

private:
    static void onPendingReleases(void* system, const QeRnPendingRelease* entries, uint32_t count);
    // Releases the programs of the declared post-processes that run `description`, so its release
    // is not held up by them; they are built again should it come back.
    void releaseProgramsOf(const QeRnPostProcessDescriptionResource* description);
    QeRnPostProcessProgram* buildProgram(const char* programName, const char* descriptionName,
                                         const QeRnPostProcess& postProcess);
    // The steps of building a program; each but the binding fails with the program half made.
    bool allocateProgramTables(QeRnPostProcessProgram& program, const char* programName);
    bool takeRegionInstances(QeRnPostProcessProgram& program, const QeRnPostProcess& postProcess);
    void bindSteps(QeRnPostProcessProgram& program, const QeRnPostProcess& postProcess);
    bool makeRegionImages(const QeRnPostProcessProgram& program);
    QeRnPostProcessRegionInstance* takeRegionInstance(const QeRnPostProcessRegion& region,
                                                      const QeRnPostProcessSource& source, QeRnRegionPool* pool);
    QEerrno createRegionObjects(QeRnPostProcessRegionInstance& instance);
    void releaseRegionInstance(QeRnPostProcessRegionInstance* instance);
    void destroyProgram(QeRnPostProcessProgram* program);
    void executePass(const QeRnPostProcessStep& step, const QeRnPostProcessSlice& slice, uint32_t scopeList);
    void bindInputs(const QeRnPostProcessStep& step, float outputWidth, float outputHeight);
    void outputSize(const QeRnPostProcessStep& step, float* width, float* height) const;

    QeIAllocPool& allocator;
    QeGfxDX11& device;
    QeRnResourceFactories& resources;
    QeRnPostProcessDescriptionFactory* factory = nullptr;
    uint32_t releaseListener = 0; // the resource manager's handle, 0 when none
    QeRnParameterSystem* parameters = nullptr;
    Maps* maps = nullptr;
    QeGfxVertexLayout* sharedLayout = nullptr; // made on first need
    QeRnScreenGrid grids[3];
    float outputRectangle[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float time = 0.0f;
    QeRnSceneManager* sceneManager = nullptr;
    uint32_t gridLevel = 0;
    bool outputOpen = false; // a pass of the running program bound its output and did not close it
    QEerrno createError = QE_OK;
};

// What a pass learns of an input of w x h texels: "Dim" (w, h, 1/w, 1/h), "StepsH" (1..4 / w)
// and "StepsV" (1..4 / h).
void qeRnPostProcessInputConstants(uint32_t width, uint32_t height, float dim[4], float stepsH[4], float stepsV[4]);

// The part of the back buffer (left, top, right, bottom as fractions) a post-process scene draws:
// its viewport's, the whole without one.
void qeRnPostProcessOutputRectangle(const QeRnScene& scene, const QeGfxDX11& device, float rectangle[4]);

// The scene callback "post_process": `renderer` is the QeRenderer. Runs the program of the
// post-process named as the scene (its bypass program while the debug option
// togglePostprocessing is set and the bypass exists); nothing without one.
void qeRnPostProcessSceneCallback(void* renderer, QeRnScene* scene);

} // namespace qevo
