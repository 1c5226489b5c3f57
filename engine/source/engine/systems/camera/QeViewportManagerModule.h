// The viewport manager ("ViewportManager"): owns the viewports of the current split-screen
// layout and once per frame hands each viewport's camera to the renderer through one render
// camera. The game chooses the layout by number and writes every viewport's view each frame;
// a layout change rebuilds the list with default views. Event graphs reach it through the
// "Splitscreen" node. Runs on the thread of its schedule (the update thread); nothing is locked.
#pragma once
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/services/QeUIModule.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeEventModule;
class QeIAllocPool;
class QePhysicsSystemModule;
class QeRenderCamera;
class QeRendererFrameSyncModule;
class QeRendererModule;
template <class T>
class QeArray;

struct QeViewportRect {
    float x, y, width, height; // fractions of the screen
};

struct QeViewport {
    char name[16];       // the renderer's scene camera, zero-filled: "camera0" to "camera3"
    QeCameraView view;   // written by the game every frame
    QeViewportRect rectangle;
};

class QeViewportManagerModule : public QeModule, public QeUIViewportSource {
public:
    static const QeObjectTypeInfo typeInfo; // "ViewportManager", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // The split-screen layouts by number, as event graphs name them.
    enum LayoutId : uint32_t {
        kLayoutFullscreen = 0,
        kLayoutSplitH = 1, // two views, one above the other
        kLayoutSplitV = 2, // two views side by side
        kLayoutSplit4 = 3, // four quarters
        kLayoutCount = 4,
        kNoLayout = 5,
    };

    QeViewportManagerModule();
    ~QeViewportManagerModule() override;

    // Set before initialise by whoever creates the module without an application (tests);
    // otherwise the pool "IXO_APPLICATION" of "APPLICATION".
    void setPool(QeIAllocPool* newPool) { pool = newPool; }

    // "Application" and "RendererModule" are required (22, recorded, when missing or of another
    // type); "PhysicsSystem", "RendererFrameSyncModule" and "EventSystem" may be missing.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // 14 without the pool, 12 when the render camera or the list cannot be made; then the
    // fullscreen layout and, with the event module, the "Splitscreen" node type.
    QEerrno initialise() override;
    // Posts every viewport's camera: name, projection, placement; with the frame-sync module
    // also the view-projection (and the physics view record's position and view-projection).
    QEerrno update(const QeFrameTiming& timing) override;
    // Frees the list and the render camera; a second call does nothing. 0.
    QEerrno shutdown() override;

    // The current layout again does nothing; above 3 the list is emptied and the renderer's
    // layout kept. A viewport that cannot be appended is left out.
    void setLayout(uint32_t layout);
    uint32_t getLayout() const { return currentLayout; }
    uint32_t viewportCount() const;
    // Null for an index at or beyond viewportCount.
    QeViewport* viewport(uint32_t index);

    // What the UI module reads each update (the manager hands itself to a "UIModule" at
    // initialise and takes itself back at shutdown).
    uint32_t getUIViewportCount() const override { return viewportCount(); }
    bool getUIViewport(uint32_t index, QeUIViewportCamera* out) const override;

    // The "Splitscreen" node's callback, with the manager as context: layouts 0 to 4; 0.
    static QEerrno onSplitscreen(void* context, uint32_t layout);

private:
    QeApplicationServices* application;
    QeRendererModule* renderer;
    QePhysicsSystemModule* physics;          // may be null
    QeRendererFrameSyncModule* frameSync;    // may be null
    QeEventModule* events;                   // may be null
    QeUIModule* ui = nullptr;                // may be null
    QeIAllocPool* pool;
    QeRenderCamera* renderCamera;            // owned, from pool; shared by every viewport
    uint32_t currentLayout;
    QeArray<QeViewport>* viewports;          // owned, from pool
};

} // namespace qevo
