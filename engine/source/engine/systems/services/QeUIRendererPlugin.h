// The UI plug-in's view of the renderer's name tables: its passes and stages go into the
// renderer's pass table and its scenes into the scene manager's scene-id table, added when absent
// so the pipeline script and the plug-in agree on ids whichever names them first.
#pragma once
#include "architecture/high_level/ui/QeUIRenderJobs.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

namespace qevo {

class QeGfxDX11;
class QeRnPassTable;
class QeRnSceneIdTable;
class QeUIRendererDrawData;

class QeUIRendererNames : public QeUIRenderNames {
public:
    // Either table may be null: its names then find no room.
    QeUIRendererNames(QeRnPassTable* passes, QeRnSceneIdTable* scenes) : passes(passes), scenes(scenes) {}
    uint32_t findStage(const char* name) const override;
    uint32_t findPass(const char* name) const override;
    uint32_t findScene(const char* name) const override;

private:
    QeRnPassTable* passes;
    QeRnSceneIdTable* scenes;
};

// The UI render plug-in as one of the renderer's plug-ins: it names the UI passes, stages and
// scenes when the renderer registers names, and binds them again when the renderer is enabled
// (after the pipeline script ran). As a visibility-job source it hands each view's UI sort jobs
// to the renderer's job list; their records reach the view's UI scenes as renderer commands.
// Render thread, like the renderer's other plug-ins; the jobs run on the renderer's workers.
class QeUIRendererPlugin final : public QeRnPlugin, public QeRnSceneJobSource {
public:
    QeUIRendererPlugin(QeUIRenderPlugin& ui, QeIAllocPool* pool) : QeRnPlugin(pool), ui(ui) {}
    ~QeUIRendererPlugin() override;
    // 6 without a published plug-in host; the host's code when a list is full (nothing stays
    // registered then).
    QEerrno registerWithRenderer();

    void registerStageNames(QeRnPassTable& passTable) override;
    void registerSceneIds(QeRnSceneIdTable& sceneIds) override;
    QEerrno bindPasses() override;

    // The device objects of the UI's drawing data, when it has both (render thread): made at each
    // frame's start for what the walk filed since, and gone when the renderer is disabled.
    void setDrawData(QeUIRendererDrawData* data, QeGfxDX11* device)
    {
        drawData = data;
        drawDevice = device;
    }
    QEerrno reset() override;

    void beginFrame(uint32_t, uint32_t) override;
    void resetFrame() override {}
    // The view's scenes that draw UI passes or are UI scenes become the passes of one UI view;
    // nothing without frame memory.
    void addSceneJobs(const QeRnSceneJobRequest& request) override;

private:
    QeUIRenderPlugin& ui;
    QeUIRendererDrawData* drawData = nullptr; // not owned
    QeGfxDX11* drawDevice = nullptr;          // the window's
    bool sourceRegistered = false;
};

// The scene camera takes a projection as its parameters (it makes its matrix from them each
// frame, the viewport's aspect applied): a perspective's field of view and depth range with a
// pixel aspect of 1, or an orthographic box. Row vectors, depth 0..1 from near to far.
void qeUISetSceneCameraProjection(struct QeRnSceneCamera& camera, const QeMatrix4& projection);

// The UI's passes of one renderer view, made in the host's frame memory: per matching scene a UI
// pass whose sink lists its records in the scene. Null when the view has no UI scene, nothing is
// published or frame memory ran out. `ui` is read for its pass and scene masks and item counts.
struct QeUISceneView* qeUIMakeSceneView(const QeUIRenderPlugin& ui, const QeRnSceneJobRequest& request,
                                        QeUIRenderViewHost& host);

} // namespace qevo
