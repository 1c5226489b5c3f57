// The UI plug-in's view of the renderer's name tables: its passes and stages go into the
// renderer's pass table and its scenes into the scene manager's scene-id table, added when absent
// so the pipeline script and the plug-in agree on ids whichever names them first.
#pragma once
#include "architecture/high_level/ui/QeUIRenderJobs.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

namespace qevo {

class QeRnPassTable;
class QeRnSceneIdTable;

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
// (after the pipeline script ran). Render thread, like the renderer's other plug-ins.
class QeUIRendererPlugin final : public QeRnPlugin {
public:
    QeUIRendererPlugin(QeUIRenderPlugin& ui, QeIAllocPool* pool) : QeRnPlugin(pool), ui(ui) {}
    // 6 without a published plug-in host; the host's code when its list is full.
    QEerrno registerWithRenderer() { return registerWithHost(nullptr, nullptr); }

    void registerStageNames(QeRnPassTable& passTable) override;
    void registerSceneIds(QeRnSceneIdTable& sceneIds) override;
    QEerrno bindPasses() override;

private:
    QeUIRenderPlugin& ui;
};

} // namespace qevo
