// An input module over test doubles: a fake module system with the application (settings, a
// loose data folder mounted through the file-stream device), the object builder, the script
// system and the event system, the inter-thread directory with an "update_task" queue, and an
// initialised console whose lines the rig collects. Libraries the settings name are the real
// ones; tests add fake libraries to the module's input system for devices they drive.
#pragma once
#include "engine/systems/debug/QeDebugOSDModule.h"
#include "engine/systems/event_system/QeEventModule.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/storage/devices/QeStorageDeviceFileStream.h"
#include "architecture/low_level/storage/file_system/QeFileStream.h"
#include "architecture/low_level/storage/file_system/QeFileSystemWin32.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/QeConfig.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/threads/QeThread.h"
#include "engine/source/input/system/QeFakeInputLibrary.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace inputmodtest {

// One message posted to "update_task".
struct Posted {
    std::string type;
    qevo::QeInputSourceRef source;
    int32_t slot;
};

// The build's data folder, or another, mounted as "/" through the file-stream device.
class LooseFolder {
public:
    explicit LooseFolder(const std::string& folder);
    ~LooseFolder();
    qevo::QeStorageManager* getStorage() const { return storage.get(); }

private:
    qetest::QeTestBuffer buffer;
    qevo::QeLockedPool<qevo::QeMemoryHeap> pool;
    std::string folder;
    qevo::QeFileSystemWin32 files;
    std::unique_ptr<qevo::QeFileStream> stream;
    std::unique_ptr<qevo::QeStorageManager> storage;
    std::unique_ptr<qevo::QeThread> deviceThread;
    qevo::QeStorageMount* mount = nullptr;
};

class InputModuleRig {
public:
    // settings: "key=value" lines for the configuration; folder: the data folder mounted (the
    // build's data by default).
    explicit InputModuleRig(const std::vector<std::string>& settings = {}, const std::string& folder = "");
    ~InputModuleRig();

    // The module's initialise after its dependencies resolved.
    qevo::QEerrno start();
    void stop();
    // One module update of `seconds`, then every message posted to "update_task" is collected.
    void update(double seconds = 1.0 / 60.0);
    // A fake library of `kind` added to the running module's input system.
    qetest::QeFakeInputLibrary* addPads();
    // Builds an object of one "Input" component named `name` with the id bytes all `idByte`;
    // the component stays until release.
    qevo::QeInputComponent* makeComponent(const char* name, uint8_t idByte);
    // The template "inputonly" (one "Input" component), made on first use.
    void ensureInputTemplate();
    void releaseComponents();
    // Runs a console line; the lines printed meanwhile.
    std::vector<std::string> console(const char* line, qevo::QEerrno* result = nullptr);
    // Runs Lua in the scripts' "application" environment; its code.
    qevo::QEerrno lua(const char* text);
    lua_State* luaState() const;
    // A slot's source index, or -1 when it has none.
    int32_t slotSource(uint32_t slot) const;

    qevo::QeInputSystem& input() const { return *module.getInputSystem(); }

    struct Directory {
        Directory(qetest::QeTestHeap* generic, qetest::QeTestHeap* storage)
        {
            qevo::QeInterThreadDirectory::initialise(generic, storage);
        }
        ~Directory() { qevo::QeInterThreadDirectory::shutdown(); }
    };
    qetest::QeTestHeap directoryGeneric{"IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20};
    qetest::QeTestHeap directoryStorage{"IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20};
    Directory directory{&directoryGeneric, &directoryStorage};
    qetest::QeTestPool pool;      // the module's
    qetest::QeTestPool otherPool; // everything else's
    std::unique_ptr<LooseFolder> folder;
    std::unique_ptr<qevo::QeMessageQueue> updateQueue;
    qevo::QeConfig config;
    qevo::QeDSTAssetSystem assets{otherPool};
    qetest::QeFakeModuleSystem system{&otherPool};
    qevo::QeApplicationServices application;
    qevo::QeGameObjectBuilderModule builder;
    qevo::QeScriptSystemModule scripts;
    qevo::QeWorldObjectModule worldObjects;
    qevo::QeDebugOSDModule debugOSD;
    qevo::QeEventModule events;
    qevo::QeInputSystemModule module;
    std::vector<Posted> posted;
    std::vector<qevo::QeGameComponent*> objects;
    bool started = false;
};

} // namespace inputmodtest
