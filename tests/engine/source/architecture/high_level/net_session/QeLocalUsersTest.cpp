// The local users: sign-in states from the platform and what the listeners hear when they change,
// the primary user, queued notifications, names, ids and the online privilege; and the presence
// and system-event services keeping what they are given.
#include "architecture/high_level/net_session/QeLocalUsers.h"

#include "architecture/high_level/net_session/QeOnlinePrivilege.h"
#include "architecture/high_level/net_session/QeOnlineUserId.h"
#include "architecture/high_level/net_session/QePresenceService.h"
#include "architecture/high_level/net_session/QeSystemEventService.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamTestHooks.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Users are named by index ("#0"), null ones "none".
struct Recorder : QeLocalUsersListener {
    // The user may be null here, which is recorded as "primary none". The overrides that take a
    // reference pass its address, so "none" can't appear in their lines.
    void onPrimaryUserChanged(QeLocalUser* user) override { heard.push_back("primary " + name(user)); }
    void onPrimarySignedIn(QeLocalUser& user) override { heard.push_back("signedIn " + name(&user)); }
    void onPrimarySignedOut(QeLocalUser& user) override { heard.push_back("signedOut " + name(&user)); }
    void onUserChanged(uint32_t index, QeLocalUser* user) override
    {
        heard.push_back("user " + std::to_string(index) + " " + name(user));
    }
    void onSignInStateChanged(QeLocalUser& user, QeSignInState oldState, QeSignInState newState) override
    {
        // Both states are written as plain numbers, so a move from 4 to 2 of user 0 reads "state
        // #0 4->2".
        heard.push_back("state " + name(&user) + " " + std::to_string(oldState) + "->" + std::to_string(newState));
    }
    void onUserStatsReady(QeLocalUser& user) override { heard.push_back("stats " + name(&user)); }
    static std::string name(const QeLocalUser* user) { return user != nullptr ? "#" + std::to_string(user->index) : "none"; }
    // Lines stay in the order they were heard. The tests compare the whole vector, so a
    // notification that is extra, missing or out of order fails them.
    std::vector<std::string> heard;
};

// The platform stand-in over a scratch data folder, put back as it was after each test.
struct LocalUsers : ::testing::Test {
    void SetUp() override
    {
        // The folder carries the running test's name, so two tests of this fixture don't share
        // saved data.
        const std::string root = qetest::scratchDir(
            (std::string("local_users_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        // Values inherited from the shell would change which platform user is seen or whether the
        // platform starts, so they are cleared before a test calls SteamAPI_Init.
        for (const char* name : {"QE_STEAM_INIT_FAIL", "QE_STEAM_NO_USER", "QE_STEAM_USER", "QE_STEAM_HUB"})
            unsetenv(name);
        // The expected names "Ann" and "Ann(2)" further down come from this value.
        setenv("QE_STEAM_NAME", "Ann", 1);
    }
    void TearDown() override
    {
        // Some tests leave the platform running, and a failed ASSERT returns before a test's own
        // shutdown. Calling it here covers both.
        steam::SteamAPI_Shutdown();
        steam::SetLoggedOn(true);
        steam::SetVACBanned(false);
        unsetenv("QE_STEAM_NAME");
        unsetenv("QE_STEAM_NO_USER");
    }
};

} // namespace

// Each case prepares the users (updating them as it needs), then makes one change; the listener
// hears exactly `heard` from the change and the update after it. Users 1 to 3 appear only when
// signed in: the platform's changes never concern them.
TEST_F(LocalUsers, SignInStateChangesReachTheListeners)
{
    // A plain function pointer accepts only lambdas without captures. The shared steps below are
    // static for that reason: the lambdas in the table can call `started` without capturing it.
    typedef void (*Step)(QeLocalUsers&);
    struct Case {
        const char* what;
        // False runs the case without SteamAPI_Init, and user 0 then settles in state 2 instead of
        // 4.
        bool platform;
        // What the listener hears during this step is thrown away, but a notification still queued
        // when it ends is delivered later and counts as heard.
        Step prepare;
        Step change;
        std::vector<std::string> heard;
    };
    static const Step nothing = [](QeLocalUsers&) {};
    static const Step logOff = [](QeLocalUsers&) { steam::SetLoggedOn(false); };
    // Brings user 0 to a settled state: primary, announced and with the first state change already
    // told. A case that starts from here hears nothing but its own change.
    static const Step started = [](QeLocalUsers& users) {
        users.initialise("Ann");
        users.update();
    };
    // User 0 starts in state 1. The first update moves it to 4 with the platform up and logged on,
    // or to 2 when it is logged off or absent, so "1->4" shows up just in the cases whose
    // preparation did not update.
    const Case cases[] = {
        {"primary logs off", true, started, logOff, {"state #0 4->2", "signedOut #0"}},
        {"primary logs back on", true,
         [](QeLocalUsers& users) {
             // The log-off comes before `started`, so the users settle in state 2 and the change
             // afterwards is heard as 2->4.
             steam::SetLoggedOn(false);
             started(users);
         },
         [](QeLocalUsers&) { steam::SetLoggedOn(true); }, {"state #0 2->4", "signedIn #0"}},
        {"primary chosen by pad 4 logs off", true,
         [](QeLocalUsers& users) {
             // Nobody is signed in at index 3, so the primary user falls back to user 0. That is
             // why a log-off of #0 is also heard as the primary user signing out.
             users.setPrimaryUser(3);
             users.update();
         },
         logOff, {"state #0 4->2", "signedOut #0"}},
        {"the platform user appears", true, nothing, nothing, {"state #0 1->4", "user 0 #0"}},
        {"without the platform user 0 is offline", false, nothing, nothing, {"state #0 1->2", "user 0 #0"}},
        {"no primary: a log-off is only a state", true, [](QeLocalUsers& users) { users.update(); }, logOff,
         {"state #0 4->2"}},
        {"a guest signs in", true, started, [](QeLocalUsers& users) { EXPECT_EQ(users.signIn(2, "Bo"), QE_OK); },
         {"state #2 1->2", "user 2 #2", "stats #2"}},
        {"initialise announces the primary user, then its statistics", true, nothing,
         [](QeLocalUsers& users) { users.initialise("Ann"); }, {"primary #0", "stats #0"}},
        {"choosing a primary user tells it, and its state is known", true, nothing,
         [](QeLocalUsers& users) { users.setPrimaryUser(0); }, {"primary #0"}},
        {"another pad, the same primary user", true, started, [](QeLocalUsers& users) { users.setPrimaryUser(3); }, {}},
        {"a guest appears at the primary index", true,
         [](QeLocalUsers& users) {
             started(users);
             // Index 2 is still empty, so user 0 stays the primary user. Once the guest signs in
             // there, the primary user moves to #2, and the listener hears "primary #2" where a
             // guest at another index gives "user 2 #2".
             users.setPrimaryUser(2);
             users.update();
         },
         [](QeLocalUsers& users) { EXPECT_EQ(users.signIn(2, "Bo"), QE_OK); }, {"state #2 1->2", "primary #2", "stats #2"}},
        {"a present guest chosen", true,
         [](QeLocalUsers& users) {
             started(users);
             // The guest is present and already announced before being chosen, so the choice gives
             // a single "primary #1" with no state or statistics line.
             EXPECT_EQ(users.signIn(1, "Bo"), QE_OK);
             users.update();
         },
         [](QeLocalUsers& users) { users.setPrimaryUser(1); }, {"primary #1"}},
        {"no primary any more", true, started, [](QeLocalUsers& users) { users.setPrimaryUser(-1); }, {"primary none"}},
        {"the same primary again", true, started, [](QeLocalUsers& users) { users.setPrimaryUser(0); }, {}},
        {"a log-off before the primary user was announced", true, nothing,
         [](QeLocalUsers& users) {
             // No update follows, so the announcement of the primary user is still queued when the
             // log-off comes. The update then tells the state change first and the announcement
             // after it, with no "signedOut" for a primary user nobody had heard of.
             users.initialise("Ann");
             steam::SetLoggedOn(false);
         },
         {"state #0 4->2", "primary #0", "stats #0"}},
        {"a connection lost and back within a frame", true, started,
         [](QeLocalUsers&) {
             // Both switches fall between two updates. User 0 is in state 4 at the update before
             // and at the one after, so there is nothing to tell.
             steam::SetLoggedOn(false);
             steam::SetLoggedOn(true);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases leave the platform logged off. Without this line the next one would start
        // in state 2.
        steam::SetLoggedOn(true);
        if (c.platform) {
            ASSERT_TRUE(steam::SteamAPI_Init());
        }
        {
            // Users and recorder are new for each case, and the inner block ends them before the
            // platform is shut down.
            QeLocalUsers users;
            Recorder recorder;
            ASSERT_EQ(users.addListener(&recorder), QE_OK);
            c.prepare(users);
            // Drops what the preparation caused, so that the comparison covers the change and the
            // one update after it.
            recorder.heard.clear();
            c.change(users);
            users.update();
            EXPECT_EQ(recorder.heard, c.heard);
            recorder.heard.clear();
            // A second update with nothing changed has to stay silent. This catches a queue that
            // isn't emptied or an old state that isn't replaced.
            users.update();
            EXPECT_TRUE(recorder.heard.empty()) << "a change is told once";
        }
        // Cases without the platform rely on this, as an earlier case may have started it.
        steam::SteamAPI_Shutdown();
    }
}

// A pad without a user of its own plays as the platform's user; guest 1 is signed in.
TEST_F(LocalUsers, APrimaryIndexOfFourOrMoreIsThree)
{
    struct Case {
        int32_t asked;
        int32_t primary;
        // The index of the user who plays for that pad, which differs from `primary` when the pad
        // has no user. Asking for 7 gives index 3, where nobody is signed in, so user 0 is
        // expected.
        int32_t primaryUser; // -1: none
    };
    // Negative requests all end as index -1 with no primary user, so -9 reads back as -1. Index 1
    // gives guest 1 because that guest is signed in before the choice.
    const Case cases[] = {{7, 3, 0}, {4, 3, 0}, {3, 3, 0}, {1, 1, 1}, {0, 0, 0}, {-1, -1, -1}, {-9, -1, -1}};
    ASSERT_TRUE(steam::SteamAPI_Init());
    for (const Case& c : cases) {
        QeLocalUsers users;
        ASSERT_EQ(users.signIn(1, "Bo"), QE_OK);
        users.setPrimaryUser(c.asked);
        // Index and user are checked without an update in between: the choice takes effect at
        // once, and just its notification waits.
        EXPECT_EQ(users.getPrimaryIndex(), c.primary) << c.asked;
        EXPECT_EQ(users.getPrimaryUser(), c.primaryUser < 0 ? nullptr : users.getUser(uint32_t(c.primaryUser))) << c.asked;
    }
}

TEST_F(LocalUsers, NamesAndIdsComeFromThePlatform)
{
    QeLocalUsers users;
    // The buffer and the id start with content, so the checks below prove that a failed call
    // clears them and doesn't merely leave them alone.
    char name[16] = "junk";
    QeOnlineUserId id(99);
    EXPECT_FALSE(users.getUser(0)->getName(name, sizeof(name))) << "no platform";
    EXPECT_STREQ(name, "");
    users.getUser(0)->getUserId(id);
    EXPECT_TRUE(id.isNone());

    // The users were created before the platform started. The same objects now give its name and
    // id, so neither is fixed at construction.
    ASSERT_TRUE(steam::SteamAPI_Init());
    struct Case {
        uint32_t index;
        uint32_t length;
        bool fits;
        const char* name;
        uint64_t id;
    };
    // Other users take the platform name with their index added and have no id. "Ann(3)" needs 7
    // bytes with its terminator, so a length of 6 keeps "Ann(3" and reports false.
    const Case cases[] = {
        {0, 16, true, "Ann", steam::MakeIndividualSteamID(1)},
        {2, 16, true, "Ann(2)", 0},
        {3, 6, false, "Ann(3", 0},
    };
    for (const Case& c : cases) {
        const QeLocalUser* user = users.getUser(c.index);
        EXPECT_EQ(user->getName(name, c.length), c.fits) << c.index;
        EXPECT_STREQ(name, c.name) << c.index;
        user->getUserId(id);
        EXPECT_EQ(id.getValue(), c.id) << c.index;
    }

    // Set while the platform runs and followed by no update: signInState, getUserId and getName
    // must each show the change when asked.
    setenv("QE_STEAM_NO_USER", "1", 1);
    EXPECT_EQ(users.getUser(0)->signInState(), QE_SIGN_IN_OFFLINE);
    users.getUser(0)->getUserId(id);
    EXPECT_TRUE(id.isNone()) << "nobody signed in to the platform";
    EXPECT_FALSE(users.getUser(0)->getName(name, sizeof(name)));
}

TEST_F(LocalUsers, OnlinePlayNeedsThePlatformAndNoBan)
{
    struct Case {
        bool platform;
        bool banned;
        uint32_t privilege;
        bool granted;
    };
    // A ban or an absent platform takes away online play alone. The other values tried, 1 and 3,
    // are granted in both situations.
    const Case cases[] = {
        {false, false, QE_PRIVILEGE_ONLINE_PLAY, false},
        {true, false, QE_PRIVILEGE_ONLINE_PLAY, true},
        {true, true, QE_PRIVILEGE_ONLINE_PLAY, false},
        {false, false, 1, true},
        {true, true, 3, true},
    };
    QeLocalUsers users;
    for (const Case& c : cases) {
        if (c.platform) {
            ASSERT_TRUE(steam::SteamAPI_Init());
        }
        // Set on every row, so a ban from the row before doesn't carry over.
        steam::SetVACBanned(c.banned);
        EXPECT_EQ(qeOnlineHasPrivilege(c.privilege), c.granted) << c.platform << c.banned << c.privilege;
        // User 1 never signed in, yet the form that takes a user has to give the same answer as
        // the one without.
        EXPECT_EQ(qeOnlineHasPrivilege(users.getUser(1), c.privilege), c.granted);
        // Ends the platform after every row, so a row that doesn't start it really runs without
        // it.
        steam::SteamAPI_Shutdown();
    }
}

TEST_F(LocalUsers, SignInAndListenersAreChecked)
{
    QeLocalUsers users;
    EXPECT_EQ(users.signIn(1, "Bo"), QE_OK);
    EXPECT_EQ(users.signIn(1, "Bo"), QE_EALREADY);
    // Guests can use indexes 1 to 3. Index 0 is refused with the same code as index 4, which is
    // outside the table.
    EXPECT_EQ(users.signIn(0, "x"), QE_ENOENT) << "user 0 is the platform's";
    EXPECT_EQ(users.signIn(4, "x"), QE_ENOENT);
    EXPECT_EQ(users.getUser(4), nullptr);
    // Two slots more than there are users. `all[4]` staying null shows that nothing is written
    // after the fourth.
    QeLocalUser* all[6] = {};
    EXPECT_EQ(users.getUsers(all, 6), 4u);
    EXPECT_EQ(all[3], users.getUser(3));
    EXPECT_EQ(all[4], nullptr);
    // A null array still gives the full count, even with a capacity of 2.
    EXPECT_EQ(users.getUsers(nullptr, 2), 4u);

    Recorder recorders[QeLocalUsers::MAX_LISTENERS + 1];
    for (uint32_t i = 0; i < QeLocalUsers::MAX_LISTENERS; ++i)
        EXPECT_EQ(users.addListener(&recorders[i]), QE_OK);
    // The table is full at this point, and a listener already in it gets 1 and not QE_ENOMEM. The
    // search for a duplicate therefore has to come before the check for room.
    EXPECT_EQ(users.addListener(&recorders[0]), QEerrno(1));
    EXPECT_EQ(users.addListener(&recorders[QeLocalUsers::MAX_LISTENERS]), QE_ENOMEM);
    users.removeListener(&recorders[0]);
    users.update();
    EXPECT_TRUE(recorders[0].heard.empty());
    // These listeners joined after guest 1 signed in and still hear of it, because signIn leaves
    // the telling to update. User 0 comes before user 1, and without the platform it ends in state
    // 2.
    EXPECT_EQ(recorders[1].heard, (std::vector<std::string>{"state #0 1->2", "user 0 #0", "state #1 1->2", "user 1 #1", "stats #1"}));
}

TEST_F(LocalUsers, NamesAreCutAndDefaulted)
{
    QeLocalUsers users;
    const std::string longName(100, 'n');
    users.initialise(longName.c_str());
    // Of the 100 characters 63 are kept. The primary user can be read straight after initialise,
    // without an update.
    EXPECT_EQ(std::string(users.getPrimaryUser()->name), longName.substr(0, 63));
    QeLocalUsers unnamed;
    unnamed.initialise(nullptr);
    EXPECT_STREQ(unnamed.getPrimaryUser()->name, "Player");
}

TEST(QePresenceService, KeepsKeysUpToItsTable)
{
    QePresenceService presence;
    EXPECT_EQ(presence.set("status", "racing"), QE_OK);
    // Setting a key again replaces its value.
    EXPECT_EQ(presence.set("status", "in menus"), QE_OK);
    EXPECT_STREQ(presence.get("status"), "in menus");
    EXPECT_EQ(presence.set("", "x"), QE_EINVAL);
    // An empty value removes the key and gives its place back. The loop below depends on that: if
    // "status" still held a place, its last `set` would be refused.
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
    // Declared before the service, so the pool outlives it.
    qetest::QeTestPool pool;
    QeSystemEventService service;
    EXPECT_EQ(service.update(0.5), QE_EINVAL) << "not started";
    // A refused start must leave the service unstarted, or the correct call after it would get
    // QE_EALREADY.
    EXPECT_EQ(service.initialise(nullptr, nullptr, 1), QE_EINVAL);
    EXPECT_EQ(service.initialise(&pool, nullptr, 31), QE_OK);
    EXPECT_EQ(service.initialise(&pool, nullptr, 31), QE_EALREADY);
    EXPECT_EQ(service.update(0.25), QE_OK);
    // 0.25 is exact in binary, so comparing with == is sound here.
    EXPECT_EQ(service.getLastElapsed(), 0.25);
    // The 31 given to initialise is handed out once; after that the answer is 0, meaning no lobby.
    EXPECT_EQ(service.takeLobbyToJoin(), 31u);
    EXPECT_EQ(service.takeLobbyToJoin(), 0u);
    service.shutdown();
    EXPECT_FALSE(service.isInitialised());
}
