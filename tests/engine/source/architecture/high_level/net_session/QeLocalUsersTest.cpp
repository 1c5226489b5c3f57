// The local users: the primary user, queued notifications heard once per dispatch, listener
// registration; and the presence and system-event services keeping what they are given.
#include "architecture/high_level/net_session/QeLocalUsers.h"

#include "architecture/high_level/net_session/QePresenceService.h"
#include "architecture/high_level/net_session/QeSystemEventService.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

struct Recorder : QeILocalUsersListener {
    void onPrimaryUserChanged(QeLocalUser* user) override { heard.push_back("primary " + name(user)); }
    void onUserSignedIn(QeLocalUser& user) override { heard.push_back("in " + name(&user)); }
    void onUserStatsReady(QeLocalUser& user) override { heard.push_back("stats " + name(&user)); }
    static std::string name(QeLocalUser* user) { return user != nullptr ? user->name : "none"; }
    std::vector<std::string> heard;
};

} // namespace

TEST(QeLocalUsers, PrimaryUserAndNotificationsOncePerDispatch)
{
    QeLocalUsers users;
    EXPECT_EQ(users.getPrimaryUser(), nullptr);
    Recorder recorder;
    EXPECT_EQ(users.addListener(&recorder), QE_OK);
    EXPECT_EQ(users.addListener(&recorder), QEerrno(1));
    users.initialise("alice");
    ASSERT_NE(users.getPrimaryUser(), nullptr);
    EXPECT_STREQ(users.getPrimaryUser()->name, "alice");
    EXPECT_TRUE(recorder.heard.empty()) << "nothing before dispatch";
    users.dispatch();
    EXPECT_EQ(recorder.heard, (std::vector<std::string>{"primary alice", "stats alice"}));

    recorder.heard.clear();
    EXPECT_EQ(users.setPrimaryUser(1), QE_ENOENT) << "user 1 is not signed in";
    EXPECT_EQ(users.signIn(1, "bob"), QE_OK);
    EXPECT_EQ(users.signIn(1, "bob"), QE_EALREADY);
    EXPECT_EQ(users.signIn(4, "x"), QE_ENOENT);
    EXPECT_EQ(users.setPrimaryUser(1), QE_OK);
    EXPECT_EQ(users.setPrimaryUser(1), QE_OK);
    EXPECT_EQ(users.getPrimaryUser(), users.getUser(1)) << "the primary user changes at once";
    users.dispatch();
    users.dispatch();
    EXPECT_EQ(recorder.heard, (std::vector<std::string>{"primary bob", "in bob", "stats bob"}));
    EXPECT_EQ(users.getUser(4), nullptr);

    users.removeListener(&recorder);
    recorder.heard.clear();
    EXPECT_EQ(users.setPrimaryUser(0), QE_OK);
    users.dispatch();
    EXPECT_TRUE(recorder.heard.empty());
}

TEST(QeLocalUsers, NamesAreCutAndDefaulted)
{
    QeLocalUsers users;
    const std::string longName(100, 'n');
    users.initialise(longName.c_str());
    EXPECT_EQ(std::string(users.getPrimaryUser()->name), longName.substr(0, 63));
    QeLocalUsers unnamed;
    unnamed.initialise(nullptr);
    EXPECT_STREQ(unnamed.getPrimaryUser()->name, "Player");
}

TEST(QeLocalUsers, ListenerTableIsBounded)
{
    QeLocalUsers users;
    Recorder recorders[QeLocalUsers::MAX_LISTENERS + 1];
    for (uint32_t i = 0; i < QeLocalUsers::MAX_LISTENERS; ++i)
        EXPECT_EQ(users.addListener(&recorders[i]), QE_OK);
    EXPECT_EQ(users.addListener(&recorders[QeLocalUsers::MAX_LISTENERS]), QE_ENOMEM);
}

TEST(QePresenceService, KeepsKeysUpToItsTable)
{
    QePresenceService presence;
    EXPECT_EQ(presence.set("status", "racing"), QE_OK);
    EXPECT_EQ(presence.set("status", "in menus"), QE_OK);
    EXPECT_STREQ(presence.get("status"), "in menus");
    EXPECT_EQ(presence.set("", "x"), QE_EINVAL);
    EXPECT_EQ(presence.set("status", ""), QE_OK);
    EXPECT_EQ(presence.get("status"), nullptr);
    for (uint32_t i = 0; i < QePresenceService::MAX_KEYS; ++i)
        EXPECT_EQ(presence.set(("k" + std::to_string(i)).c_str(), "v"), QE_OK);
    EXPECT_EQ(presence.set("one more", "v"), QE_ENOMEM);
    presence.update();
    EXPECT_EQ(presence.getUpdateCount(), 1u);
}

TEST(QeSystemEventService, KeepsWhatItIsGiven)
{
    qetest::QeTestPool pool;
    QeSystemEventService service;
    EXPECT_EQ(service.update(0.5), QE_EINVAL) << "not started";
    EXPECT_EQ(service.initialise(nullptr, nullptr, 1), QE_EINVAL);
    EXPECT_EQ(service.initialise(&pool, nullptr, 31), QE_OK);
    EXPECT_EQ(service.initialise(&pool, nullptr, 31), QE_EALREADY);
    EXPECT_EQ(service.update(0.25), QE_OK);
    EXPECT_EQ(service.getLastElapsed(), 0.25);
    EXPECT_EQ(service.takeLobbyToJoin(), 31u);
    EXPECT_EQ(service.takeLobbyToJoin(), 0u);
    service.shutdown();
    EXPECT_FALSE(service.isInitialised());
}
