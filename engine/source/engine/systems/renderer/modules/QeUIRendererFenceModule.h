// The UI renderer fence module ("UIRendererFence"): once per frame, while the update thread is
// idle and after the UI module has measured its element trees, hands the UI system's render
// lists over: the element walk fills the render plug-in's items. Nothing is handed over while
// the UI system's render state is not ready (no measured trees this frame).
#pragma once
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeUIModule;

class QeUIRendererFenceModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "UIRendererFence", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "UIModule"
    QEerrno schedulerEntry(const QeFrameTiming& timing) override; // the hand-over; 0

    // The number of frames whose render lists were handed over.
    uint32_t getHandOvers() const { return handOvers; }

private:
    QeUIModule* ui = nullptr;
    uint32_t handOvers = 0;
};

} // namespace qevo
