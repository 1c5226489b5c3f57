// The time-trial fetch before a time trial, driven as the layout drives it: "activate_online"
// or "activate_offline" in, the board's downloads answered when the test says, and what the
// control emits, the read popup and what the session records.
#include "ui/controls/LeaderboardControls.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "engine/source/engine/systems/services/QeUIModuleTestRig.h"
#include "engine/systems/services/QeUIModule.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "gameplay/network/LeaderboardManager.h"
#include "gameplay/network/TimeTrialFetch.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceSessionState.h"
#include "databases/DatabaseStore.h"
#include "game_event_structure/ProfileComponents.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamTestHooks.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "ui/ManagerData.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/modules/QeApplicationServices.h"
#include "ui/PopupManager.h"
#include "ui/controls/ControlTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;
using game::Player;
using game::RaceSessionState;
using game::TimeTrialFetch;

namespace {

// Downloads held until the test answers them, as the platform answers a few frames later.
struct HeldDownloads : network::LeaderboardManager {
    struct Asked {
        Range range;
        int32_t first, last;
    };
    std::vector<Asked> asked;
    network::LeaderboardDone done = nullptr;
    void* context = nullptr;
    QEerrno download(Range range, int32_t first, int32_t last, network::LeaderboardDone onDone, void* with) override
    {
        asked.push_back({range, first, last});
        done = onDone;
        context = with;
        return QE_OK;
    }
    void answer(int32_t result, uint32_t rowCount)
    {
        std::vector<network::LeaderboardRow> rows(rowCount);
        for (uint32_t i = 0; i < rowCount; ++i)
            rows[i].lapTimeMs = 60000 + i;
        network::LeaderboardDone call = done;
        done = nullptr;
        call(context, result, rows.data(), rowCount);
    }
};

constexpr uint64_t kSteamUser = 7;
constexpr float kFrame = 1.0f / 60.0f;

class LeaderboardFetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string root = qetest::scratchDir(
            (std::string("leaderboard_fetch_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        unsetenv("QE_STEAM_INIT_FAIL");
        setenv("QE_STEAM_USER", std::to_string(kSteamUser).c_str(), 1);
        setenv("QE_STEAM_NAME", "Ann", 1);
        ASSERT_TRUE(steam::SteamAPI_Init());
        users.initialise("Ann");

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
        ASSERT_EQ(dispatcher->addHook(&record, this), QE_OK);
        popups = std::make_unique<ui::PopupManager>(popupPool);
        lead = players.addPlayer(Player::eTypeProfile, nullptr);
        players.mainLocalPlayer = lead;
        lead->localUser = users.getPrimaryUser();
        // Class 1, track 3 of the collection: the lead's best is 1:02.500 with companion 9.
        lead->getTimeTrial()->setEntry(1 * 20 + 3, 62500, 9);
        session.manager = &board;
        session.localUsers = &users;
        session.localUserId = 1;
        services.session = &session;
        services.fetch = &fetch;
        services.players = &players;
        services.popups = popups.get();
        services.eventTrack = [](void* self, ui::EventTrack* out) {
            const LeaderboardFetch& test = *static_cast<const LeaderboardFetch*>(self);
            out->index = test.trackIndex;
            return test.trackIndex >= 0;
        };
        services.eventTrackContext = this;
        services.kartClass = [] { return 1; };
    }
    void TearDown() override
    {
        for (auto& made : controls)
            made.first->destroyNode(made.second);
        popups.reset();
        dispatcher->removeHook(&record, this);
        EXPECT_EQ(module.shutdown(), QE_OK);
        steam::SteamAPI_Shutdown();
        steam::SetLoggedOn(true);
        unsetenv("QE_STEAM_USER");
        unsetenv("QE_STEAM_NAME");
    }
    ui::LeaderboardFetchEntry* make()
    {
        QeFactory* factory = module.getUISystem()->getControlFactories()->find(ui::LeaderboardFetchEntry::kTag);
        EXPECT_NE(factory, nullptr);
        auto* control = factory != nullptr ? static_cast<ui::LeaderboardFetchEntry*>(factory->create()) : nullptr;
        if (control != nullptr) {
            controls.emplace_back(factory, control);
            control->configure(services);
        }
        return control;
    }
    static bool record(void* self, QeUINodeBase*, QeUILink*, uint32_t signal)
    {
        static_cast<LeaderboardFetch*>(self)->fired.push_back(signal);
        return false;
    }
    std::vector<std::string> heard()
    {
        dispatcher->drain();
        std::vector<std::string> out;
        for (uint32_t signal : fired)
            for (const char* name : {"completed", "error", "loading", "entries", "no_entries", "view_top", "view_me",
                                     "view_forward", "view_backward"})
                if (qeUIHashName(name) == signal)
                    out.emplace_back(name);
        fired.clear();
        return out;
    }
    void send(QeUINodeBase& control, const char* name)
    {
        QeUIPin pin;
        pin.set(qeUIHashName(name), control.getId());
        control.onLinkEvent(pin, nullptr, &control, 0);
    }
    bool readPopupShown() const { return popups->size() == 1 && popups->at(0)->id == ui::kPopupLeaderboardReadRequest; }

    gametest::GameSystemTestHeaps heaps;
    qetest::QeTestPool modulePool;
    qetest::QeFakeModuleSystem system{&modulePool};
    qetest::QeUIModuleLinks links;
    QeApplicationServices application;
    QeUIModule module;
    std::unique_ptr<ui::ControlTable> table;
    QeUIEventDispatcher* dispatcher = nullptr;
    std::vector<uint32_t> fired;
    std::vector<std::pair<QeFactory*, QeUINodeBase*>> controls;
    qetest::QeTestPool popupPool;
    std::unique_ptr<ui::PopupManager> popups;
    QeLocalUsers users;
    game::PlayerSystem players;
    Player* lead = nullptr;
    HeldDownloads board;
    RaceSessionState session;
    TimeTrialFetch fetch;
    int32_t trackIndex = 3;
    ui::LeaderboardFetchServices services;
};

using Heard = std::vector<std::string>;

} // namespace

// Online the fetch reads the friends' rows, then the rows around the user, behind popup 62; the
// session records whom and what it fetched for, and its minimum starts at the lead's best.
TEST_F(LeaderboardFetch, OnlineTheFriendsAndTheRowsAroundTheUserAreReadBehindThePopup)
{
    auto* entry = make();
    ASSERT_NE(entry, nullptr);
    session.best[2][5] = 70000; // another user's: the session belongs to nobody yet
    send(*entry, "activate_online");
    EXPECT_EQ(session.storedMinimum, 62500u);
    EXPECT_EQ(fetch.getOwnBest(), 62500u);
    EXPECT_EQ(fetch.getOwnCompanion(), 9u);
    entry->update(kFrame);
    EXPECT_TRUE(readPopupShown());
    EXPECT_EQ(entry->getStep(), ui::LeaderboardFetchEntry::kStepRunning);
    EXPECT_EQ(session.best[2][5], ~uint64_t(0)) << "the tables are cleared for a new user";
    QeOnlineUserId user;
    users.getPrimaryUser()->getUserId(user);
    EXPECT_FALSE(user.isNone());
    EXPECT_TRUE(session.fetchEntry.owner.equals(user));
    EXPECT_EQ(session.fetchEntry.kartClass, 1);
    EXPECT_EQ(session.fetchEntry.trackIndex, 3);
    EXPECT_TRUE(session.fetchEntry.online);

    entry->update(kFrame);
    ASSERT_EQ(board.asked.size(), 1u);
    EXPECT_EQ(board.asked[0].range, network::LeaderboardManager::kFriends);
    EXPECT_EQ(board.asked[0].last, TimeTrialFetch::kFriendRows);
    board.answer(0, 3);
    entry->update(kFrame);
    ASSERT_EQ(board.asked.size(), 2u);
    EXPECT_EQ(board.asked[1].range, network::LeaderboardManager::kAroundUser);
    EXPECT_EQ(board.asked[1].first, -TimeTrialFetch::kAroundUserRows / 2);
    EXPECT_EQ(heard(), Heard{});
    board.answer(1, 0); // no row around a user without an entry: not a failure
    entry->update(kFrame);
    EXPECT_EQ(heard(), Heard{"completed"});
    EXPECT_EQ(fetch.friendRowCount, 3u);
    EXPECT_EQ(fetch.aroundUserRowCount, 0u);
    EXPECT_FALSE(entry->isActive());
    EXPECT_EQ(popups->size(), 0u);

    session.best[1][3] = 61000; // this user's own: a second fetch keeps it
    send(*entry, "activate_online");
    entry->update(kFrame);
    EXPECT_EQ(session.best[1][3], 61000u);
}

// A download that never answers, or answers with a failure, ends the fetch with "error"; the
// error flag is cleared and a late answer changes nothing.
TEST_F(LeaderboardFetch, ADownloadThatTimesOutOrFailsGivesError)
{
    auto* entry = make();
    ASSERT_NE(entry, nullptr);
    send(*entry, "activate_online");
    entry->update(kFrame);
    entry->update(kFrame);
    ASSERT_EQ(board.asked.size(), 1u);
    for (float waited = 0.0f; waited <= TimeTrialFetch::kDownloadTimeout && entry->isActive(); waited += 0.5f)
        entry->update(0.5f);
    EXPECT_EQ(heard(), Heard{"error"});
    EXPECT_FALSE(fetch.hasError());
    EXPECT_EQ(popups->size(), 0u);
    board.answer(0, 5);
    EXPECT_EQ(fetch.friendRowCount, 0u) << "the answer came after the time-out";
    EXPECT_EQ(fetch.getState(), TimeTrialFetch::kDone);

    send(*entry, "activate_online");
    entry->update(kFrame);
    entry->update(kFrame);
    board.answer(2, 0);
    entry->update(kFrame);
    EXPECT_EQ(heard(), Heard{"error"});
}

// Offline, or online without a signed-in lead user, nothing is downloaded and "completed" comes
// on the first update, with no popup.
TEST_F(LeaderboardFetch, WithoutAnOnlineLeadUserTheFetchCompletesAtOnce)
{
    struct Case {
        const char* what;
        const char* signal;
        bool leadHasUser;
    };
    const Case cases[] = {
        {"offline", "activate_offline", true},
        {"online, no user", "activate_online", false},
    };
    for (const Case& c : cases) {
        auto* entry = make();
        ASSERT_NE(entry, nullptr) << c.what;
        lead->localUser = c.leadHasUser ? users.getPrimaryUser() : nullptr;
        session.fetchEntry.online = true;
        send(*entry, c.signal);
        entry->update(kFrame);
        EXPECT_EQ(heard(), Heard{"completed"}) << c.what;
        EXPECT_TRUE(board.asked.empty()) << c.what;
        EXPECT_EQ(popups->size(), 0u) << c.what;
        EXPECT_FALSE(entry->isActive()) << c.what;
        if (c.leadHasUser) {
            EXPECT_FALSE(session.fetchEntry.online) << c.what;
        }
    }
}

// An entry of all ones is no time: the session's minimum stays none.
TEST_F(LeaderboardFetch, NoStoredBestLeavesTheMinimumNone)
{
    trackIndex = 4;
    auto* entry = make();
    ASSERT_NE(entry, nullptr);
    session.lowerMinimum(1000);
    send(*entry, "activate_offline");
    EXPECT_EQ(session.storedMinimum, ~uint64_t(0));
    EXPECT_EQ(fetch.getOwnBest(), ~0u);
}

namespace {

// The screen's populate control over a track collection of the oval (board 7) and figure8 (no
// board), answering through the UI manager's record.
class LeaderboardPopulate : public LeaderboardFetch {
protected:
    void SetUp() override
    {
        LeaderboardFetch::SetUp();
        values.load({"collection tracks Track\n  record oval\n    leaderboard_id int 7\n  end\n"
                     "  record figure8\n  end\nend\n"});
        store = std::make_unique<game::DatabaseStore>(storePool, game::LocalisedTextLookup{nullptr, nullptr});
        pageServices.data = &data;
        pageServices.session = &session;
        pageServices.store = store.get();
        pageServices.players = &players;
        pageServices.eventTrack = services.eventTrack;
        pageServices.eventTrackContext = this;
        pageServices.kartClass = [] { return 2; };
        QeFactory* factory = module.getUISystem()->getControlFactories()->find(ui::LeaderboardPopulateControl::kTag);
        ASSERT_NE(factory, nullptr);
        populate = static_cast<ui::LeaderboardPopulateControl*>(factory->create());
        ASSERT_NE(populate, nullptr);
        controls.emplace_back(factory, populate);
        populate->configure(pageServices);
    }

    dbtest::ContentValues values;
    qetest::QeTestPool storePool;
    std::unique_ptr<game::DatabaseStore> store;
    ui::ManagerData data;
    ui::LeaderboardPageServices pageServices;
    ui::LeaderboardPopulateControl* populate = nullptr;
};

} // namespace

// A top page of the oval: the download, then the page's signals; the rows are the control's page.
TEST_F(LeaderboardPopulate, ATopPageIsReadAndAnswered)
{
    data.leaderboardFriendView = false;
    data.leaderboardCcClass = 1;
    send(*populate, "read_top");
    EXPECT_EQ(heard(), Heard{"loading"});
    ASSERT_EQ(board.asked.size(), 1u);
    EXPECT_EQ(board.asked[0].range, network::LeaderboardManager::kGlobal);
    EXPECT_EQ(board.asked[0].first, 1);
    board.answer(0, 2);
    EXPECT_EQ(heard(), (Heard{"entries", "completed", "view_top"}));
    EXPECT_EQ(populate->getRows().count(), 2u);
    ASSERT_NE(populate->getRows().rowAt(1), nullptr);
    EXPECT_EQ(populate->getRows().rowAt(1)->lapTimeMs, 60001u);
}

// The board choice lives in the UI manager's record: the class and view signals change it, and
// "sync_from_event" takes the event's track and class; without the record nothing happens.
TEST_F(LeaderboardPopulate, TheBoardChoiceIsTheRecordsOwn)
{
    data.leaderboardCcClass = 2;
    send(*populate, "cycle_cc");
    EXPECT_EQ(data.leaderboardCcClass, 0);
    send(*populate, "100_cc");
    EXPECT_EQ(data.leaderboardCcClass, 1);
    data.leaderboardFriendView = true;
    send(*populate, "toggle_friend_view");
    EXPECT_FALSE(data.leaderboardFriendView);
    trackIndex = 1;
    send(*populate, "sync_from_event");
    EXPECT_EQ(data.leaderboardTrack, 1);
    EXPECT_EQ(data.leaderboardCcClass, 2);

    pageServices.data = nullptr;
    populate->configure(pageServices);
    send(*populate, "read_top");
    EXPECT_EQ(heard(), Heard{});
    EXPECT_TRUE(board.asked.empty());
}

// A track without a board completes at once rather than leaving a spinner; offline the lead's
// own best is the only row, with no rank and its name (its own, else its user's) cut to 16
// characters.
TEST_F(LeaderboardPopulate, ATrackWithoutABoardCompletesAndOfflineTheLeadsBestIsTheRow)
{
    data.leaderboardTrack = 1;
    send(*populate, "read_top");
    EXPECT_EQ(heard(), (Heard{"loading", "no_entries", "completed", "view_top"}));
    EXPECT_TRUE(board.asked.empty());

    steam::SetLoggedOn(false);
    lead->setDisplayName("Annabelle Longname the Third");
    lead->getTimeTrial()->setEntry(2 * 20 + 0, 61250, 0);
    data.leaderboardTrack = 0;
    data.leaderboardCcClass = 2;
    send(*populate, "read_top");
    EXPECT_EQ(heard(), (Heard{"loading", "entries", "completed", "view_top"}));
    EXPECT_TRUE(board.asked.empty());
    ASSERT_EQ(populate->getRows().count(), 1u);
    const network::LeaderboardRow* own = populate->getRows().rowAt(0);
    EXPECT_EQ(own->lapTimeMs, 61250u);
    EXPECT_STREQ(own->timeText, "1:01.250");
    EXPECT_STREQ(own->name, "Annabelle Longna");
    EXPECT_EQ(own->rank, 0u);
    EXPECT_EQ(own->kartClass, 2);

    // A signed-in profile keeps no name of its own: the row is under its user's.
    lead->setDisplayName("");
    lead->setLocalIndex(0);
    players.setLocalUserNames([](void*, int32_t user) -> const char* { return user == 0 ? "Signed-in Tester Two" : nullptr; },
                              nullptr);
    send(*populate, "read_top");
    EXPECT_EQ(heard(), (Heard{"loading", "entries", "completed", "view_top"}));
    ASSERT_EQ(populate->getRows().count(), 1u);
    EXPECT_STREQ(populate->getRows().rowAt(0)->name, "Signed-in Tester");

    data.leaderboardCcClass = 0; // nothing stored for class 0
    send(*populate, "read_top");
    EXPECT_EQ(heard(), (Heard{"loading", "no_entries", "completed", "view_top"}));
    steam::SetLoggedOn(true);
}
