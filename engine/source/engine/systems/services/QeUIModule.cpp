// The UI module: the UI system with its host, its asset factories, the viewports' cameras and
// the asset-group requests it polls.
#include "engine/systems/services/QeUIModule.h"

#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUIMarshals.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/low_level/locale/QeLocaleModule.h"
#include "architecture/low_level/assets/QeAssetFactoryRegistration.h"
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/debug/QeDebugOSDModule.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/services/QeAssetGroupRequestList.h"
#include "engine/systems/services/QeUIAssets.h"
#include "engine/systems/services/QeUIRendererDrawData.h"
#include "engine/systems/services/QeUIRendererPlugin.h"
#include "renderer/device/window/QeWindow.h"
#include "renderer/scene/plugins/QeRnPlugin.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"
#include "tasks/modules/QeModuleSystem.h"

#include <cmath>
#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeUIModule::typeInfo("UIModule", "QeUIModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeUIModule::getTypeInfo() const
{
    return &typeInfo;
}

static QeModuleCreatorOf<QeUIModule> s_creator("QeUIModule");

// Where the game's built UI shaders and font pages lie, beside the program.
static constexpr char kDrawDataFolder[] = "data";
// The camera the layouts are made for: 45 degrees of a 16:9 screen from 10 units before the UI's
// plane, where the screen spans 7.364 x 4.142 units either side of the centre.
static constexpr float kScreenFieldOfView = 0.78539816f;
// The field of view is the vertical one: 10 * tan(22.5 degrees) = 4.142 gives half the height, and
// 4.142 * 16 / 9 = 7.364 half the width.
static constexpr float kScreenAspect = 16.0f / 9.0f;
static constexpr float kScreenNear = 0.1f;
static constexpr float kScreenFar = 100.0f;
static constexpr float kScreenEyeZ = 10.0f;
// The UI camera of that view, through which the pointer picks what the layouts drew.
static constexpr char kScreenCameraName[] = "uiScreenCamera";

QeUIHost::~QeUIHost() = default;
QeUIViewportSource::~QeUIViewportSource() = default;

// The angle, in radians, that `width` fills when seen from distanceA - distanceB away. A width of
// 2 at a distance of 1 gives 2 * atan(1), which is 90 degrees. distanceA has to be the larger of
// the two for a positive angle.
float qeUIViewportFieldOfView(const QeUIViewportCamera& camera)
{
    return 2.0f * std::atan(0.5f * camera.width / (camera.distanceA - camera.distanceB));
}

float qeUIViewportAspect(const QeUIViewportCamera& camera)
{
    return camera.width / camera.height;
}

QeUIModule::QeUIModule() = default;

// Covers an owner that never called shutdown. After an explicit shutdown the pointers are already
// null and this second run finds nothing to free, but `application` and `pool` must still exist
// here.
QeUIModule::~QeUIModule()
{
    shutdown();
}

// Looks up the modules this one works with. The sound, OSD and input modules may be missing; the
// first of the others that is missing ends the search with QE_EINVAL, leaving the pointers found
// so far set but `resolved` false.
QEerrno QeUIModule::resolveDependencies(QeModuleSystem& system)
{
    moduleSystem = &system;
    application = qeFindApplicationServices(&system);
    if (application == nullptr)
        return qeSetErrno(QE_EINVAL);
    sound = system.findModule("SoundModule");
    debugOsd = static_cast<QeDebugOSDModule*>(qeFindModuleOfType(&system, "DebugOSD", QeDebugOSDModule::typeInfo));
    input = system.findModule("InputSystem");
    properties = static_cast<QePropertiesModule*>(qeFindModuleOfType(&system, "Properties", QePropertiesModule::typeInfo));
    if (properties == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The modules above this layer are only linked by name: they reach the UI module themselves.
    for (auto [name, link] : {std::pair{"WorldControl", &worldControl}, std::pair{"CoreRenderer", &coreRenderer}}) {
        *link = system.findModule(name);
        if (*link == nullptr)
            return qeSetErrno(QE_EINVAL);
    }
    locale = static_cast<QeLocaleModule*>(qeFindModuleOfType(&system, "LocaleModule", QeLocaleModule::typeInfo));
    if (locale == nullptr)
        return qeSetErrno(QE_EINVAL);
    viewportManager = system.findModule("ViewportManager");
    if (viewportManager == nullptr)
        return qeSetErrno(QE_EINVAL);
    // Set only once each required module was found. It makes initialise insist on a property
    // registry and turns a failed start of the UI system into an error instead of a traced
    // message.
    resolved = true;
    return QE_OK;
}

// Chooses the pools. One already in `pool` is kept, which includes the one an earlier initialise
// took; otherwise the application's "IXO_UI" is used, and without it nothing can be made.
QEerrno QeUIModule::takePools()
{
    const bool given = pool != nullptr;
    if (!given && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_UI");
    if (pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    stringPool = application != nullptr ? application->getPool("UPDATE", "IXO_UI_STRING") : nullptr;
    // A separate string pool is demanded only when `pool` came from the application just now. With
    // a pool already in place the strings share it if "IXO_UI_STRING" does not exist.
    if (stringPool == nullptr && !given)
        return qeSetErrno(QE_ENOMEM);
    if (stringPool == nullptr)
        stringPool = pool;
    QeIAllocPool* renderLists = application != nullptr ? application->getPool("UPDATE", "IXO_UI_RENDERLIST") : nullptr;
    renderListPool = renderLists != nullptr ? renderLists : pool;
    debugPool = application != nullptr ? application->getPool("UPDATE", "IXO_UI_DEBUG") : nullptr;
    return QE_OK;
}

// Makes and starts the UI system, reusing one that is already there. When it returns QE_OK `ui` is
// not null, though it may be uninitialised if the module's dependencies were not resolved.
QEerrno QeUIModule::createUISystem()
{
    if (ui == nullptr)
        ui = qeNewFromPool<QeUISystem>(pool, *pool);
    if (ui == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (ui->isInitialised())
        return QE_OK;
    // The string pool is shared beyond this module, so one set by somebody else is left alone.
    // `setStringPool` records that this module set it, and destroyUISystem clears it only then.
    if (qeUIStringGetPool() == nullptr) {
        qeUIStringSetPool(stringPool);
        setStringPool = true;
    }
    const QEerrno err = ui->initialise(*this, 0, application != nullptr ? application->getConfig() : nullptr);
    if (err == QE_OK || !resolved) {
        // Without its node classes and signals the game flow and headless screens still run.
        if (err != QE_OK)
            qeTraceChannel("UI", "UI system not initialised (%d): flow callbacks and headless screens only\n",
                           int(err));
        return QE_OK;
    }
    // A module with its dependencies resolved does not go on with a half-started system.
    // Destroying it also takes the string pool back, so a later initialise starts from nothing.
    destroyUISystem();
    return err;
}

// Pools come first because the later steps allocate from them, and the property registry is
// fetched before the UI system starts, which gets this module as its host. A failing step returns
// at once; what the earlier steps made stays until shutdown.
QEerrno QeUIModule::initialise()
{
    QEerrno err = takePools();
    if (err != QE_OK)
        return err;
    (void)getAssetGroupRequests();
    if (resolved) {
        propertyRegistry = properties->getRegistry();
        if (propertyRegistry == nullptr)
            return qeSetErrno(QE_EFAULT);
    }
    err = createUISystem();
    if (err != QE_OK)
        return err;
    // The view is unrotated and looks from z = 10. The pointer is tied to the camera only if it
    // could be made; failing to make it is not an error.
    if (ui->setCamera(kScreenCameraName, kScreenFieldOfView, kScreenAspect, kScreenNear, kScreenFar,
                      QeVector4{0, 0, kScreenEyeZ, 1}, QeVector4{0, 0, 0, 1}) != nullptr)
        ui->setPointerCamera(kScreenCameraName);
    err = registerAssetFactories();
    if (err != QE_OK)
        return err;
    joinRenderer();
    const QeConfig* config = application != nullptr ? application->getConfig() : nullptr;
    // Without a configuration `fadingAllowed` keeps the value it had.
    if (config != nullptr)
        config->getBool("UI.allowFading", &fadingAllowed, true);
    return QE_OK;
}

// Connects the UI's render plug-in to the renderer and, where there is a window device, gives it
// something to draw with. Failures here are not passed on: initialise succeeds and the UI goes
// undrawn.
void QeUIModule::joinRenderer()
{
    // Before the renderer's first pipeline load, so the UI names are registered with its own and
    // bound when it is enabled. Without a renderer (headless tools) the UI draws nothing through it.
    QeUIRenderPlugin* uiPlugin = ui != nullptr ? ui->getRenderPlugin() : nullptr;
    // A plug-in still in place means the renderer was joined before. destroyUISystem nulls it, so
    // an initialise after the context was left joins again.
    if (rendererPlugin != nullptr || uiPlugin == nullptr || qeRnGetPluginHost() == nullptr)
        return;
    rendererPlugin = qeNewFromPool<QeUIRendererPlugin>(pool, *uiPlugin, pool);
    const QEerrno err = rendererPlugin != nullptr ? rendererPlugin->registerWithRenderer() : QE_ENOMEM;
    if (err != QE_OK) {
        qeTraceChannel("UI", "UI render plug-in not registered with the renderer (%d)\n", int(err));
        qeDeleteFromPoolAndNull(pool, rendererPlugin);
        return;
    }
    // With the window's device the UI draws in the game's frames, from the built shaders and
    // font pages beside the program, through the screen camera its layouts are made for.
    QeWindow* window = application != nullptr ? application->getWindow() : nullptr;
    QeGfxDX11* device = window != nullptr ? window->getDevice() : nullptr;
    // The plug-in stays registered without a device; it just gets no drawing data.
    if (device == nullptr)
        return;
    drawData = qeNewFromPool<QeUIRendererDrawData>(pool, *uiPlugin, kDrawDataFolder, *pool);
    if (drawData == nullptr)
        return;
    uiPlugin->setDrawSource(drawData);
    // These are the same numbers initialise gives the pointer's camera. They must change together,
    // or the pointer would pick somewhere other than where the layouts are drawn.
    uiPlugin->setScreenCamera(kScreenFieldOfView, kScreenAspect, kScreenNear, kScreenFar, QeVector4{0, 0, kScreenEyeZ, 1});
    rendererPlugin->setDrawData(drawData, device);
}

// Undoes createUISystem and joinRenderer. It can run with any of the objects missing, so a failed
// start, leaving the context and shutdown all use it, even one after another.
void QeUIModule::destroyUISystem()
{
    // The renderer's plug-in goes first: it refers to the UI system's render plug-in; the
    // drawing data after it, which the walk no longer asks.
    if (ui != nullptr && ui->getRenderPlugin() != nullptr)
        ui->getRenderPlugin()->setDrawSource(nullptr);
    qeDeleteFromPoolAndNull(pool, rendererPlugin);
    qeDeleteFromPoolAndNull(pool, drawData);
    if (ui != nullptr)
        ui->shutdown();
    qeDeleteFromPoolAndNull(pool, ui);
    // Comes after the UI system is deleted, so that the string pool is in place throughout its
    // shutdown and destruction.
    if (setStringPool)
        qeUIStringSetPool(nullptr);
    setStringPool = false;
}

// Null without a locale module or a key, so callers need a text of their own for that case.
const char* QeUIModule::localise(const char* key)
{
    return locale != nullptr && key != nullptr ? locale->lookup(key) : nullptr;
}

QeUIFontManager* QeUIModule::getFontManager()
{
    return ui != nullptr ? ui->getFontManager() : nullptr;
}

int32_t QeUIModule::getLanguage()
{
    return locale != nullptr ? locale->language() : 0;
}

QeApplicationStorage* QeUIModule::getStorage()
{
    return application != nullptr ? application->getStorage() : nullptr;
}

// The argument is ignored. `screenFadedOut` is recorded even when there is no UI system or fade to
// cover the screen.
void QeUIModule::fadeOut(uint32_t)
{
    screenFadedOut = true;
    if (QeUIScreenFade* fade = ui != nullptr ? ui->getScreenFade() : nullptr)
        fade->cover();
}

void QeUIModule::fadeIn()
{
    screenFadedOut = false;
    if (QeUIScreenFade* fade = ui != nullptr ? ui->getScreenFade() : nullptr)
        fade->uncover();
}

void QeUIModule::printOsd(float x, float y, const char* text)
{
    // The text goes through "%s" so that a percent sign in it, as in "50%", is printed and not
    // read as a format.
    if (debugOsd != nullptr && text != nullptr)
        debugOsd->printAt(x, y, "%s", text);
}

// Needs a live UI system: QE_EDOOFUS tells the caller it came before initialise or after the
// system was destroyed. registerMarshal keeps the same rule.
QEerrno QeUIModule::registerControlType(QeFactory* descriptor)
{
    if (ui == nullptr || ui->getControlFactories() == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    return ui->getControlFactories()->add(descriptor);
}

QEerrno QeUIModule::registerMarshal(QeUIMarshalFactory* descriptor)
{
    if (ui == nullptr || ui->getMarshals() == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    return ui->getMarshals()->add(descriptor);
}

template <class Factory>
static QEerrno registerFactory(QeDSTAssetSystem& assets, uint32_t type, QeIAllocPool* pool, QeUIHost& host,
                               QeAssetFactory** slot)
{
    Factory* factory = nullptr;
    // The call wants a pointer of the factory's own type, while the module keeps base pointers.
    // The slot is filled whatever the result, so that unregisterAssetFactories can find and free a
    // factory left by a failed call.
    const QEerrno err = qeRegisterNewAssetFactory(assets, type, pool, &factory, host);
    *slot = factory;
    return err;
}

QEerrno QeUIModule::registerAssetFactories()
{
    QeApplicationStorage* storage = getStorage();
    QeDSTAssetSystem* assets = storage != nullptr ? storage->getAssetSystem() : nullptr;
    // `packageFactory` stands for the whole set: the factories outlive the UI system when a
    // context is left, and initialising again must not register them twice. An application without
    // an asset system simply has no factories.
    if (assets == nullptr || packageFactory != nullptr)
        return QE_OK;
    QEerrno err = registerFactory<QeUIPackageAssetFactory>(*assets, QE_UI_PACKAGE_ASSET, pool, *this, &packageFactory);
    if (err == QE_OK)
        err = registerFactory<QeUIFontDatabaseAssetFactory>(*assets, QE_UI_FONT_DATABASE_ASSET, pool, *this,
                                                            &fontDatabaseFactory);
    if (err == QE_OK)
        err = registerFactory<QeUILayoutAssetFactory>(*assets, QE_UI_LAYOUT_ASSET, pool, *this, &layoutFactory);
    if (err == QE_OK)
        err = registerFactory<QeUIFontMetadataAssetFactory>(*assets, QE_UI_FONT_METADATA_ASSET, pool, *this,
                                                            &fontMetadataFactory);
    if (err == QE_OK)
        err = registerFactory<QeUITextStyleAssetFactory>(*assets, QE_UI_TEXT_STYLE_ASSET, pool, *this, &textStyleFactory);
    if (err == QE_OK)
        err = registerFactory<QeUIXAnimDatabaseAssetFactory>(*assets, QE_UI_XANIM_DATABASE_ASSET, pool, *this,
                                                             &xAnimFactory);
    return err;
}

// Goes through all the factories even after an error and returns the first one: if the second
// answers 3 and the fourth 5, the result is 3. Without an asset system they are only freed.
QEerrno QeUIModule::unregisterAssetFactories()
{
    QeApplicationStorage* storage = getStorage();
    QeDSTAssetSystem* assets = storage != nullptr ? storage->getAssetSystem() : nullptr;
    QEerrno result = QE_OK;
    for (QeAssetFactory** factory : {&packageFactory, &fontDatabaseFactory, &fontMetadataFactory, &textStyleFactory,
                                     &xAnimFactory, &layoutFactory}) {
        if (*factory == nullptr)
            continue;
        if (assets != nullptr) {
            const QEerrno err = assets->unregisterFactory(*factory);
            if (err != QE_OK && result == QE_OK)
                result = err; // it was not registered (3): nothing refers to it
        }
        // Deletes through the base pointer, whose virtual destructor lets the package and layout
        // factories free the assets still in their queues.
        qeDeleteFromPoolAndNull(pool, *factory);
    }
    return result;
}

// Makes the list on first need. While the storage lacks its group table, host or global set the
// answer is null and nothing is remembered, so a later call tries again.
QeAssetGroupRequestList* QeUIModule::getAssetGroupRequests()
{
    if (requests != nullptr || pool == nullptr || application == nullptr)
        return requests;
    QeApplicationStorage* storage = application->getStorage();
    if (storage == nullptr || storage->getAssetGroupTable() == nullptr || storage->getAssetGroupHost() == nullptr ||
        storage->getAssetGroupGlobalSet() == nullptr)
        return nullptr;
    requests = qeNewFromPool<QeAssetGroupRequestList>(pool, *pool, *storage->getAssetGroupTable(),
                                                       *storage->getAssetGroupGlobalSet(), *storage->getAssetGroupHost());
    return requests;
}

void QeUIModule::pollAssetGroupRequests()
{
    if (requests != nullptr)
        requests->poll();
}

// Run each update so that the UI's cameras follow the viewports. A viewport whose source answers
// false is skipped for this frame.
void QeUIModule::passViewportCameras()
{
    if (ui == nullptr || viewports == nullptr)
        return;
    const uint32_t count = viewports->getUIViewportCount();
    for (uint32_t i = 0; i < count; ++i) {
        QeUIViewportCamera camera;
        if (viewports->getUIViewport(i, &camera))
            ui->setCamera(camera.name, qeUIViewportFieldOfView(camera), qeUIViewportAspect(camera), camera.nearClip,
                          camera.farClip, camera.position, camera.orientation);
    }
}

// The hand-overs and cameras come before the UI system's own update, so packages and layouts that
// arrived, and this frame's views, are already known to it when it steps.
QEerrno QeUIModule::update(const QeFrameTiming& timing)
{
    pollAssetGroupRequests();
    // The cast holds because registerAssetFactories fills this slot only with a
    // QeUIPackageAssetFactory; the same goes for the layout slot below.
    if (packageFactory != nullptr)
        static_cast<QeUIPackageAssetFactory*>(packageFactory)->handOver();
    if (layoutFactory != nullptr)
        static_cast<QeUILayoutAssetFactory*>(layoutFactory)->handOver();
    passViewportCameras();
    if (ui != nullptr)
        ui->update(timing.realDelta);
    return QE_OK;
}

QEerrno QeUIModule::synchronise()
{
    if (ui == nullptr || !ui->isInitialised())
        return QE_OK;
    // The refresh is skipped when no layout is loaded, but the render frame is begun either way,
    // and after the refresh.
    if (ui->getLoadedLayouts() > 0)
        ui->refreshLayout();
    ui->beginRenderFrame();
    return QE_OK;
}

void QeUIModule::refreshLayout()
{
    if (ui != nullptr)
        ui->refreshLayout();
}

void QeUIModule::unloadTrackedGroups(bool includeFailed)
{
    if (requests != nullptr)
        requests->unloadTracked(includeFailed);
}

// Must run while `ui` still exists, since releasing a departed package or layout takes it out of
// the UI system. Arrivals still queued are not started.
void QeUIModule::releaseDepartedAssets()
{
    if (packageFactory != nullptr)
        static_cast<QeUIPackageAssetFactory*>(packageFactory)->releaseDepartures();
    if (layoutFactory != nullptr)
        static_cast<QeUILayoutAssetFactory*>(layoutFactory)->releaseDepartures();
}

// The factories and the request list survive this, ready for another initialise. Groups are
// unloaded last, when the UI system is gone, so assets leaving with them no longer reach it.
QEerrno QeUIModule::onContextLeft()
{
    releaseDepartedAssets();
    destroyUISystem();
    unloadTrackedGroups(true);
    return QE_OK;
}

// Unlike onContextLeft this also frees the factories and the request list, the list only after its
// groups were unloaded through it. An error from unregistering does not stop the rest; it is
// returned at the end.
QEerrno QeUIModule::shutdown()
{
    releaseDepartedAssets();
    const QEerrno result = unregisterAssetFactories();
    destroyUISystem();
    unloadTrackedGroups(false);
    qeDeleteFromPoolAndNull(pool, requests);
    return result;
}

} // namespace qevo
