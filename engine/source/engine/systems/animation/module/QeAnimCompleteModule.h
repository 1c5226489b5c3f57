// The completion module ("AnimCompleteModule", listed as "AnimComplete"): its scheduler entry,
// later in the update thread's schedule than the animation module's, waits for that frame's jobs.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeAnimModule;

class QeAnimCompleteModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "AnimCompleteModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without a QeAnimModule "Anim"
    QEerrno schedulerEntry(const QeFrameTiming& timing) override;

    void setAnimModule(QeAnimModule* module) { anim = module; }

private:
    QeAnimModule* anim = nullptr; // not owned
};

} // namespace qevo
