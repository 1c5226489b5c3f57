// The resource factories of material types ("TY"), materials ("MT"), mesh groups ("MH"), model
// LODs ("ML") and models ("MD"), registered with the resource manager at construction and unregistered at
// destruction. Both read their asset's
// header bytes; the environment says where objects and command blocks come from and which
// pass table, parameter system, skeleton plugin and debug display the loaders inform.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/materials/QeRnMaterialType.h"

namespace qevo {

class QeRnResourceFactories;
class QeRnResourceFactory;

class QeRnMaterialResources {
public:
    QeRnMaterialResources(QeRnResourceFactories& manager, const QeRnMaterialEnvironment& env);
    ~QeRnMaterialResources();
    QeRnMaterialResources(const QeRnMaterialResources&) = delete;
    QeRnMaterialResources& operator=(const QeRnMaterialResources&) = delete;
    QEerrno getCreateError() const { return createError; } // 12, or the registration's code

private:
    QeRnResourceFactories* manager;
    QeRnMaterialEnvironment env;
    QeRnResourceFactory* factories[5];
    QEerrno createError;
};

} // namespace qevo
