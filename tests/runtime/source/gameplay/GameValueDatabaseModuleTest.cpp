// The game-value system: its pool from the memory map, its type record, and readiness.
#include "gameplay/GameValueDatabaseModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeMemoryContext.h"
#include "base/core/values/QePropertyRegistry.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "game_values/GameValue.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace game;

// Takes one game-value system through its life: initialise takes the pool and enters a property
// group, onGameValuesChanged makes the database ready, and shutdown removes the group. The heap
// table and the registry must be handed over before initialise.
TEST(GameValueDatabaseModule, TakesItsPoolAndBecomesReady)
{
    EXPECT_STREQ(GameValueDatabaseModule::typeInfo.getShortName(), "GameValueModule");
    EXPECT_EQ(GameValueDatabaseModule::typeInfo.getParent(), &GameSubsystem::typeInfo);

    GameValueDatabaseModule missing;
    EXPECT_EQ(missing.initialise(), qevo::QE_EFAULT) << "no heap contexts: no pool";

    // The pool, table and registry are declared before the system that points at them, so they are
    // destroyed after it.
    qetest::QeTestPool root;
    qevo::QeMemoryContextTable table;
    ASSERT_EQ(table.setupRegions(1), qevo::QE_OK);
    ASSERT_EQ(table.setRegionRootPool(0, &root), qevo::QE_OK);
    qetest::XmlDoc map("<memorymap name=\"UPDATE\" shared=\"1\"><HEAP name=\"GAME_VALUE_DB\" size=\"4M\"/></memorymap>");
    ASSERT_EQ(table.loadContext(map.reader, nullptr, 0), qevo::QE_OK);

    qevo::QePropertyRegistry registry(root);
    GameValueDatabaseModule system;
    system.setMemoryContexts(&table);
    system.setEngineServices(&registry, nullptr, nullptr);
    EXPECT_EQ(system.getType(), &GameValueDatabaseModule::typeInfo);
    ASSERT_EQ(system.initialise(), qevo::QE_OK);
    // The database must use the very pool the map names, found by context and heap name, not one
    // of equal size.
    EXPECT_EQ(system.getDatabase().getPool(), table.getPool("UPDATE", "GAME_VALUE_DB"));
    EXPECT_TRUE(registry.hasGroup("gvdb"));
    EXPECT_EQ(system.registerComponentTypes(), qevo::QE_OK) << "without an asset system nothing is registered";
    // Initialising is not enough: readiness and the active flag both wait for onGameValuesChanged.
    EXPECT_FALSE(isGameValueDatabaseReady());
    EXPECT_EQ(system.active, 0);
    system.onGameValuesChanged();
    EXPECT_TRUE(isGameValueDatabaseReady());
    EXPECT_EQ(system.active, 1);
    EXPECT_EQ(system.shutdown(), qevo::QE_OK);
    EXPECT_FALSE(registry.hasGroup("gvdb"));
}
