// A game module with its 74 systems started against the project's memory maps, the engine
// modules it resolves, the inter-thread directory and "WorldMessages": shared by the tests that
// need the game's real systems.
#pragma once
#include "base/core/memory/QeMemoryContext.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "gameplay/GameModule.h"
#include "gameplay/GameRenderModule.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

namespace gametest {

using namespace game;
using namespace qevo;

// Every pool name (heaps, slots, buckets ...) a project memory map declares.
inline std::set<std::string> declaredPools(const char* file)
{
    const std::string text = qetest::readFile(qetest::sourcePath(file));
    // Finds only elements with an upper-case tag whose first attribute is name, with a value of
    // capitals, digits and underscores. A pool written any other way would be left out without an
    // error. Static, so the pattern is compiled once.
    static const std::regex named("<[A-Z]+ name=\"([A-Z0-9_]+)\"");
    std::set<std::string> names;
    // A name that appears more than once in a map is kept once, so it gets a single heap.
    for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

// Each row holds a context name and its file. The row number is also the context index given to
// loadContext(), so the order of the rows matters.
inline const char* const kMaps[3][2] = {
    {"UPDATE", "data/system/memory_map_update.xml"},
    {"APPLICATION", "data/system/memory_map_application.xml"},
    {"RENDER", "data/system/memory_map_render.xml"},
};

// The project's three heap contexts with every declared pool as a small heap of its own (the few
// that start with whole buffers, large ones).
struct ProjectContexts {
    ProjectContexts()
    {
        // The region and its root pool are set up before the first context is loaded, and all
        // three contexts share them.
        EXPECT_EQ(table.setupRegions(1), QE_OK);
        EXPECT_EQ(table.setRegionRootPool(0, &root), QE_OK);
        for (uint32_t i = 0; i < 3; ++i) {
            std::string text = std::string("<memorymap name=\"") + kMaps[i][0] + "\" shared=\"1\">";
            // Nested pools are flattened: each name becomes a heap directly under the memory map,
            // whatever kind it was in the project. Three names get 2M and the rest 128K; a system
            // that needs a larger buffer at start must have its pool added to this test.
            for (const std::string& name : declaredPools(kMaps[i][1]))
                text += "<HEAP name=\"" + name + "\" size=\"" + (name == "UPDATE_TASK" || name == "GAME_VALUE_DB" || name == "GHOST" ? "2M" : "128K") + "\"/>";
            text += "</memorymap>";
            qetest::XmlDoc map(text);
            EXPECT_EQ(table.loadContext(map.reader, nullptr, i), QE_OK) << kMaps[i][0];
        }
    }
    // Declared before the table, so it is destroyed after the table that uses it.
    qetest::QeTestPool root;
    QeMemoryContextTable table;
};

// The modules the game modules resolve, made by their creators, and the "WorldMessages" queue.
class GameModuleRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory is started before the queue is made, and TearDown() deletes the queue
        // before shutting the directory down.
        QeInterThreadDirectory::initialise(&generic, &storage);
        worldMessages = new QeMulticastMessageQueue(&messages, &handlers, "WorldMessages");
        application.setMemoryContexts(&contexts.table);
        // A member of the rig and not made by a creator, so it is left out of created and
        // TearDown() does not destroy it.
        system.modules["Application"] = &application;
        for (const Named& named : kModules)
            add(named.instance, named.type);
        // The cast is unchecked and relies on the creator of that name making this very type.
        game = static_cast<GameModule*>(add("GameModule", "GameModule"));
        render = static_cast<GameRenderModule*>(add("GameRenderModule", "GameRenderModule"));
    }
    void TearDown() override
    {
        // Each module goes back to the creator type that made it, with the same pool. The order is
        // that of the instance names, not of creation.
        for (auto& [name, made] : created)
            QeModuleCreator::find(made.first)->destroy(modulePool, made.second);
        delete worldMessages;
        QeInterThreadDirectory::shutdown();
    }
    // Makes a module by its type name and files it under its instance name, for lookup and for
    // destruction. An unknown type fails the test and files a null. Use each instance name once,
    // since created holds one module per name.
    QeModule* add(const char* instance, const char* type)
    {
        QeModuleCreator* creator = QeModuleCreator::find(type);
        EXPECT_NE(creator, nullptr) << type;
        QeModule* module = creator != nullptr ? creator->create(modulePool) : nullptr;
        system.modules[instance] = module;
        created[instance] = {type, module};
        return module;
    }
    void remove(const char* instance)
    {
        // Only hides the module from lookup, for tests of a missing dependency. It stays in
        // created, so TearDown() still destroys it.
        system.modules.erase(instance);
    }
    void start()
    {
        // Both modules resolve their dependencies before either is initialised, and the game
        // module comes first each time. A failed assert leaves only this function, so a test that
        // goes on afterwards should check for it.
        ASSERT_EQ(game->resolveDependencies(system), QE_OK);
        ASSERT_EQ(render->resolveDependencies(system), QE_OK);
        ASSERT_EQ(game->initialise(), QE_OK);
        ASSERT_EQ(render->initialise(), QE_OK);
    }
    void stop()
    {
        // Shuts down in the reverse order of start(). TearDown() does not do this, so a test that
        // calls start() also calls stop().
        EXPECT_EQ(render->shutdown(), QE_OK);
        EXPECT_EQ(game->shutdown(), QE_OK);
    }

    // The instance is the name other modules look up and the type is the name of the creator; the
    // two often differ, as with "Anim" and "QeAnimModule".
    struct Named {
        const char* instance;
        const char* type;
    };
    static constexpr Named kModules[] = {
        {"ScriptSystem", "QeScriptSystemModule"},   {"InputSystem", "QeInputSystemModule"},
        {"GameObjectBuilder", "QeGameObjectBuilderModule"}, {"WorldObjects", "QeWorldObjectModule"},
        {"ViewportManager", "QeViewportManagerModule"}, {"DebugOSD", "QeDebugOSDModule"},
        {"Properties", "QePropertiesModule"},       {"CoreRenderer", "QeCoreRendererModule"},
        {"RendererModule", "QeRendererModule"},     {"EventSystem", "QeEventModule"},
        {"PhysicsSystem", "QePhysicsSystemModule"}, {"Morpheme", "QeAnimMorphemeModule"},
        {"SoundModule", "QeSoundModule"},           {"StateMachine", "QeFlowModule"},
        {"Presence", "QePresenceModule"},           {"Anim", "QeAnimModule"},
        {"UIModule", "QeUIModule"},                 {"WorldObjectControl", "QeWorldObjectControlModule"},
        {"WorldControl", "QeWorldControlModule"},   {"AttachSystem", "QeAttachmentSystemModule"},
        {"SaveSystemModule", "SaveSystemModule"},   {"Achievements", "QeAchievementsModule"},
        {"LocaleModule", "QeLocaleModule"},
    };

    qetest::QeTestHeap generic{"IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20};
    qetest::QeTestHeap storage{"IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20};
    qetest::QeTestPool messages;
    qetest::QeTestPool handlers;
    // Stands above system, which takes its address, and supplies the memory for every module made
    // by add().
    qetest::QeTestPool modulePool;
    ProjectContexts contexts;
    QeApplicationServices application;
    qetest::QeFakeModuleSystem system{&modulePool};
    QeMulticastMessageQueue* worldMessages = nullptr;
    // Keyed by instance name; the type is kept beside the module because destroying it needs the
    // same creator again.
    std::map<std::string, std::pair<const char*, QeModule*>> created;
    GameModule* game = nullptr;
    GameRenderModule* render = nullptr;
};

} // namespace gametest
