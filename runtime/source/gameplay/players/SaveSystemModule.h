// The save-system modules. "SaveSystemModule" owns the "SaveSystem" worker's queue of save
// requests (SaveRequest) and handles them in its update; it writes no collection, so every request
// completes with 78. The renderer module is a type record only.
// Their creators are the game's (main/).
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {
class QeApplicationServices;
class QeMessage;
class QeMessageQueue;
} // namespace qevo

namespace game {

class SaveSystemModule : public qevo::QeModule {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SaveSystemModul", parent "Module"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    qevo::QEerrno resolveDependencies(qevo::QeModuleSystem& system) override; // "Application": 22
    // The "SaveSystem" queue in the application's message pools: 14 when a pool is missing, 12
    // when the queue cannot be made.
    qevo::QEerrno initialise() override;
    qevo::QEerrno update(const qevo::QeFrameTiming& timing) override; // handles what is queued
    qevo::QEerrno shutdown() override; // queued requests are dropped uncompleted

private:
    static uint32_t onSaveRequest(void* self, qevo::QeMessage* message);
    qevo::QeApplicationServices* application = nullptr;
    qevo::QeMessageQueue* queue = nullptr; // from the application pool
};

class SaveSystemRendererModule : public qevo::QeModule {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SaveSystemRende", parent "Module"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

} // namespace game
