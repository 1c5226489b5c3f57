// The UI plug-in's view of the renderer's name tables: its passes and stages go into the
// renderer's pass table and its scenes into the scene manager's scene-id table, added when absent
// so the pipeline script and the plug-in agree on ids whichever names them first.
#pragma once
#include "architecture/high_level/ui/QeUIRenderJobs.h"

namespace qevo {

class QeRnPassTable;
class QeRnSceneIdTable;

class QeUIRendererNames : public QeUIRenderNames {
public:
    QeUIRendererNames(QeRnPassTable& passes, QeRnSceneIdTable& scenes) : passes(passes), scenes(scenes) {}
    uint32_t findStage(const char* name) const override;
    uint32_t findPass(const char* name) const override;
    uint32_t findScene(const char* name) const override;

private:
    QeRnPassTable& passes;
    QeRnSceneIdTable& scenes;
};

} // namespace qevo
