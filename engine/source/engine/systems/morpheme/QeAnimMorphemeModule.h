// The animation-network module (found by the name "Morpheme"), so far its least form: the type
// record and the creator that other modules resolve it by; it runs no network yet.
#pragma once
#include "engine/systems/modules/QeModule.h"

namespace qevo {

class QeAnimMorphemeModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "MorphemeModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

} // namespace qevo
