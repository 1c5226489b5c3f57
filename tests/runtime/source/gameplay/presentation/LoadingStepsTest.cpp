// The presentation's load steps over a world control of the test's making: asset groups load
// only from idle and unload only when loaded (a kept group only resets its state, and while it
// is held its next load asks for nothing), the kart
// assets switch variants by unloading the other group first, and the world step follows only
// the loader's notifications; a player's portrait comes from its driver record.
#include "gameplay/presentation/LoadingSteps.h"

#include "databases/DatabaseStore.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace game;
using qevo::QEerrno;

namespace {

using Bundles = qevo::QeArray<qevo::QeBundleRequestRef>;
using Log = std::vector<std::string>;

// Logs every request; a bundle list reports the status its group was given (in progress until then).
class FakeWorldControl final : public LoadStepWorldControl {
public:
    FakeWorldControl() { setLoadStepWorldControl(this); }
    ~FakeWorldControl() override { setLoadStepWorldControl(nullptr); }

    QEerrno loadAssetGroup(const char* group, Bundles* bundles) override { return request("load", group, bundles); }
    QEerrno unloadAssetGroup(const char* group, Bundles* bundles) override { return request("unload", group, bundles); }
    QEerrno bundlesLoadStatus(const Bundles& bundles) override
    {
        const auto list = lists.find(&bundles);
        if (list == lists.end())
            return qevo::QE_OK;
        const auto s = status.find(list->second);
        return s != status.end() ? s->second : qevo::QE_EINPROGRESS;
    }
    void blockExit() override { log.push_back("block exit"); }
    QEerrno startWorld(const char* world, qevo::QeWorldCallback onStarted, qevo::QeWorldCallback onLoaded) override
    {
        log.push_back("start \"" + std::string(world) + "\"");
        started = onStarted;
        loaded = onLoaded;
        if (startRefusal != qevo::QE_OK) {
            onStarted.call(startRefusal);
            onLoaded.call(startRefusal);
        }
        return startRefusal;
    }
    QEerrno stopWorld(qevo::QeWorldCallback onStopped) override
    {
        log.push_back("stop");
        stopped = onStopped;
        return qevo::QE_OK;
    }

    Log take()
    {
        Log out = log;
        log.clear();
        return out;
    }

    std::map<std::string, QEerrno> status; // by "load <group>" / "unload <group>"
    QEerrno startRefusal = qevo::QE_OK;
    qevo::QeWorldCallback started{}, loaded{}, stopped{};

private:
    QEerrno request(const char* what, const char* group, Bundles* bundles)
    {
        const std::string key = std::string(what) + " " + group;
        log.push_back(key);
        lists[bundles] = key;
        return qevo::QE_OK;
    }

    Log log;
    std::map<const Bundles*, std::string> lists;
};

} // namespace

TEST(AssetGroupLoadSteps, ALoadStartsOnlyFromIdleAndAKeptGroupsUnloadOnlyResetsItsStateAndItsNextLoadAsksForNothing)
{
    qetest::QeTestPool pool;
    FakeWorldControl world;
    AssetGroupLoadStep step(pool, "ribbons", true);
    step.load(nullptr);
    EXPECT_EQ(world.take(), Log{"load ribbons"});
    step.tick(0.016f);
    EXPECT_EQ(step.state, LOADING_STEP_LOADING) << "bundles in progress";
    world.status["load ribbons"] = qevo::QE_OK;
    step.tick(0.016f);
    EXPECT_EQ(step.state, LOADING_STEP_LOADED);
    step.load(nullptr);
    EXPECT_TRUE(world.take().empty()) << "loading a loaded step does nothing";
    EXPECT_EQ(step.state, LOADING_STEP_LOADED);
    step.unload(nullptr);
    EXPECT_EQ(world.take(), Log{"unload ribbons"});
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADING);
    world.status["unload ribbons"] = qevo::QE_OK;
    step.tick(0.016f);
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADED);
    step.unload(nullptr);
    EXPECT_TRUE(world.take().empty()) << "an idle step has nothing to unload";

    AssetGroupLoadStep kept(pool, "weapon_templates", false);
    world.status["load weapon_templates"] = qevo::QE_OK;
    kept.load(nullptr);
    kept.tick(0.016f);
    ASSERT_EQ(kept.state, LOADING_STEP_LOADED);
    world.take();
    kept.unload(nullptr);
    EXPECT_TRUE(world.take().empty()) << "the group stays loaded";
    EXPECT_EQ(kept.state, LOADING_STEP_UNLOADED);
    EXPECT_FALSE(kept.isUnloadedWithSet());
    // The next race's set loads it again: the group is still held, so nothing is asked for (a
    // second request would hold it twice).
    kept.load(nullptr);
    EXPECT_TRUE(world.take().empty()) << "a kept group still held is not asked for again";
    EXPECT_EQ(kept.state, LOADING_STEP_LOADED);
}

TEST(KartAssetVariantSteps, SwitchingVariantsUnloadsTheOtherGroupFirstAndASecondRaceReusesTheLoadedOne)
{
    qetest::QeTestPool pool;
    FakeWorldControl world;
    world.status["load kart_assets_mirrored"] = qevo::QE_OK;
    KartAssetVariantStep step(pool);
    step.switchTo(KartAssetVariantStep::eMirrored);
    EXPECT_EQ(world.take(), Log{"load kart_assets_mirrored"});
    step.tick(0.016f);
    EXPECT_EQ(step.state, LOADING_STEP_LOADED);
    EXPECT_EQ(step.getCurrent(), KartAssetVariantStep::eMirrored);

    step.unload(nullptr);
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADED);
    step.switchTo(KartAssetVariantStep::eMirrored);
    EXPECT_TRUE(world.take().empty()) << "the set's unload kept the group: nothing to request";
    EXPECT_EQ(step.state, LOADING_STEP_LOADED);

    step.switchTo(KartAssetVariantStep::eStandard);
    EXPECT_EQ(world.take(), Log{"unload kart_assets_mirrored"});
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADING);
    step.tick(0.016f);
    EXPECT_TRUE(world.take().empty()) << "the standard group waits for the mirrored one to go";
    world.status["unload kart_assets_mirrored"] = qevo::QE_OK;
    step.tick(0.016f);
    EXPECT_EQ(world.take(), Log{"load kart_assets_standard"});
    EXPECT_EQ(step.state, LOADING_STEP_LOADING);
    world.status["load kart_assets_standard"] = qevo::QE_OK;
    step.tick(0.016f);
    EXPECT_EQ(step.state, LOADING_STEP_LOADED);
    EXPECT_EQ(step.getCurrent(), KartAssetVariantStep::eStandard);
    EXPECT_EQ(step.failed, 0);

    step.switchTo(KartAssetVariantStep::eNone);
    EXPECT_EQ(world.take(), Log{"unload kart_assets_standard"});
    world.status["unload kart_assets_standard"] = qevo::QE_OK;
    step.tick(0.016f);
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADED);
    EXPECT_EQ(step.getCurrent(), KartAssetVariantStep::eNone);
}

// Only the notifications move the world step: an unload while the world still starts is
// ignored, a failed stop leaves it unloading, and a start the loader refuses at once has failed
// the step before its load returns.
TEST(WorldLoadSteps, TheLoadersNotificationsAloneAdvanceTheStep)
{
    FakeWorldControl world;
    WorldLoadStep step;
    step.load(nullptr);
    EXPECT_EQ(world.take(), (Log{"block exit", "start \"\""}));
    EXPECT_EQ(step.state, LOADING_STEP_LOADING);
    step.unload(nullptr);
    EXPECT_TRUE(world.take().empty()) << "still starting: the unload is ignored";
    world.started.call(qevo::QE_OK);
    EXPECT_EQ(step.state, LOADING_STEP_LOADING) << "started is not loaded";
    world.loaded.call(qevo::QE_OK);
    EXPECT_EQ(step.state, LOADING_STEP_LOADED);
    step.load(nullptr);
    EXPECT_TRUE(world.take().empty()) << "loading a loaded step does nothing";

    step.unload(nullptr);
    EXPECT_EQ(world.take(), Log{"stop"});
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADING);
    world.stopped.call(qevo::QE_EBUSY);
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADING) << "a failed stop stays unloading";
    world.stopped.call(qevo::QE_OK);
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADED);
    EXPECT_STREQ(step.getWorldName(), "");

    for (QEerrno refusal : {qevo::QE_EBUSY, qevo::QE_ENOMEM}) {
        world.startRefusal = refusal;
        step.load(nullptr);
        EXPECT_EQ(step.state, LOADING_STEP_UNLOADED) << refusal;
        EXPECT_EQ(step.failed, 1) << refusal;
    }
    world.startRefusal = qevo::QE_OK;
    step.load(nullptr);
    EXPECT_EQ(step.failed, 0) << "a new load clears the mark";
    world.started.call(qevo::QE_EIO);
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADED);
    EXPECT_EQ(step.failed, 1) << "a start that fails on its way";
}

namespace {

// Players by slot; the primary portrait null when there is none.
class StepTablePlayers final : public LoadStepPlayers {
public:
    StepTablePlayers() { setLoadStepPlayers(this); }
    ~StepTablePlayers() override { setLoadStepPlayers(nullptr); }
    Slot slotAt(uint32_t slot) override { return slot < kSlots ? slots[slot] : Slot{}; }
    const char* primaryPortrait() override { return portrait; }

    void put(uint32_t slot, uint32_t kind, bool profile, const char* portraitAlt, const char* light)
    {
        slots[slot].present = true;
        slots[slot].kind = kind;
        slots[slot].hasProfile = profile;
        slots[slot].portraitAlt = portraitAlt;
        slots[slot].bannerLight = light;
    }

    Slot slots[kSlots];
    const char* portrait = nullptr;
};

} // namespace

// Each distinct name is asked for once; portraits only for players with a profile that are local
// or remote people; a failed group takes every group back out and the step ends idle and failed.
TEST(BannerLightsLoadSteps, EachDistinctNameLoadsOnceAndOneFailureUnloadsThemAll)
{
    qetest::QeTestPool pool;
    FakeWorldControl world;
    StepTablePlayers players;
    players.put(0, 0, true, "kit.blue", "pic.stars");
    players.put(1, 1, true, "ai_face", "pic.stars");    // a computer: no portrait
    players.put(3, 2, true, "kit.red", "pic_stripes");
    players.put(4, 0, false, "no_profile", "");        // no profile: no portrait; no light
    BannerLightsLoadStep step(pool);
    step.load(nullptr);
    EXPECT_EQ(world.take(), (Log{"load ui_kit_blue", "load ui_BannerLight_pic_stars", "load ui_kit_red",
                                 "load ui_BannerLight_pic_stripes"}))
        << "two players with the same light make one request";
    EXPECT_EQ(step.state, LOADING_STEP_LOADING);
    EXPECT_STREQ(step.getSlotGroup(0), "ui_kit_blue");
    EXPECT_STREQ(step.getSlotGroup(BannerLightsLoadStep::kSlots + 1), "ui_BannerLight_pic_stripes");

    world.status["load ui_kit_blue"] = qevo::QE_OK;
    world.status["load ui_BannerLight_pic_stars"] = qevo::QE_OK;
    world.status["load ui_kit_red"] = qevo::QE_OK;
    step.tick(0.016f);
    EXPECT_EQ(step.state, LOADING_STEP_LOADING) << "one list still in progress";
    world.status["load ui_BannerLight_pic_stripes"] = qevo::QE_OK;
    step.tick(0.016f);
    ASSERT_EQ(step.state, LOADING_STEP_LOADED);
    EXPECT_EQ(step.failed, 0);

    step.unload(nullptr);
    EXPECT_EQ(world.take().size(), 4u);
    for (const char* group : {"ui_kit_blue", "ui_BannerLight_pic_stars", "ui_kit_red", "ui_BannerLight_pic_stripes"})
        world.status[std::string("unload ") + group] = qevo::QE_OK;
    step.tick(0.016f);
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADED);
    EXPECT_STREQ(step.getSlotGroup(0), "") << "the names are cleared";

    world.status["load ui_kit_red"] = qevo::QE_EIO;
    for (const char* group : {"ui_kit_blue", "ui_BannerLight_pic_stars", "ui_kit_red", "ui_BannerLight_pic_stripes"})
        world.status.erase(std::string("unload ") + group);
    step.load(nullptr);
    step.tick(0.016f);
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADING) << "a failed group unloads the others";
    EXPECT_EQ(step.failed, 1);
    Log requests = world.take();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "unload ui_kit_blue"), 1);
    step.tick(0.016f);
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADING) << "until every unload is done";
    for (const char* group : {"ui_kit_blue", "ui_BannerLight_pic_stars", "ui_kit_red", "ui_BannerLight_pic_stripes"})
        world.status[std::string("unload ") + group] = qevo::QE_OK;
    step.tick(0.016f);
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADED);
    EXPECT_EQ(step.failed, 1);

    StepTablePlayers none;
    BannerLightsLoadStep empty(pool);
    empty.load(nullptr);
    EXPECT_EQ(empty.state, LOADING_STEP_LOADED) << "nothing to ask for";
}

// The player UI's group follows the primary portrait, "." made "_"; with no portrait the name
// stays as it was, and before any name there is nothing to load.
TEST(AssetGroupLoadSteps, APlayerNamedGroupKeepsItsLastNameAndWithoutOneLoadsNothing)
{
    qetest::QeTestPool pool;
    FakeWorldControl world;
    StepTablePlayers players;
    PlayerUILoadStep step(pool);
    step.load(nullptr);
    EXPECT_TRUE(world.take().empty());
    EXPECT_EQ(step.state, LOADING_STEP_LOADED) << "no name yet: nothing to load";
    step.unload(nullptr);
    EXPECT_TRUE(world.take().empty());
    EXPECT_EQ(step.state, LOADING_STEP_UNLOADED);

    players.portrait = "kit.blue.v2";
    world.status["load ui_kit_blue_v2"] = qevo::QE_OK;
    world.status["unload ui_kit_blue_v2"] = qevo::QE_OK;
    step.load(nullptr);
    step.tick(0.016f);
    EXPECT_EQ(world.take(), Log{"load ui_kit_blue_v2"});
    step.unload(nullptr);
    step.tick(0.016f);
    world.take();
    players.portrait = nullptr;
    step.load(nullptr);
    EXPECT_EQ(world.take(), Log{"load ui_kit_blue_v2"}) << "the previous name stays";
}

// A player's portrait groups are named after its driver's record; a player without a driver, or
// with one the content does not hold, has none.
TEST(PlayerUILoadSteps, APlayersPortraitIsItsDriverRecordsName)
{
    dbtest::ContentValues values;
    values.load({"collection driver_info DriverInfo\n"
                 "  record driver_ada\n    Name string driver_ada\n  end\n"
                 "  record driver_bo\n    Name string driver.bo\n  end\n"
                 "end\n"});
    qetest::QeTestPool pool;
    DatabaseStore store(pool, LocalisedTextLookup{nullptr, nullptr});
    const struct {
        int32_t driver;
        const char* portrait; // null: none
        const char* group;
    } cases[] = {
        {0, "driver_ada", "ui_driver_ada"},
        {1, "driver.bo", "ui_driver_bo"},
        {2, nullptr, nullptr},
        {-1, nullptr, nullptr},
        {int32_t(Player::kNoDriver), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        Player player(Player::eTypeAI);
        player.driverChoice = c.driver;
        const char* portrait = driverPortraitName(player, &store);
        ASSERT_EQ(portrait == nullptr, c.portrait == nullptr) << c.driver;
        EXPECT_EQ(driverPortraitName(player, nullptr), nullptr) << "no store";
        if (portrait == nullptr)
            continue;
        EXPECT_STREQ(portrait, c.portrait);
        char group[64];
        ASSERT_TRUE(playerGroupName(group, sizeof(group), "ui_", portrait));
        EXPECT_STREQ(group, c.group);
    }
}

// The banner-light groups are named after the light text of the player's selected banner picture;
// a player without unlockables or a selection, or a picture without a light, names none.
TEST(BannerLightsLoadSteps, APlayersBannerLightIsItsSelectedPicturesLightText)
{
    dbtest::ContentValues values;
    values.load({"collection banner_pics banner_pic\n"
                 "  record pic_stripes\n    texture_overide string ui_pic_stripes\n"
                 "    texture_override_light string pic.stripes\n  end\n"
                 "  record pic_plain\n    texture_overide string ui_pic_plain\n  end\n"
                 "end\n"});
    qetest::QeTestPool pool;
    DatabaseStore store(pool, LocalisedTextLookup{nullptr, nullptr});
    Player profile(Player::eTypeProfile);
    ASSERT_NE(profile.getUnlockables(), nullptr);
    const struct {
        int32_t banner;
        const char* group; // null: none
    } cases[] = {
        {0, "ui_BannerLight_pic_stripes"},
        {1, nullptr},
        {2, nullptr},
        {-1, nullptr},
    };
    for (const auto& c : cases) {
        profile.getUnlockables()->selectBanner(c.banner);
        const char* light = playerBannerLightName(profile, &store);
        EXPECT_EQ(playerBannerLightName(profile, nullptr), nullptr) << "no store";
        char group[64] = "";
        const bool named = light != nullptr && light[0] != '\0' &&
                           playerGroupName(group, sizeof(group), "ui_BannerLight_", light);
        EXPECT_EQ(named, c.group != nullptr) << c.banner;
        if (named && c.group != nullptr) {
            EXPECT_STREQ(group, c.group);
        }
    }
    EXPECT_EQ(playerBannerLightName(Player(Player::eTypeAI), &store), nullptr) << "no unlockables";
}
