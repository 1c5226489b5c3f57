// A sound module over the real neighbours it needs: an application whose storage is a loose
// scratch folder (with its asset system and bundle loader), an "UPDATE" heap context holding the
// sound pools as the test sizes them, settings, the object builder and the event system, and an
// initialised console whose lines the rig collects. The sound system runs on OpenAL Soft's null
// driver (the test main's setting).
#pragma once
#include "architecture/high_level/sound/QeSoundSystem.h"
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeConfig.h"
#include "base/core/memory/QeMemoryContext.h"
#include "base/core/memory/QeMemorySystem.h"
#include "engine/systems/debug/QeDebugOSDModule.h"
#include "engine/systems/event_system/QeEventModule.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/sound/QeSoundAssets.h"
#include "engine/systems/sound/QeSoundModule.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/modules/QeApplicationServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace soundmodtest {

// The application services with a storage of the test's own.
class Application : public qevo::QeApplicationServices {
public:
    void useStorage(qevo::QeApplicationStorage* storage)
    {
        setStorage(storage);
        setStorageManager(storage != nullptr ? storage->getStorageManager() : nullptr);
    }
};

// The pools of the "UPDATE" context as a memory-map document; a size of 0 leaves the pool out.
struct PoolSizes {
    uint32_t metaData = 2u << 20;
    uint32_t general = 8u << 20;
    uint32_t sampleData = 4u << 20;
};

class SoundModuleRig {
public:
    explicit SoundModuleRig(const PoolSizes& sizes = PoolSizes(), const std::vector<std::string>& settings = {});
    ~SoundModuleRig();

    // Resolve and initialise.
    qevo::QEerrno start();
    void stop();
    void update(double seconds = 1.0 / 60.0);
    // Runs a console line; the lines printed meanwhile.
    std::vector<std::string> console(const char* line, qevo::QEerrno* result = nullptr);

    // An asset of the type made through its registered factory over a copy of `bytes` kept by
    // the rig; null when the factory refused it.
    qevo::QeDSTAsset* create(uint32_t type, const std::string& bytes, uint64_t assetId);
    // The factory's destroy and buffer destroy.
    void destroy(uint32_t type, qevo::QeDSTAsset* asset, uint64_t assetId);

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
    qetest::QeTestPool root;
    qetest::QeTestPool otherPool;
    qevo::QeMemorySystem storagePool{qevo::QeAllocDesc("IXO_STORAGE")};
    qevo::QeMemoryContextTable contexts;
    qevo::QeConfig config;
    std::unique_ptr<qevo::QeApplicationStorage> storage;
    qetest::QeFakeModuleSystem system{&otherPool};
    Application application;
    qevo::QeGameObjectBuilderModule builder;
    qevo::QeWorldObjectModule worldObjects;
    qevo::QeDebugOSDModule debugOSD;
    qevo::QeEventModule events;
    qevo::QeSoundModule module;
    std::vector<std::unique_ptr<std::string>> blocks; // the assets' data
    std::string folder; // the storage's root: its "data" holds what the loader reads
    bool started = false;
};

} // namespace soundmodtest
