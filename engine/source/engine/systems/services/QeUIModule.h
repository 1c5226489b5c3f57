// The UI module ("UIModule"): puts the UI system into the module system. It takes the UI pools,
// makes and initialises the UI system with itself as the host, registers the UI asset factories,
// forwards control-type and marshal registrations, hands the viewports' cameras to the UI
// system, tracks asset-group requests (polled before each UI update) and leaves the render
// hand-over to the UI renderer fence module. A module never resolved (tests and tools that set
// the pool themselves) runs without the links: no property registry, no viewports. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/services/QeUIHost.h"
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeApplicationServices;
class QeAssetFactory;
class QeAssetGroupRequestList;
class QeDebugOSDModule;
class QeFactory;
class QeIAllocPool;
class QePropertiesModule;
class QeUIMarshalFactory;
class QeUIRendererDrawData;
class QeUIRendererPlugin;
class QeUISystem;

// A viewport's camera as the UI module reads it. The four projection values are the viewport
// manager's: the view's width and height at the projection distance, and the two distances
// whose difference is that distance.
struct QeUIViewportCamera {
    const char* name; // the scene camera's, "camera0".."camera3"
    QeVector4 position;
    QeVector4 orientation; // quaternion x, y, z, w
    float nearClip, farClip;
    float width, height, distanceA, distanceB;
};

// The viewports whose cameras the UI module passes on each update (the viewport manager).
class QeUIViewportSource {
public:
    virtual ~QeUIViewportSource();
    virtual uint32_t getUIViewportCount() const = 0;
    virtual bool getUIViewport(uint32_t index, QeUIViewportCamera* out) const = 0; // false past the last
};

// The UI camera's vertical field of view (radians) and aspect for a viewport's projection values.
float qeUIViewportFieldOfView(const QeUIViewportCamera& camera);
float qeUIViewportAspect(const QeUIViewportCamera& camera);

class QeUIModule : public QeModule, public QeUIHost {
public:
    static const QeObjectTypeInfo typeInfo; // "UIModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeUIModule();
    ~QeUIModule() override;

    // Set before initialise to use this instead of the application's "IXO_UI" (tests); strings
    // then come from it too when the application has no "IXO_UI_STRING".
    void setPool(QeIAllocPool* newPool) { pool = newPool; }

    // Required, in this order: "Application", "Properties", "WorldControl", "CoreRenderer",
    // "LocaleModule", "ViewportManager" (22 at the first missing); "SoundModule", "DebugOSD" and
    // "InputSystem" (looked up after "Application") may be missing.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // The pools ("IXO_UI" and "IXO_UI_STRING" of "UPDATE": 12 without either; render lists
    // from "IXO_UI" without "IXO_UI_RENDERLIST"), the request lists, the property registry (14
    // without one), the UI system initialised with this host (12 or its code; a system that
    // cannot be initialised is traced and kept for the flow callbacks and headless screens when
    // the module was never resolved), then the asset factories when the application has an
    // asset system (12 or the registry's code), and "UI.allowFading".
    QEerrno initialise() override;
    // Polls the pending requests, passes the viewports' cameras, then updates the UI system. 0.
    QEerrno update(const QeFrameTiming& timing) override;
    // While the update thread is idle: measures the loaded element trees after the frame's game
    // logic and starts the render plug-in's frame; the fence module walks them afterwards. 0.
    QEerrno synchronise() override;
    // Shuts the UI system down and frees it, then unloads the groups of all three request lists.
    QEerrno onContextLeft() override;
    // Unregisters the factories (its result), frees the UI system, unloads the pending and
    // loaded groups, frees the lists.
    QEerrno shutdown() override;

    QeUISystem* getUISystem() const { return ui; }
    // The requests, made on first use; null until the asset-group table is published.
    QeAssetGroupRequestList* getAssetGroupRequests();
    void refreshLayout();
    QeIAllocPool* getPool() const { return pool; }

    // A control creator under its four-character code: 22 for null or code 0, 37 when the code
    // is taken (nothing added), 88 without an initialised UI system.
    QEerrno registerControlType(QeFactory* descriptor);
    // A data marshal under its name: the marshal registry's answer; 88 without one.
    QEerrno registerMarshal(QeUIMarshalFactory* descriptor);
    bool isReady() const { return true; }

    // One poll of the pending requests (see QeAssetGroupRequestList::poll).
    void pollAssetGroupRequests();
    // Unloads the groups of every tracked request and frees them all.
    void unloadTrackedGroups(bool includeFailed);
    // Passes every viewport's camera to the UI system (the update's second step).
    void passViewportCameras();
    // The viewport manager hands itself over; null takes it back.
    void setViewportSource(QeUIViewportSource* source) { viewports = source; }
    bool isFadingAllowed() const { return fadingAllowed; }

    // The screen fade, out (the race start passes 0) and in again: the UI system's screen fade
    // covers and uncovers when there is one; the state is kept either way.
    void fadeOut(uint32_t);
    void fadeIn();
    bool isScreenFadedOut() const { return screenFadedOut; }

    // QeUIHost
    QeIAllocPool& getAllocator() override { return *pool; }
    QeIAllocPool& getStringPool() override { return *stringPool; }
    QeUISystem* getSystem() override { return ui; }
    QeIAllocPool& getRenderListPool() override { return *renderListPool; }
    QePropertyRegistry* getPropertyRegistry() override { return propertyRegistry; }
    QeUIFontManager* getFontManager() override;
    QeModuleSystem* getModuleSystem() override { return moduleSystem; }
    QeLocaleModule* getLocale() override { return locale; }
    const char* localise(const char* key) override; // the locale's text; null without one or the key
    int32_t getLanguage() override;
    QeApplicationStorage* getStorage() override;
    QeModule* getSoundModule() override { return sound; }
    QeApplicationServices* getApplication() override { return application; }
    void printOsd(float x, float y, const char* text) override;

private:
    QEerrno takePools();
    QEerrno createUISystem();
    QEerrno registerAssetFactories();
    QEerrno unregisterAssetFactories();
    void destroyUISystem();
    // The UI packages and layouts that left are let go by the UI system and freed (they are
    // otherwise at the next update's hand-over).
    void releaseDepartedAssets();
    // The UI render plug-in joins the renderer's plug-ins when a renderer publishes its host.
    void joinRenderer();

    QeModuleSystem* moduleSystem = nullptr;
    QeApplicationServices* application = nullptr;
    QeModule* sound = nullptr;                // may be null
    QeDebugOSDModule* debugOsd = nullptr;     // may be null
    QeModule* input = nullptr;                // may be null
    QePropertiesModule* properties = nullptr;
    QeModule* worldControl = nullptr;
    QeModule* coreRenderer = nullptr;
    QeLocaleModule* locale = nullptr;
    QeModule* viewportManager = nullptr;
    QeUIViewportSource* viewports = nullptr;  // the viewport manager's, once it has initialised
    QePropertyRegistry* propertyRegistry = nullptr;
    QeIAllocPool* pool = nullptr;             // "IXO_UI"
    QeIAllocPool* stringPool = nullptr;       // "IXO_UI_STRING"
    QeIAllocPool* renderListPool = nullptr;   // "IXO_UI_RENDERLIST", else "IXO_UI"
    QeIAllocPool* debugPool = nullptr;        // "IXO_UI_DEBUG", may be null
    QeUISystem* ui = nullptr;                         // from pool
    QeUIRendererPlugin* rendererPlugin = nullptr;     // from pool; null without a renderer
    QeUIRendererDrawData* drawData = nullptr;         // from pool; null without a device
    QeAssetGroupRequestList* requests = nullptr;      // from pool
    bool resolved = false;
    bool setStringPool = false; // this module gave the UI strings their pool
    bool fadingAllowed = true;
    bool screenFadedOut = false;
    QeAssetFactory* packageFactory = nullptr;      // 'UIDF', from pool
    QeAssetFactory* layoutFactory = nullptr;       // 'UILD', from pool
    QeAssetFactory* fontDatabaseFactory = nullptr; // 'UIFD', from pool
    QeAssetFactory* fontMetadataFactory = nullptr; // 'UIFM', from pool
    QeAssetFactory* textStyleFactory = nullptr;    // 'UITS', from pool
    QeAssetFactory* xAnimFactory = nullptr;        // 'UIXA', from pool
};

} // namespace qevo
