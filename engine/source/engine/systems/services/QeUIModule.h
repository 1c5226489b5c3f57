// The UI module (found by the name "UIModule"), so far its least form: the type record and the
// creator that other modules resolve it by; it shows nothing yet.
#pragma once
#include "engine/systems/modules/QeModule.h"

namespace qevo {

class QeUIModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "UIModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

} // namespace qevo
