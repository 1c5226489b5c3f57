// The save-system modules, so far their least form: type records that the game module resolves
// "SaveSystemModule" by; they save nothing yet. Their creators are the game's (main/).
#pragma once
#include "engine/systems/modules/QeModule.h"

namespace game {

class SaveSystemModule : public qevo::QeModule {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SaveSystemModul", parent "Module"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

class SaveSystemRendererModule : public qevo::QeModule {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SaveSystemRende", parent "Module"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

} // namespace game
