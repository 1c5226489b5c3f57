// The renderer frame-sync module ("RendererFrameSyncModule"): runs where the update and render
// threads meet, while the update thread is idle, and flips the hand-over areas: the debug-draw
// camera matrix 0 (the view-projection the viewport manager writes on the update thread), the
// renderer's display lists.
#pragma once
#include "base/core/maths/QeVector.h"
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeRendererModule;

class QeRendererFrameSyncModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "RenderFrameSync", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeRendererFrameSyncModule();

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "RendererModule"
    // The hand-over: debug-draw camera matrix 0, then the display lists. 0.
    QEerrno update(const QeFrameTiming& timing) override;

    void setViewProjection(const QeMatrix4& matrix) { viewProjection = matrix; }
    const QeMatrix4& getViewProjection() const { return viewProjection; }

private:
    QeMatrix4 viewProjection; // identity until the first write
    QeRendererModule* renderer = nullptr;
};

} // namespace qevo
