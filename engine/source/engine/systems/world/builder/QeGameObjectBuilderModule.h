// The game-object builder module (listed as "GameObjectBuilder"): owns the definitions every object
// is built from (the component factory list, the templates and the asset system components resolve
// assets through), in the pool "IXO_GAME_OBJECT_DEFS" of the "UPDATE" context. Update thread.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeApplicationServices;
class QeGameObjectDefinitions;
class QeIAllocPool;

class QeGameObjectBuilderModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "GameObjModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeGameObjectBuilderModule() override;

    // Set up before initialise by whoever creates the module; otherwise taken from "Application".
    void setPool(QeIAllocPool* newPool) { pool = newPool; }

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "Application"
    // 14 without the pool, 12 when the definitions cannot be made, 37 when already done.
    QEerrno initialise() override;
    QEerrno shutdown() override; // destroys every template and the definitions

    QeGameObjectDefinitions* getDefinitions() const { return definitions; }

private:
    QeApplicationServices* application = nullptr;
    QeIAllocPool* pool = nullptr;
    QeGameObjectDefinitions* definitions = nullptr; // from pool
};

} // namespace qevo
