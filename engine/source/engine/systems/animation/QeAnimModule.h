// The animation module ("AnimModule"). So far only its keyframe set-up: before anything else it
// makes ("UPDATE", "IXO_ANIMATION") the keyframe pool and creates the keyframe name table with
// the capacity of "Animation.initialStringsCapacity" (default 512). Players, jobs and the asset
// factories come with the rest of the module.
#pragma once
#include "engine/systems/modules/QeModule.h"

namespace qevo {

class QeApplicationServices;
class QeIAllocPool;

class QeAnimModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "AnimModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "Application"
    // 14 without the pool, 12 when the table cannot be made.
    QEerrno initialise() override;

    void setApplication(QeApplicationServices* module) { application = module; }
    void setPool(QeIAllocPool* newPool) { pool = newPool; } // before initialise; else from "Application"

private:
    QeApplicationServices* application = nullptr; // not owned
    QeIAllocPool* pool = nullptr;
};

} // namespace qevo
