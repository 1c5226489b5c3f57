// The UI module ("UIModule"), what the game flow needs of it: it owns the UI system
// (flow callbacks, entry points, headless screens) and the asset-group requests that report
// back, which its update polls before it updates the UI system. The requests exist once the
// world control module has published its asset-group table. Update thread only.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeApplicationServices;
class QeAssetFactory;
class QeAssetGroupRequestList;
class QeIAllocPool;
class QeUISystem;

class QeUIModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "UIModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeUIModule() override;

    // Set before initialise to use this instead of the application's "IXO_UI" (tests).
    void setPool(QeIAllocPool* newPool) { pool = newPool; }

    QEerrno resolveDependencies(QeModuleSystem& system) override; // "Application" when present
    // Makes the UI system from "IXO_UI" of "UPDATE" and initialises it (strings from
    // "IXO_UI_STRING"): 12 without the pool or memory for the system. A system that cannot be
    // initialised is traced and kept for the flow callbacks and headless screens. Then registers
    // the font ('UIFD', 'UIFM'), text-style ('UITS') and XAnim ('UIXA') asset factories with the
    // application's asset system, when it has one: 12 when a factory cannot be had, or the registry's error.
    QEerrno initialise() override;
    // Polls the pending requests, then updates the UI system. 0.
    QEerrno update(const QeFrameTiming& timing) override;
    // While the update thread is idle: measures the loaded element trees after the frame's game
    // logic and walks them into the render plug-in's items, so no control changes an element
    // while it is walked. 0.
    QEerrno synchronise() override;
    QEerrno onContextLeft() override; // unloads every tracked group
    QEerrno shutdown() override;

    QeUISystem* getUISystem() const { return ui; }
    // The requests, made on first use; null until the asset-group table is published.
    QeAssetGroupRequestList* getAssetGroupRequests();
    void refreshLayout();
    QeIAllocPool* getPool() const { return pool; }

    // One poll of the pending requests: each whose loads have all finished gets its callback
    // with 0 or the last failure, then moves to the loaded list (freed when it failed).
    void pollAssetGroupRequests();
    // Unloads the groups of every tracked request and frees them all.
    void unloadTrackedGroups(bool includeFailed);

    // The screen fade, out (the race start passes 0) and in again. Until the UI renderer draws
    // it only the state is kept.
    void fadeOut(uint32_t) { screenFadedOut = true; }
    void fadeIn() { screenFadedOut = false; }
    bool isScreenFadedOut() const { return screenFadedOut; }

private:
    QEerrno registerAssetFactories();
    QEerrno unregisterAssetFactories();

    QeApplicationServices* application = nullptr;
    QeIAllocPool* pool = nullptr;
    QeUISystem* ui = nullptr;                         // from pool
    QeAssetGroupRequestList* requests = nullptr;      // from pool
    bool screenFadedOut = false;
    QeAssetFactory* fontDatabaseFactory = nullptr; // 'UIFD', from pool
    QeAssetFactory* fontMetadataFactory = nullptr; // 'UIFM', from pool
    QeAssetFactory* textStyleFactory = nullptr;    // 'UITS', from pool
    QeAssetFactory* xAnimFactory = nullptr;        // 'UIXA', from pool
};

} // namespace qevo
