// Every component factory the engine and the game register is found again by the type record of
// the component it makes: a component is released through the factory its type names, so a
// factory registered under another name leaves each of its objects half released (and the
// assets they hold loaded for good).
#include "QeApplicationTestSupport.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/application/QeApplication2.h"
#include "engine/systems/application/QeRenderTask.h"
#include "engine/systems/application/QeUpdateTask.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "gameplay/GameModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;

TEST(ComponentFactoryNames, EachFactoryIsFoundByTheTypeOfWhatItMakes)
{
    apptest::FixtureFolder folder("component_factory_names");
    folder.writeProjectSystem(apptest::kFastFixedConfig);
    folder.enter();
    QeUpdateTask updateTask;
    QeRenderTask renderTask;
    QeApplication2 app;
    ASSERT_EQ(app.initialise(&updateTask, &renderTask, 0, nullptr), QE_OK);
    game::GameModule* game = game::GameModule::getInstance();
    ASSERT_NE(game, nullptr);
    QeComponentFactoryList* factories = game->getComponentFactories();
    ASSERT_NE(factories, nullptr);
    uint32_t checked = 0;
    for (QeComponentFactory* factory = factories->getHead(); factory != nullptr; factory = factory->next) {
        char name[17] = {};
        std::memcpy(name, factory->typeName.words, 16);
        QeGameComponent* component = factory->create();
        if (component == nullptr)
            continue; // its pool is not there in this set-up
        EXPECT_EQ(factories->findByType(component->getTypeInfo()), factory)
            << "factory \"" << name << "\" makes a \"" << component->getTypeInfo()->shortName << "\"";
        EXPECT_EQ(factory->destroy(component), QE_OK) << name;
        ++checked;
    }
    EXPECT_GT(checked, 20u);
    EXPECT_EQ(app.cleanUp(), QE_OK);
}
