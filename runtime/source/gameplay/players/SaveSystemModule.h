// The save-system modules. "SaveSystemModule" owns the save worker and the "SaveSystem" queue:
// systems register their collections once, then post "SavePlease" / "LoadPlease" naming one;
// the module's update hands the queue's messages to the worker and runs the worker's update.
// The renderer module keeps the "SaveRender" queue, whose notices draw nothing yet.
// Their creators are the game's (main/).
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {
class QeApplicationServices;
class QeIAllocPool;
class QeMessage;
class QeMessageQueue;
struct QeConsoleArgList;
} // namespace qevo

namespace game {

class SaveClock;
class SaveCollection;
class SaveRequest;
class SaveStorageWorker;
struct SaveUserInfo;

// Something a system saves through the save system (the ghosts, a profile part), named after the
// storage target it is saved to when it registers.
struct SaveItem {
    static constexpr uint32_t kNameBytes = 128;
    char name[kNameBytes] = "";
};

class SaveSystemModule : public qevo::QeModule {
public:
    static constexpr uint32_t kMaxSaveItems = 16;

    static const qevo::QeObjectTypeInfo typeInfo; // "SaveSystemModul", parent "Module"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    qevo::QEerrno resolveDependencies(qevo::QeModuleSystem& system) override; // "Application": 22
    // The worker and the "SaveSystem" queue from the update heap's "SAVE" pool: 12 when a pool
    // is missing or the worker cannot be made.
    qevo::QEerrno initialise() override;
    qevo::QEerrno update(const qevo::QeFrameTiming& timing) override;
    qevo::QEerrno shutdown() override; // a running save thread is stopped and waited for

    // Once per collection, before its owner posts requests; 12 when the list is full.
    qevo::QEerrno registerCollection(SaveCollection* collection);
    void unregisterCollection(SaveCollection* collection);
    SaveStorageWorker* getWorker() const { return worker; }
    // The name the storage target reports: the save root the worker writes under; "" before
    // initialise.
    const char* storageTargetName() const;
    // Names the item after the storage target (cut to 127 characters) and appends it to the
    // items; 22 for null, 12 when the list is full. The item stays its owner's: it unregisters
    // before it goes.
    qevo::QEerrno registerSaveItem(SaveItem* item);
    void unregisterSaveItem(SaveItem* item);
    uint32_t getSaveItemCount() const { return saveItemCount; }
    SaveItem* getSaveItem(uint32_t index) const { return index < saveItemCount ? saveItems[index] : nullptr; }
    // "SaveSystem.stubResult": at 0 or above every "SavePlease" and "LoadPlease" completes with
    // that code as the queue hands it over, and nothing is read or written (the front end's
    // tests choose the outcome); -1, the default, leaves them to the worker.
    int32_t getStubResult() const { return stubResult; }
    // Update thread. `object` hears no more completions: its requests still in the queue, those
    // waiting in the worker and the one running are carried out, but none calls it back. A
    // requester calls this before it goes.
    void forgetRequester(const void* object);
    // Tests: the waits of the save threads.
    void setClock(SaveClock* clock) { testClock = clock; }

private:
    static uint32_t onSave(void* self, qevo::QeMessage* message);
    static uint32_t onLoad(void* self, qevo::QeMessage* message);
    static uint32_t onSignout(void* self, qevo::QeMessage* message);
    static uint32_t onReset(void* self, qevo::QeMessage* message);
    static uint32_t onShutdown(void* self, qevo::QeMessage* message);
    static qevo::QEerrno onTestSave(const qevo::QeConsoleArgList& args, void* self);
    static qevo::QEerrno onTestLoad(const qevo::QeConsoleArgList& args, void* self);
    qevo::QEerrno consoleRequest(const qevo::QeConsoleArgList& args, bool save);
    bool completeAsStub(const SaveRequest& request) const; // true when the stub answered
    // The request, without its completion when its requester was forgotten during this dispatch.
    SaveRequest keptRequest(const SaveRequest& request) const;
    void dispatchQueue();

    void registerHandlers();

    qevo::QeApplicationServices* application = nullptr;
    qevo::QeIAllocPool* pool = nullptr; // "SAVE"
    qevo::QeMessageQueue* queue = nullptr;
    SaveStorageWorker* worker = nullptr;
    SaveUserInfo* user = nullptr;
    SaveClock* testClock = nullptr;
    SaveItem* saveItems[kMaxSaveItems] = {};
    uint32_t saveItemCount = 0;
    int32_t stubResult = -1;
    bool commandsRegistered = false;
    // The requesters forgotten while the queue is dispatched (a completion may destroy another).
    static constexpr uint32_t kMaxForgotten = 8;
    const void* forgotten[kMaxForgotten] = {};
    uint32_t forgottenCount = 0;
    uint32_t dispatchDepth = 0;
};

class SaveSystemRendererModule : public qevo::QeModule {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SaveSystemRende", parent "Module"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

} // namespace game
