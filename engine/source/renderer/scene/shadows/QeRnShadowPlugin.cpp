// The shadow plugin. Bindings, views and states are rebuilt together: a rebuild releases every
// one of them, so no camera entry ever points at a binding of an earlier set-up.
#include "renderer/scene/shadows/QeRnShadowPlugin.h"

#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/QeTrace.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"
#include "renderer/scene/frame/QeRnFrame.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/pipeline/QeRnSceneManager.h"
#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/pipeline/QeRnShadowSetup.h"
#include "renderer/scene/plugins/QeRnLightPlugin.h"
#include "renderer/scene/shadows/QeRenderShadow.h"
#include "renderer/scene/shadows/QeRnShadowMask.h"
#include "renderer/scene/shadows/QeRnShadowView.h"

#include <cstring>

namespace qevo {

namespace {

// Turns a shadow configuration into map bindings and drives them frame by frame. setConfig stores
// a checked configuration, getSetup derives the set-up from it on demand, and rebuild gives each
// map that a shader samples a binding with its own camera, sampler and rasteriser state.
// scanScenes then walks a scene list and ties cameras either to a view and state, for main scenes,
// or to a binding, for shadow scenes. beginFrame, runScenes and prepareScene work from that camera
// table, which bindPasses and reset leave empty, so scanScenes has to run again after them.
enum : uint32_t {
    kVertexFirstRegister = 40,
    kPixelFirstRegister = 39,
    kFilterPoint = 1,
    kFilterLinearMipPoint = 6,
    kAddressClamp = 3,
    kCompareNever = 1,
    kCompareGreater = 5,
    kFillSolid = 3,
    kCullFront = 2,
};

const char* const kPassNames[] = {"shadow", "shadowLin", "shadowLinLinSqr"};
const char kShadowCameraPrefix[] = "shadowCamera";
const char kShadowSceneType[] = "SHADOW_MAP";
const char kMaskSymbol[] = "s_shadowMask";
const char kMaskCallback[] = "GenerateShadowMask";
const char kPreFilterCallback[] = "PreFilterShadowMaps";
// The character count of kShadowCameraPrefix without its terminator. scanScenes compares just
// these 12 characters, so the two constants must change together.
const uint32_t kShadowCameraPrefixLength = 12;

// Four entries of size 4 and four of size 1, 20 in all. createConstantBlocks takes the entry count
// from the array's size, so a new entry needs no second edit there.
const QeGfxConstantBlockEntry kVertexEntries[] = {
    {"g_worldToShadow0", 4}, {"g_worldToShadow1", 4}, {"g_worldToShadow2", 4}, {"g_worldToShadow3", 4},
    {"g_shadow0POI", 1},     {"g_shadow1POI", 1},     {"g_shadow2POI", 1},     {"g_shadow3POI", 1},
};
const QeGfxConstantBlockEntry kPixelEntries[] = {
    {"g_shadow0MapDim", 1},             {"g_shadow1MapDim", 1},
    {"g_shadow2MapDim", 1},             {"g_shadow3MapDim", 1},
    {"g_shadowLinearizedDepthAdj0", 1}, {"g_shadowLinearizedDepthAdj1", 1},
    {"g_shadowLinearizedDepthAdj2", 1}, {"g_shadowLinearizedDepthAdj3", 1},
};

// The default format probe, with the plugin's device as its context. It asks about a 1024 by 1024
// target of the format, as depth or as colour. Without a device it accepts all formats, so a
// set-up can still be derived.
bool askDevice(void* context, uint32_t formatCode, bool depth)
{
    const QeGfxDX11* device = static_cast<const QeGfxDX11*>(context);
    if (device == nullptr)
        return true;
    if (depth)
        return device->isSupported(QeGfxRenderTargetDepthDesc{0, 1024, 1024, formatCode});
    return device->isSupported(QeGfxRenderTarget2DDesc{0, 1024, 1024, 1, formatCode, 0});
}

// A material type binds the global textures its shaders sample when it is made, which may be
// before the pipeline script declares the shadow targets: every map symbol a set-up can give, and
// the mask's, is known from the start, as the light buffers' are.
void registerMapSymbols(QeRnParameterSystem* parameters)
{
    if (parameters == nullptr)
        return;
    // The helper fills both buffers on each turn, though only the symbol is registered; both names
    // must fit in 32 characters with the terminator.
    char name[32], symbol[32];
    for (uint32_t number = 0; number < QE_RN_SHADOW_MAX_MAPS; ++number)
        for (uint32_t kind : {uint32_t(QE_RN_SHADOW_CASCADE), uint32_t(QE_RN_SHADOW_SPOT)}) {
            qeRnShadowMapNames(kind, number, name, symbol);
            parameters->registerShaderSymbol(symbol);
        }
    parameters->registerShaderSymbol(kMaskSymbol);
}

// An empty name counts as absent, so bindMap can ask about a map's optional symbols without
// checking first whether they were set.
bool hasSymbol(const QeRnParameterSystem* parameters, const QeFixedString32& name)
{
    return parameters != nullptr && name.c_str()[0] != '\0' && parameters->hasSymbol(name.c_str());
}

// The render-side object of QeRenderShadow.
class ShadowObject : public QeRnObject {
public:
    explicit ShadowObject(QeRnShadowPlugin& pluginIn) : plugin(pluginIn) {}
    void handleCommand(const QeRnCommandRecord& record, const void* payload) override
    {
        const uint32_t bytes = record.size - uint32_t(sizeof(QeRnCommandRecord));
        // The payload is a 16-byte point followed by a 4-byte index at offset 16, hence the
        // minimum of 20. Longer payloads are accepted and the rest is ignored.
        if (record.command != QE_RN_SHADOW_COMMAND_POINT_OF_INTEREST || bytes < 20 || payload == nullptr)
            return;
        QeVector4 point;
        uint32_t index;
        // Copied bytewise because the payload is a plain byte pointer with no promise of alignment
        // for a vector or an integer.
        memcpy(&point, payload, 16);
        memcpy(&index, static_cast<const uint8_t*>(payload) + 16, 4);
        plugin.setPointOfInterest(index, point);
    }

private:
    QeRnShadowPlugin& plugin;
};

// The context must be the QeRnShadowPlugin pointer that setSceneCallbacks stored, since it is cast
// straight back to that type.
void generateShadowMaskCallback(void* plugin, QeRnScene* scene)
{
    if (scene != nullptr)
        static_cast<QeRnShadowPlugin*>(plugin)->generateShadowMask(*scene);
}

// The scene is ignored: the filter pass goes over all bindings of the plugin, not over the maps of
// one scene.
void preFilterShadowMapsCallback(void* plugin, QeRnScene*)
{
    static_cast<QeRnShadowPlugin*>(plugin)->preFilterShadowMaps();
}

} // namespace

// Registration with the host comes last, when the defaults, the set-up and the constant blocks are
// in place. A failed set-up allocation is not reported here; getSetup then returns null.
QeRnShadowPlugin::QeRnShadowPlugin(QeIAllocPool* pool, QeGfxDX11* deviceIn, QeRnLightPlugin* lightsIn)
    : QeRnPlugin(pool), device(deviceIn), lights(lightsIn), formatProbe(askDevice), formatContext(deviceIn),
      preFilter(allocator, deviceIn)
{
    qeRnShadowConfigDefaults(&config);
    if (allocator != nullptr)
        setup = qeNewFromPool<QeRnShadowSetup>(allocator);
    // A shader binds the blocks it names when it is made, and receivers are made as their
    // bundles load, before or after a pipeline: the blocks live as long as the plugin.
    createConstantBlocks();
    QeRnPluginHost* host = qeRnGetPluginHost();
    registerMapSymbols(host != nullptr ? host->getParameterScopeManager() : nullptr);
    registerWithHost(&QeRenderShadow::typeInfo, this);
}

// Leaves the host before anything is freed. The set-up goes last, after the bindings, filters and
// blocks.
QeRnShadowPlugin::~QeRnShadowPlugin()
{
    unregisterFromHost();
    releaseGpuObjects();
    releaseConstantBlocks();
    if (setup != nullptr)
        qeDeleteFromPool(allocator, setup);
}

// The new probe is asked the next time getSetup applies the configuration. A set-up already
// applied stays as it is until setConfig or rebuild clears setupApplied.
void QeRnShadowPlugin::setFormatProbe(QeRnShadowFormatProbe probe, void* context)
{
    formatProbe = probe;
    formatContext = context;
}

QEerrno QeRnShadowPlugin::configure(const uint8_t* record, uint32_t bytes)
{
    // Read into a local, so a record refused halfway through cannot disturb the configuration in
    // use.
    QeRnShadowConfig next;
    const QEerrno err = qeRnShadowConfigRead(record, bytes, &next);
    if (err != QE_OK) {
        qeTraceChannel("RENDER", "QeRnShadowPlugin: the shadow configuration record is refused; the previous one stays\n");
        return qeSetErrno(err);
    }
    return setConfig(next);
}

// Works on a copy and converts the bias before validating, so the stored configuration is already
// in device form and is replaced only if the whole of it passes. The bindings are not touched:
// they keep following the old entries until the next rebuild.
QEerrno QeRnShadowPlugin::setConfig(const QeRnShadowConfig& entries)
{
    QeRnShadowConfig next = entries;
    // The device is the Direct3D 11 stand-in, whose depth bias is an integer in depth units.
    qeRnShadowConfigBias(next, true);
    const QEerrno err = qeRnShadowConfigValidate(next);
    if (err != QE_OK) {
        qeTraceChannel("RENDER", "QeRnShadowPlugin: the shadow maps are out of order; the previous configuration stays\n");
        return qeSetErrno(err);
    }
    config = next;
    setupApplied = false;
    return getSetup() != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

// Derives the set-up at most once per change. Null means only that the set-up could not be
// allocated; one that stopped at a bad entry is still returned, with whatever was applied to it.
const QeRnShadowSetup* QeRnShadowPlugin::getSetup()
{
    if (setup == nullptr)
        return nullptr;
    if (!setupApplied) {
        // Set before the attempt, so a failing configuration is traced once and not tried again on
        // each call.
        setupApplied = true;
        if (qeRnShadowApplyConfig(config, formatProbe, formatContext, setup) != QE_OK)
            qeTraceChannel("RENDER", "QeRnShadowPlugin: the shadow set-up stops at an entry of unknown kind\n");
    }
    return setup;
}

void QeRnShadowPlugin::registerStageNames(QeRnPassTable& passTable)
{
    for (const char* name : kPassNames)
        passTable.findOrAddPass(name);
    // Models are drawn only in scenes with a scene type; a shadow scene is neither a main nor a
    // G-buffer scene, so it gets a type of its own before the pipeline script names it.
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (host != nullptr && host->getSceneManager() != nullptr)
        host->getSceneManager()->getSceneTypes().findOrAdd(kShadowSceneType);
}

// Leaves the camera table empty, with bindings made if the set-up needs them. The callbacks are
// set even when rebuild fails, because the methods behind them check for a missing generator or
// chain and then draw nothing.
QEerrno QeRnShadowPlugin::bindPasses()
{
    releaseGpuObjects();
    createConstantBlocks();
    const QEerrno err = rebuild();
    setSceneCallbacks();
    return err;
}

// Looks the two callbacks up by name and points them at this plugin. One that the pipeline does
// not declare is skipped.
void QeRnShadowPlugin::setSceneCallbacks()
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    QeRnSceneManager* scenes = host != nullptr ? host->getSceneManager() : nullptr;
    if (scenes == nullptr)
        return;
    if (QeRnSceneCallback* callback = scenes->findCallback(kMaskCallback)) {
        callback->function = &generateShadowMaskCallback;
        callback->context = this;
    }
    if (QeRnSceneCallback* callback = scenes->findCallback(kPreFilterCallback)) {
        callback->function = &preFilterShadowMapsCallback;
        callback->context = this;
    }
}

// Drops cameras, bindings and filters but keeps the configuration, the set-up and the constant
// blocks, so a later bindPasses or scanScenes can build them again.
QEerrno QeRnShadowPlugin::reset()
{
    releaseGpuObjects();
    return QE_OK;
}

// Makes only the blocks that are missing, which lets bindPasses call it repeatedly without
// replacing a block that shaders have already bound.
void QeRnShadowPlugin::createConstantBlocks()
{
    if (device == nullptr)
        return;
    if (vertexBlock == nullptr)
        vertexBlock = device->createVSConstantBlock(kVertexEntries, uint32_t(sizeof(kVertexEntries) / sizeof(kVertexEntries[0])));
    if (pixelBlock == nullptr)
        pixelBlock = device->createPSConstantBlock(kPixelEntries, uint32_t(sizeof(kPixelEntries) / sizeof(kPixelEntries[0])));
}

void QeRnShadowPlugin::releaseGpuObjects()
{
    // Cameras go first because their entries hold plain pointers to the bindings.
    releaseCameras();
    releaseBindings();
}

void QeRnShadowPlugin::releaseConstantBlocks()
{
    if (device != nullptr) {
        if (vertexBlock != nullptr)
            device->destroy(vertexBlock);
        if (pixelBlock != nullptr)
            device->destroy(pixelBlock);
    }
    vertexBlock = nullptr;
    pixelBlock = nullptr;
}

// Each state goes before its view, since it was made with a pointer to that view. An entry's
// binding is only borrowed: it is cleared here and freed by releaseBindings.
void QeRnShadowPlugin::releaseCameras()
{
    for (uint32_t i = 0; i < cameraCount; ++i) {
        if (cameras[i].state != nullptr)
            qeDeleteFromPool(allocator, cameras[i].state);
        if (cameras[i].view != nullptr)
            qeDeleteFromPool(allocator, cameras[i].view);
        cameras[i] = CameraEntry{};
    }
    cameraCount = 0;
}

// The generator's GPU objects have to be released through the device before the generator itself
// is deleted.
void QeRnShadowPlugin::releaseFilters()
{
    if (maskGenerator != nullptr) {
        if (device != nullptr)
            maskGenerator->release(*device);
        qeDeleteFromPool(allocator, maskGenerator);
        maskGenerator = nullptr;
    }
    preFilter.release();
}

// Expects a non-null set-up and no existing mask generator; rebuild ensures both. Without a device
// or host there is nothing to draw with, which counts as success. A mask failure takes precedence
// over a quad failure in the result, and in either case the map bindings stay.
QEerrno QeRnShadowPlugin::createFilters()
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (device == nullptr || host == nullptr)
        return QE_OK;
    const QEerrno quad = preFilter.createQuad();
    if (setup->usesShadowMask == 0)
        return quad;
    maskGenerator = qeNewFromPool<QeRnShadowMaskGenerator>(allocator, *this);
    const QEerrno mask = maskGenerator != nullptr ? maskGenerator->init(*device, *host, *setup) : QE_ENOMEM;
    if (mask != QE_OK) {
        qeTraceChannel("RENDER", "QeRnShadowPlugin: the shadow mask cannot be made; no mask is drawn\n");
        if (maskGenerator != nullptr)
            qeDeleteFromPool(allocator, maskGenerator);
        maskGenerator = nullptr;
        return qeSetErrno(QE_EDOOFUS);
    }
    return quad;
}

// Frees what a binding owns: its camera, rasteriser state and sampler. Targets and target sets
// were looked up in the scene manager and the chain came from preFilter, so none of these is
// destroyed through the binding.
void QeRnShadowPlugin::releaseBindings()
{
    releaseFilters();
    // Taken by reference to the pointer, so that the slot itself becomes null and a second call
    // finds nothing to free.
    for (QeRnShadowMapBinding*& binding : bindings) {
        if (binding == nullptr)
            continue;
        if (binding->camera != nullptr)
            qeDeleteFromPool(allocator, binding->camera);
        if (device != nullptr && binding->rasteriser != nullptr)
            device->destroy(binding->rasteriser);
        if (device != nullptr && binding->sampler != nullptr)
            device->destroy(binding->sampler);
        qeDeleteFromPool(allocator, binding);
        binding = nullptr;
    }
    cascadeCount = spotCount = 0;
}

// Makes all needed bindings or none. Without a set-up, scene manager or allocator it returns
// success with nothing bound, so callers cannot read QE_OK as proof that a map exists.
QEerrno QeRnShadowPlugin::rebuild()
{
    scannedList = nullptr;
    releaseCameras();
    releaseBindings();
    // Forces the set-up to be derived again, so the current format probe decides the formats even
    // if the configuration has not changed.
    setupApplied = false;
    const QeRnShadowSetup* s = getSetup();
    QeRnPluginHost* host = qeRnGetPluginHost();
    QeRnSceneManager* scenes = host != nullptr ? host->getSceneManager() : nullptr;
    if (s == nullptr || scenes == nullptr || allocator == nullptr)
        return QE_OK;
    QeRnParameterSystem* parameters = host->getParameterScopeManager();
    // Records in use are packed at the front, so the first unused one ends the loop: with records
    // 0 to 2 in use, bindMap runs three times.
    for (uint32_t i = 0; i < QE_RN_SHADOW_MAX_MAPS && s->maps[i].inUse != 0; ++i) {
        const QEerrno err = bindMap(i, *scenes, parameters);
        if (err != QE_OK) {
            qeTraceChannel("RENDER", "QeRnShadowPlugin: \"%s\" has no render target or target set; no shadow map is drawn\n",
                           s->maps[i].name.c_str());
            // Also frees the maps bound before the failing one, so the frame never runs with part
            // of the set.
            releaseBindings();
            return qeSetErrno(err);
        }
    }
    return createFilters();
}

// Binds one record, using the same index for the set-up's map, the configuration entry and the
// binding slot. Before the binding is stored, each failure path frees what it allocated.
QEerrno QeRnShadowPlugin::bindMap(uint32_t record, QeRnSceneManager& scenes, QeRnParameterSystem* parameters)
{
    const QeRnShadowMapSetup& map = setup->maps[record];
    const QeRnShadowConfigEntry& entry = config.entries[record];
    const bool cascade = entry.kind == QE_RN_SHADOW_CASCADE;
    const bool preFiltered = map.preFilter.isPreFiltered != 0;
    // A map is worth drawing if a shader samples it directly or in filtered form. A cascade is
    // also needed when only the mask is sampled, because the mask pass reads the cascades. An
    // unneeded map succeeds with its slot left null, so the bindings can have gaps.
    const bool needed = hasSymbol(parameters, map.symbolName) || hasSymbol(parameters, map.preFilter.symbolName) ||
                        (cascade && hasSymbol(parameters, setup->shadowMaskSymbolName));
    if (!needed)
        return QE_OK;
    char name[96];
    // Targets are found by naming convention. A map called "m" in a depth format uses "m_depth"
    // and the set "m_rtSet"; in a colour format the target is "m_col". If pre-filtered, it also
    // needs "m_preFil" and "m_preFil_rtSet". The pipeline's names must match exactly.
    qeStringFormat(name, sizeof(name), "%s%s", map.name.c_str(), map.isDepthFormat != 0 ? "_depth" : "_col");
    QeRnRenderTarget* target = scenes.findRenderTarget(name);
    qeStringFormat(name, sizeof(name), "%s%s", map.name.c_str(), "_rtSet");
    QeRnRenderTargetSet* targetSet = scenes.findRenderTargetSet(name);
    // Without pre-filtering, receivers sample the very target the map is drawn into.
    QeRnRenderTarget* sampled = target;
    QeRnRenderTargetSet* sampledSet = targetSet;
    if (preFiltered) {
        qeStringFormat(name, sizeof(name), "%s%s", map.name.c_str(), "_preFil");
        sampled = scenes.findRenderTarget(name);
        qeStringFormat(name, sizeof(name), "%s%s%s", map.name.c_str(), "_preFil", "_rtSet");
        sampledSet = scenes.findRenderTargetSet(name);
    }
    // Checked before anything is allocated, so this return has nothing to free.
    if (target == nullptr || targetSet == nullptr || sampled == nullptr || sampledSet == nullptr)
        return QE_EINVAL;

    QeRnShadowMapBinding* binding = qeNewFromPool<QeRnShadowMapBinding>(allocator);
    QeRnShadowCamera* camera = nullptr;
    if (binding != nullptr)
        camera = cascade ? static_cast<QeRnShadowCamera*>(qeNewFromPool<QeRnCascadeShadowCamera>(
                               allocator, entry.cascadeExtent, entry.second))
                         : static_cast<QeRnShadowCamera*>(qeNewFromPool<QeRnSpotShadowCamera>(allocator));
    // The camera is only tried once the binding exists, so at most the binding has to be given
    // back here.
    if (binding == nullptr || camera == nullptr) {
        if (binding != nullptr)
            qeDeleteFromPool(allocator, binding);
        return QE_ENOMEM;
    }
    binding->provider = this;
    binding->map = target;
    binding->sampled = sampled;
    binding->mapSet = targetSet;
    binding->sampledSet = sampledSet;
    binding->width = float(target->width);
    binding->height = float(target->height);
    // A zero-sized target gives an inverse of 0 instead of a division by zero; a width of 1024
    // gives 1/1024.
    binding->inverseWidth = target->width != 0 ? 1.0f / binding->width : 0.0f;
    binding->inverseHeight = target->height != 0 ? 1.0f / binding->height : 0.0f;
    binding->camera = camera;
    if (device != nullptr) {
        // The depth technique compares in the sampler, with linear filtering. The other techniques
        // read stored values, so they get point filtering and no useful comparison.
        const bool comparison = entry.technique == QE_RN_SHADOW_TECHNIQUE_DEPTH;
        binding->sampler = device->createSamplerState({comparison ? kFilterLinearMipPoint : kFilterPoint, kAddressClamp,
                                                       kAddressClamp, kAddressClamp, 0.0f, 1, 0.0f,
                                                       comparison ? kCompareGreater : kCompareNever});
        // Culling front faces means the map receives the back faces of the casters, with the
        // entry's own constant and slope-scaled bias.
        binding->rasteriser = device->createRasteriserState(
            {kFillSolid, kCullFront, 0, 1, entry.depthBias, entry.slopeScaledDepthBias});
    }
    // From here releaseBindings owns the binding. The slot is the record index, which scanScenes
    // relies on to match shadow cameras to maps.
    bindings[record] = binding;
    // The spot count picks the view tuning in addMainCamera, and the sum of both counts decides
    // whether prepareScene writes constants.
    if (cascade)
        ++cascadeCount;
    else
        ++spotCount;
    // Gives the map's symbols this sampler so that receivers filter the way the technique needs.
    // The parameter system then refers to a sampler this binding owns.
    if (parameters != nullptr && binding->sampler != nullptr) {
        if (hasSymbol(parameters, map.symbolName))
            parameters->setSymbolSampler(map.symbolName.c_str(), binding->sampler);
        if (hasSymbol(parameters, map.preFilter.symbolName))
            parameters->setSymbolSampler(map.preFilter.symbolName.c_str(), binding->sampler);
    }
    QeRnPluginHost* host = qeRnGetPluginHost();
    // The chain stays null for a map without pre-filtering, and preFilterShadowMaps uses that to
    // skip it.
    if (preFiltered && host != nullptr)
        binding->chain = preFilter.getChain(map.preFilter, map.format, map.width, map.height, *setup, *host);
    return QE_OK;
}

// Matches by camera pointer, not by name, so scenes that share one camera object share one entry.
QeRnShadowPlugin::CameraEntry* QeRnShadowPlugin::findEntry(const QeRnSceneCamera* camera)
{
    for (uint32_t i = 0; i < cameraCount; ++i)
        if (cameras[i].camera == camera)
            return &cameras[i];
    return nullptr;
}

const QeRnShadowPlugin::CameraEntry* QeRnShadowPlugin::findEntry(const QeRnSceneCamera* camera) const
{
    return const_cast<QeRnShadowPlugin*>(this)->findEntry(camera);
}

// Adds an entry with a view and a state but no binding. A full table and a failed allocation both
// give QE_ENOMEM and leave the table unchanged.
QEerrno QeRnShadowPlugin::addMainCamera(const QeRnScene& scene, QeRnRenderTarget* gBufferDepth)
{
    if (cameraCount == MAX_CAMERAS)
        return QE_ENOMEM;
    QeRnShadowView* view =
        qeNewFromPool<QeRnShadowView>(allocator, qeRnShadowViewTuning(spotCount), lights, scene.camera);
    // The state takes the view's pointer, so the view is made first and freed again if the state
    // cannot be made.
    QeRnShadowState* state =
        view != nullptr ? qeNewFromPool<QeRnShadowState>(allocator, *this, view, scene.aspect, gBufferDepth) : nullptr;
    if (state == nullptr) {
        if (view != nullptr)
            qeDeleteFromPool(allocator, view);
        return QE_ENOMEM;
    }
    view->buildInterestPoints(scene.aspect);
    cameras[cameraCount++] = CameraEntry{scene.camera, state, view, nullptr};
    return QE_OK;
}

// Rebuilds everything, then fills the camera table from the list. It returns the first error met
// but keeps scanning, so one failed camera does not stop the others from being entered.
QEerrno QeRnShadowPlugin::scanScenes(const QeRnSceneList& list)
{
    QEerrno result = rebuild();
    // A pipeline load since the last bindPasses made its callbacks anew.
    setSceneCallbacks();
    scannedList = &list;
    QeRnPluginHost* host = qeRnGetPluginHost();
    QeRnSceneManager* scenes = host != nullptr ? host->getSceneManager() : nullptr;
    if (scenes == nullptr || allocator == nullptr)
        return result;
    const uint32_t mainBit = qeRnIdBitOrZero(scenes->getSceneTypes().find("MAIN_SCENE"));
    const uint32_t gBufferBit = qeRnIdBitOrZero(scenes->getSceneTypes().find("G_BUFFER"));
    QeRnRenderTarget* gBufferDepth = nullptr;
    uint32_t shadowCamera = 0;
    // List order matters. With two shadow scenes, a G-buffer scene, a main scene and a third
    // shadow scene, the first two take records 0 and 1, the main camera gets that G-buffer's
    // depth, and the third starts again at record 0.
    for (const QeRnScene* scene = list.first; scene != nullptr; scene = scene->next) {
        // Conditions are read as they stand at scan time. A disabled scene adds no camera and does
        // not advance the shadow numbering, so enabling it later takes a new scan for its camera
        // to be entered.
        if ((scene->condition != nullptr && scene->condition->enabled == 0) || scene->camera == nullptr)
            continue;
        if (mainBit != 0 && (scene->sceneTypeMask & mainBit) != 0) {
            if (findEntry(scene->camera) == nullptr) {
                const QEerrno err = addMainCamera(*scene, gBufferDepth);
                result = result != QE_OK ? result : err;
            }
            shadowCamera = 0;
        } else if (gBufferBit != 0 && (scene->sceneTypeMask & gBufferBit) != 0) {
            // The depth is kept for the main scenes that follow, until another G-buffer scene
            // replaces it; one without a target set replaces it with null.
            gBufferDepth = scene->targetSet != nullptr ? scene->targetSet->depth : nullptr;
        } else if (strncmp(scene->camera->name.c_str(), kShadowCameraPrefix, kShadowCameraPrefixLength) == 0) {
            // The position among the shadow scenes picks the record, not a number in the camera's
            // name: "shadowCamera3" seen first gets record 0.
            QeRnShadowMapBinding* binding = shadowCamera < 4 ? bindings[shadowCamera] : nullptr;
            // Counted before the skip below, so an unbound record still uses up its number and
            // later cameras keep their own maps.
            ++shadowCamera;
            if (binding == nullptr || findEntry(scene->camera) != nullptr || cameraCount == MAX_CAMERAS)
                continue;
            cameras[cameraCount++] = CameraEntry{scene->camera, nullptr, nullptr, binding};
        }
    }
    return result;
}

void QeRnShadowPlugin::beginFrame(uint32_t viewCount)
{
    // The views gather before the visibility stage sizes the light lists: size them now.
    if (lights != nullptr)
        lights->beginFrame(viewCount, 0);
    // Clears last frame's results in the states and has each view gather again. The key goes back
    // to -1, so a view that gets no setViewKey this frame cannot keep an old one.
    for (uint32_t i = 0; i < cameraCount; ++i) {
        if (cameras[i].state != nullptr)
            cameras[i].state->clearFrame();
        if (cameras[i].view != nullptr) {
            cameras[i].view->requestGather();
            cameras[i].view->setViewKey(-1);
        }
    }
}

// Cameras that are unknown, or that belong to a shadow map and have no view, are ignored.
void QeRnShadowPlugin::setViewKey(const QeRnSceneCamera* camera, int32_t key)
{
    CameraEntry* entry = findEntry(camera);
    if (entry != nullptr && entry->view != nullptr)
        entry->view->setViewKey(key);
}

// Runs in list order and, unlike the scan, tests the conditions afresh each time. A shadow camera
// renders its map, while a main camera's state starts the scene, once for each enabled scene that
// uses that camera.
void QeRnShadowPlugin::runScenes(const QeRnSceneList& list)
{
    for (QeRnScene* scene = list.first; scene != nullptr; scene = scene->next) {
        if ((scene->condition != nullptr && scene->condition->enabled == 0) || scene->camera == nullptr)
            continue;
        CameraEntry* entry = findEntry(scene->camera);
        if (entry == nullptr)
            continue;
        if (entry->binding != nullptr) {
            // Handed over before render, so the map is drawn with the points as they are now.
            if (entry->binding->camera != nullptr)
                entry->binding->camera->setPointsOfInterest(pointsOfInterest);
            entry->binding->render(*scene);
        } else if (entry->state != nullptr) {
            entry->state->beginScene(*scene);
        }
    }
}

// Draws nothing when the set-up uses no mask or the generator could not be made.
void QeRnShadowPlugin::generateShadowMask(QeRnScene& scene)
{
    if (maskGenerator != nullptr && device != nullptr)
        maskGenerator->render(*device, scene);
}

// Returns the sum of what the chains report. For each pre-filtered map it passes both the drawn
// target and the separate sampled one.
uint32_t QeRnShadowPlugin::preFilterShadowMaps()
{
    uint32_t drawn = 0;
    for (QeRnShadowMapBinding* binding : bindings)
        if (binding != nullptr && binding->chain != nullptr && device != nullptr)
            drawn += binding->chain->run(*device, binding->map, binding->mapSet, binding->sampled, binding->sampledSet,
                                         preFilter.getQuad(), QE_RN_SHADOW_QUAD_STRIDE);
    return drawn;
}

// A main camera's scene gets the shadow constants and a shadow camera's scene gets its map's
// rasteriser state. Both constant blocks must exist, as writeConstants takes the pair. A main
// camera with no map bound falls through to the second test, fails it and writes nothing.
void QeRnShadowPlugin::prepareScene(QeFrameBuffer& writer, QeRnSceneWork& work)
{
    const CameraEntry* entry = work.scene != nullptr ? findEntry(work.scene->camera) : nullptr;
    if (entry == nullptr)
        return;
    // Without a bound map no receiver samples one: the scene buffer keeps its room.
    const bool anyMap = cascadeCount + spotCount != 0;
    if (entry->state != nullptr && anyMap && vertexBlock != nullptr && pixelBlock != nullptr)
        entry->state->writeConstants(writer, vertexBlock, pixelBlock);
    else if (entry->binding != nullptr && entry->binding->rasteriser != nullptr)
        entry->binding->emitRasteriserState(writer);
}

// Returns a reference either way: without a light plugin, callers get the default key light and
// need no null check.
const QeRnLightData& QeRnShadowPlugin::getKeyLight() const
{
    return lights != nullptr ? lights->getKeyLight() : qeRnDefaultKeyLight();
}

// Null for an unknown camera and for a shadow camera, which has only a binding. The pointer dies
// with the next rebuild or reset, so look it up again after a scan; the same goes for findView.
QeRnShadowState* QeRnShadowPlugin::findState(const QeRnSceneCamera* camera)
{
    CameraEntry* entry = findEntry(camera);
    return entry != nullptr ? entry->state : nullptr;
}

QeRnShadowView* QeRnShadowPlugin::findView(const QeRnSceneCamera* camera) const
{
    const CameraEntry* entry = findEntry(camera);
    return entry != nullptr ? entry->view : nullptr;
}

double QeRnShadowPlugin::getFrameSeconds() const
{
    const QeRnPluginHost* host = qeRnGetPluginHost();
    return host != nullptr ? host->getFrameSeconds() : QeRnPluginHost::kDefaultFrameSeconds;
}

// Indices of 4 and above are dropped. Points are kept across rebuilds and reach the shadow cameras
// the next time runScenes draws them.
void QeRnShadowPlugin::setPointOfInterest(uint32_t index, const QeVector4& point)
{
    if (index < 4)
        pointsOfInterest[index] = point;
}

// The object keeps a reference to this plugin, so it must be destroyed before the plugin is.
QeRnObject* QeRnShadowPlugin::createObject(const void*)
{
    return allocator != nullptr ? qeNewFromPool<ShadowObject>(allocator, *this) : nullptr;
}

// Accepts only objects from createObject, because the cast assumes that exact type and the memory
// returns to this plugin's pool.
void QeRnShadowPlugin::destroyObject(QeRnObject* object)
{
    if (object != nullptr)
        qeDeleteFromPool(allocator, static_cast<ShadowObject*>(object));
}

} // namespace qevo
