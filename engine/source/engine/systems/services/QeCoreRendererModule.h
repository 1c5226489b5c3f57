// The core renderer module (found by the name "CoreRenderer"), so far its least form: the type
// record and the creator that other modules resolve it by; it draws nothing yet.
#pragma once
#include "engine/systems/modules/QeModule.h"

namespace qevo {

class QeCoreRendererModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "CoreRenderer", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

} // namespace qevo
