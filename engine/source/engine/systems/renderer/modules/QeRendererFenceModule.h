// The renderer fence module ("RendererFence"): owns the event that ends the render thread's
// frame loop. Its step (update thread, after the flush step) waits for the flush job, so every
// pose of the frame is in the display list, then sets the event; the synchronise point resets it.
#pragma once
#include "base/core/threads/QeEvent.h"
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeRendererFlushModule;

class QeRendererFenceModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "RendererFence", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "RendererFlush"
    QEerrno schedulerEntry(const QeFrameTiming& timing) override; // the fence step
    QEerrno synchronise() override;                                // resets the fence event; 0

    // Waits for the flush job when the flush module is active, then sets the fence event. 0.
    QEerrno step();
    QeEvent& getFenceEvent() { return fence; }

private:
    QeEvent fence; // auto-reset, not set
    QeRendererFlushModule* flush = nullptr;
};

} // namespace qevo
