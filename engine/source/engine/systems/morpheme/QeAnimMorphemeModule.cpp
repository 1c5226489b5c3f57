// The module's type record and creator; every operation keeps the QeModule default for now.
#include "engine/systems/morpheme/QeAnimMorphemeModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/modules/QeModuleCreator.h"

namespace qevo {

const QeObjectTypeInfo QeAnimMorphemeModule::typeInfo("MorphemeModule", "QeAnimMorphemeModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeAnimMorphemeModule::getTypeInfo() const
{
    return &typeInfo;
}

static QeModuleCreatorOf<QeAnimMorphemeModule> s_creator("QeAnimMorphemeModule");

} // namespace qevo
