// The boot screens' decisions: the rating screen by the player's country, and the boot's file
// groups judged and moved to where the front end needs them; both as controls made by the
// front end's table and signalled as a layout link would.
#include "ui/controls/BootDecisions.h"
#include "ui/controls/ControlTable.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/low_level/locale/QeLocale.h"
#include "engine/source/engine/systems/services/QeUIModuleTestRig.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "tasks/modules/QeApplicationServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

const char* g_platformCountry = nullptr;

const char* platformCountry(void*)
{
    return g_platformCountry;
}

// The platform's answer stands for the user's country; null is a country that cannot be read.
struct CountryCase {
    const char* country;
    const char* signal;
};

TEST(LocaleDecision, TheRatingScreenFollowsTheCountrysBoard)
{
    const CountryCase cases[] = {
        {"DE", "rating_usk"},  {"FR", "rating_pegi"},  {"fr", "rating_pegi"}, {"PT", "rating_pegi_portugal"},
        {"US", "rating_esrb"}, {"TW", "rating_csrr"},  {"JP", "rating_cero"}, {"CN", "rating_none"},
        {"ZZ", "rating_esrb"}, {nullptr, "rating_esrb"}, {"D", "rating_esrb"},
    };
    const QeLocalePlatform platform = {nullptr, &platformCountry, nullptr};
    qeLocaleSetPlatform(&platform);
    for (const CountryCase& c : cases) {
        g_platformCountry = c.country;
        EXPECT_STREQ(ui::ratingBoardSignal(qeLocaleGetRatingBoard()), c.signal) << (c.country ? c.country : "(none)");
    }
    qeLocaleSetPlatform(nullptr);
    EXPECT_STREQ(ui::ratingBoardSignal(11), "rating_none");
    EXPECT_STREQ(ui::ratingBoardSignal(-2), "rating_none");
}

TEST(BootFileLoadSync, GroupsInPlaceAndTheMovesThatBringThemThere)
{
    using Status = uint32_t[ui::kBootFileGroups];
    const Status ready = {1, 0, 1, 1, 1, 1};
    EXPECT_TRUE(ui::bootGroupsInPlace(ready));
    const Status busy = {1, 0, 2, 1, 1, 1};
    EXPECT_FALSE(ui::bootGroupsInPlace(busy)) << "a group on its way is not in place";
    const Status bootScenesUp = {1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(ui::bootGroupsInPlace(bootScenesUp));

    const Status start = {0, 1, 2, 0, 1, 0};
    const ui::BootGroupMoves moves = ui::bootGroupMoves(start);
    const bool loads[ui::kBootFileGroups] = {true, false, false, true, false, true};
    const bool unloads[ui::kBootFileGroups] = {false, true, false, false, false, false};
    for (uint32_t g = 0; g < ui::kBootFileGroups; ++g) {
        EXPECT_EQ(moves.load[g], loads[g]) << g;
        EXPECT_EQ(moves.unload[g], unloads[g]) << g;
    }
}

// The table registers the two classes; a link's signal makes each answer through the dispatcher.
class BootControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        heaps.setUp({"IXO_UI", "IXO_UI_STRING"}, "32M");
        application.setMemoryContexts(&heaps.table);
        system.modules = {{"Application", &application}, {"UIModule", &module}};
        links.addTo(system);
        ASSERT_EQ(module.resolveDependencies(system), QE_OK);
        ASSERT_EQ(module.initialise(), QE_OK);
        uint32_t count = 0;
        table = std::make_unique<ui::ControlTable>(ui::frontEndControlRows(&count), count);
        EXPECT_EQ(table->registerAll(module), 0u);
        dispatcher = module.getUISystem()->getDispatcher();
        ASSERT_NE(dispatcher, nullptr);
        ASSERT_EQ(dispatcher->addHook(&record, this), QE_OK);
    }
    void TearDown() override
    {
        dispatcher->removeHook(&record, this);
        EXPECT_EQ(module.shutdown(), QE_OK);
    }
    static bool record(void* self, QeUINodeBase*, QeUILink*, uint32_t signal)
    {
        static_cast<BootControls*>(self)->fired.push_back(signal);
        return false;
    }
    std::vector<uint32_t> signal(QeUINodeBase& node, const char* name)
    {
        fired.clear();
        QeUIPin pin;
        pin.set(qeUIHashName(name), node.getId());
        node.onLinkEvent(pin, nullptr, &node, 0);
        dispatcher->drain();
        return fired;
    }

    gametest::GameSystemTestHeaps heaps;
    qetest::QeTestPool modulePool;
    qetest::QeFakeModuleSystem system{&modulePool};
    qetest::QeUIModuleLinks links;
    QeApplicationServices application;
    QeUIModule module;
    std::unique_ptr<ui::ControlTable> table;
    QeUIEventDispatcher* dispatcher = nullptr;
    std::vector<uint32_t> fired;
};

TEST_F(BootControls, LocaleDecisionAnswersGetRatingBoard)
{
    QeFactory* factory = module.getUISystem()->getControlFactories()->find(ui::LocaleDecision::kTag);
    ASSERT_NE(factory, nullptr);
    QeUINodeBase* node = factory->create();
    ASSERT_NE(node, nullptr);
    const QeLocalePlatform platform = {nullptr, &platformCountry, nullptr};
    qeLocaleSetPlatform(&platform);
    g_platformCountry = "DE";
    EXPECT_EQ(signal(*node, "get_rating_board"), std::vector<uint32_t>{qeUIHashName("rating_usk")});
    EXPECT_TRUE(signal(*node, "activate").empty());
    qeLocaleSetPlatform(nullptr);
    factory->destroyNode(node);
}

} // namespace
