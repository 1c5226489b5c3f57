// The sound module (found by the name "SoundModule"): the type record and the creator that other
// modules resolve it by. It plays nothing; every operation is the QeModule default.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeSoundModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "SoundModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

} // namespace qevo
