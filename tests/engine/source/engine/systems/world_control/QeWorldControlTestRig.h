// The world control module over the input module's rig, with the world-object, message
// dispatcher, object control, streaming and renderer modules it needs, a bundle loader that is
// never started (tests complete the handles a step waits on, in place of its thread), and an
// "application_object" queue that records every "ExitAllowed" posted.
#pragma once
#include "QeInputModuleTestRig.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "engine/systems/services/QeStreamingSystemModule.h"
#include "engine/systems/world/builder/QeGameObjectInstance.h"
#include "engine/systems/world/objects/QeWorldMessageDispatcherModule.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "engine/systems/world_control/QeWorldLoader.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"

#include <memory>
#include <string>
#include <vector>

namespace worldtest {

// Loader callbacks that record what they heard.
struct Heard {
    std::vector<qevo::QEerrno> codes;
    static void note(void* self, qevo::QEerrno result) { static_cast<Heard*>(self)->codes.push_back(result); }
    qevo::QeWorldCallback callback() { return qevo::QeWorldCallback{&note, this}; }
};

class WorldControlRig {
public:
    WorldControlRig();
    ~WorldControlRig();

    // One update of every module the world needs, `seconds` long; the lines the console and the
    // scripts printed meanwhile are appended to `printed`.
    void update(double seconds = 1.0 / 60.0);
    // Updates until the loader's state is `state` or `limit` updates ran; the updates used.
    uint32_t updateUntil(uint32_t state, uint32_t limit = 64);
    std::vector<std::string> console(const char* line, qevo::QEerrno* result = nullptr);
    qevo::QEerrno lua(const char* text); // lines printed go to `printed`
    // Reads an asset-groups document into the module's table.
    qevo::QEerrno addGroups(const char* document);
    // Completes every pending handle of the list as the loader thread would.
    static void complete(qevo::QeBundleHandleList& handles, bool loads = true, qevo::QEerrno error = qevo::QE_OK);
    // Holds path in set with its load completed (a bundle loaded already).
    void holdLoaded(qevo::QeBundleSet& set, const char* path);
    // Builds an active world object of one "Input" component named `name`, ids all `idByte`.
    qevo::QeWorldObjectRecord* makeObject(const char* name, uint8_t idByte);
    // The world's objects again as the world's bundle would make them (inactive while reloading).
    void remakeObjects();
    std::vector<std::string> objectNames() const; // the active objects, in order

    qevo::QeWorldLoader& loader() { return *module.getLoader(); }
    qevo::QeBundleSet& manual() { return *module.getManualSet(); }
    qevo::QeBundleSet& global() { return *module.getGlobalSet(); }
    qevo::QeBundleSet& streaming() { return *module.getStreamingSet(); }

    inputmodtest::InputModuleRig rig;
    qetest::QeTestHeap staging{"IXO_DST_ASSET_TEMP_BUNDLE", 1u << 20};
    std::unique_ptr<qevo::QeBundleLoader> bundleLoader;
    std::unique_ptr<qevo::QeMessageQueue> applicationQueue;
    qevo::QePropertiesModule properties;
    qevo::QeWorldMessageDispatcherModule dispatcher;
    qevo::QeWorldObjectControlModule objectControl;
    qevo::QeStreamingSystemModule streamingModule;
    qevo::QeRendererModule renderer;
    qevo::QeWorldControlModule module;
    qevo::QEerrno initialised = qevo::QE_OK;
    std::vector<int> exitAllowed; // every "ExitAllowed" value posted, in order
    std::vector<std::string> printed;
    std::vector<std::unique_ptr<qevo::QeGameObjectInstance>> descriptions;
};

} // namespace worldtest
