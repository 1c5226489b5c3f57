// The back-end manager: its connection record, repeatable generator and request runs; the race
// session's principal-id request holds the signed-in local humans only, the reply's ids are kept
// only for the request's own entries; and the news ticker.
#include "gameplay/network/NetworkSystems.h"

#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/players/PlayerSystems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace game;

TEST(IxonetManager, PrincipalRequestHoldsTheSignedInLocalHumans)
{
    static const int userA = 1, userB = 2;
    PlayerSystem players;
    players.addPlayer(Player::eTypeProfile, nullptr)->localUser = &userA;
    players.addPlayer(Player::eTypeAI, nullptr);
    players.addPlayer(Player::eTypeProfile, nullptr)->localUser = &userB;
    players.addPlayer(Player::eTypeAI, nullptr);
    players.addPlayer(Player::eTypeProfile, nullptr); // nobody signed in on its controller

    IxonetManager manager;
    EXPECT_EQ(manager.startRaceSession(4, &players), 2u);
    const IxonetManager::RaceSession& session = manager.getRaceSession();
    EXPECT_EQ(session.trackNumber, 4);
    const int32_t expect[IxonetManager::kSlots] = {0, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    for (uint32_t slot = 0; slot < IxonetManager::kSlots; ++slot)
        EXPECT_EQ(session.requestIndexOfSlot[slot], expect[slot]) << "slot " << slot;

    // A reply longer than the request keeps only the request's entries.
    const uint64_t reply[5] = {11, 22, 33, 44, 55};
    manager.storePrincipalIds(reply, 5);
    EXPECT_EQ(manager.getPrincipalId(0), 11u);
    EXPECT_EQ(manager.getPrincipalId(1), 22u);
    EXPECT_EQ(manager.getPrincipalId(2), 0u);
    EXPECT_EQ(manager.getPrincipalId(12), 0u);

    EXPECT_EQ(manager.startRaceSession(1, nullptr), 0u);
    EXPECT_EQ(manager.getRaceSession().requestIndexOfSlot[0], -1);
}

TEST(IxonetManager, NewsTicker)
{
    struct Case {
        std::vector<NewsItem> items;
        uint32_t size;
        const char* expect;
    };
    const Case cases[] = {
        {{{"A", "a"}, {"B", "b"}}, 64, "A : a  B : b  "},
        {{{"A", "a"}, {"X", nullptr}, {"B", "b"}}, 64, "A : a  B : b  "},
        {{{nullptr, "x"}}, 64, ""},
        {{}, 64, ""},
        {{{"Header", "body"}}, 8, "Header "}, // cut to the buffer
    };
    for (const Case& c : cases) {
        char out[64] = "unchanged";
        buildNewsTicker(c.items.data(), uint32_t(c.items.size()), out, c.size);
        EXPECT_STREQ(out, c.expect);
    }
}

TEST(IxonetManager, TheConnectionStartsDisconnectedWithAFixedSeed)
{
    IxonetManager first, second;
    qevo::QeRandom reference;
    reference.seed(0x12345678);
    EXPECT_EQ(first.getConnection().state, 0u);
    for (int i = 0; i < 4; ++i) {
        const uint32_t expect = reference.next();
        EXPECT_EQ(first.getConnection().random.next(), expect);
        EXPECT_EQ(second.getConnection().random.next(), expect);
    }
    for (uint32_t state : {0u, 1u, 2u, 3u}) {
        first.getConnection().state = state;
        EXPECT_EQ(first.isLoggedIn(), state == 3) << state;
    }
    EXPECT_STREQ(IxonetManager::typeInfo.getShortName(), "GameIxonetManag");
    EXPECT_EQ(IxonetManager::typeInfo.getParent(), &GameSubsystem::typeInfo);
}

TEST(IxonetManager, ARequestRunKeepsItsStartTime)
{
    IxonetRequestRun run;
    run.counter = 5;
    run.start(12.5f);
    EXPECT_TRUE(run.running);
    EXPECT_EQ(run.counter, 0u);
    run.stop();
    EXPECT_FALSE(run.running);
    EXPECT_EQ(run.getTime(), 12.5f);
}

TEST(IxonetManager, RequestsAreMadeOnlyWhenLoggedIn)
{
    qevo::QeIxonetSession session;
    session.setStatus(qevo::QeIxonetSession::eLoggedIn);
    qevo::QeIxonetCoordinator coordinator(&session);
    IxonetManager manager;
    qevo::QeIxonetCoordinator::Task unrelated;
    qevo::QeIxonetCoordinator::Task* task = &unrelated;
    manager.getConnection().state = 3;
    EXPECT_FALSE(manager.createRequest("Stats.CreateRaceID", &task)); // no coordinator yet
    EXPECT_EQ(task, nullptr);

    manager.setCoordinator(&coordinator);
    for (uint32_t state : {0u, 1u, 2u}) {
        manager.getConnection().state = state;
        EXPECT_FALSE(manager.createRequest("Stats.CreateRaceID", &task)) << state;
        EXPECT_EQ(task, nullptr);
    }
    EXPECT_EQ(coordinator.getFreeTaskCount(), qevo::QeIxonetCoordinator::TASK_COUNT);

    manager.getConnection().state = 3;
    ASSERT_TRUE(manager.createRequest("Stats.CreateRaceID", &task));
    ASSERT_NE(task, nullptr);
    EXPECT_STREQ(task->function, "Stats.CreateRaceID");
    EXPECT_TRUE(task->requiresLogin);

    // The session must be logged in too; nothing is held on failure.
    session.setStatus(qevo::QeIxonetSession::eConnected);
    EXPECT_FALSE(manager.createRequest("Stats.CreateRaceID", &task));
    EXPECT_EQ(task, nullptr);
    EXPECT_EQ(coordinator.getFreeTaskCount(), qevo::QeIxonetCoordinator::TASK_COUNT - 1);
    EXPECT_FALSE(manager.createRequest("Stats.CreateRaceID", nullptr));
}
