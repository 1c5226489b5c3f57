// The game message bus: order by priority, re-entrant cancels and subscriptions, hashing and
// id collisions, life before initialise and after destruction.
#include "gameplay/MessageSystem.h"

#include "base/core/QeErrno.h"
#include "base/core/memory/QeMemoryContext.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace game;

namespace {

// A subscriber that records its calls in a shared log and may run an action when called.
struct Listener {
    // Shows in the log only if a message reaches a listener that make() never set up.
    char tag = '?';
    std::string* log = nullptr;
    std::function<void()> action;
    // Handed to the bus by address, so a listener has to stay where it is for as long as it is
    // subscribed.
    MessageSubscription subscription;

    // The tag is logged before the action runs, so when an action sends again, the letters of the
    // inner dispatch follow the letter of the handler that caused it.
    void onMessage(const GameMessageHeader*)
    {
        *log += tag;
        if (action)
            action();
    }
};

// Members are destroyed in reverse order: the listeners go first, then the bus, then the pool it
// allocates from. The destructor body runs before all of that, so shutdown still finds the
// subscriptions alive.
struct Bus : ::testing::Test {
    Bus() { EXPECT_EQ(bus.initialiseWithPool(pool), qevo::QE_OK); }
    ~Bus() override
    {
        // Must come before the count, because the bus member itself is destroyed only after this
        // body and would still hold its pool memory.
        bus.shutdown();
        EXPECT_EQ(pool.getLiveCount(), 0) << "every list, the map and the queue went back";
    }
    // Creates the listener on first use and sets it up again on later calls; an action set earlier
    // stays. The default 65535 is the largest value a uint16_t holds and so the last in line,
    // since lower numbers are called first.
    Listener& make(char tag, uint16_t priority = 65535)
    {
        listeners[tag].tag = tag;
        listeners[tag].log = &log;
        listeners[tag].subscription.priority = priority;
        // Binds the address of the map element, which std::map keeps stable while other tags are
        // added.
        listeners[tag].subscription.bind<Listener, &Listener::onMessage>(&listeners[tag]);
        return listeners[tag];
    }
    // A failed ASSERT returns from this helper only; the calling test carries on.
    void subscribe(char tag, const char* name = "RACE_FLOW_START")
    {
        ASSERT_EQ(bus.subscribe(name, &listeners[tag].subscription), qevo::QE_OK);
    }
    // Returns the tags in the order they were called. It empties the shared log first, so a
    // handler that sends from inside a dispatch has to call bus.send itself or it would wipe the
    // outer letters.
    std::string send(const char* name = "RACE_FLOW_START")
    {
        log.clear();
        GameMessageHeader record;
        bus.send(&record, name, sizeof(record));
        return log;
    }

    qetest::QeTestPool pool;
    MessageSystem bus;
    std::map<char, Listener> listeners;
    std::string log;
};

} // namespace

TEST_F(Bus, OrderIsPriorityThenNewestFirst)
{
    // With equal priorities each newcomer goes ahead of the earlier ones: A, then BA, then CBA.
    for (char tag : {'A', 'B', 'C'}) {
        make(tag);
        subscribe(tag);
    }
    EXPECT_EQ(send(), "CBA");

    make('2', 2);
    make('0', 0);
    make('m', 65535);
    // Subscribing in the order 2, m, 0 makes the expected "02m" differ from both the subscription
    // order and its reverse "0m2", so only sorting by priority can produce it.
    for (const char* name : {"RACE_FLOW_RESTART"})
        for (char tag : {'2', 'm', '0'})
            subscribe(tag, name);
    EXPECT_EQ(send("RACE_FLOW_RESTART"), "02m");
}

TEST_F(Bus, HeaderCarriesIdAndSize)
{
    // The header is the first member, which lets the handler cast the header pointer back to the
    // whole record. Its id and size start at zero, so the values checked below must have been
    // written by send.
    struct Record {
        GameMessageHeader header;
        uint32_t kart;
    } record = {{0, 0}, 7};
    uint32_t seenSize = 0, seenKart = 0;
    struct Probe {
        uint32_t* size;
        uint32_t* kart;
        MessageSubscription s;
        void on(const GameMessageHeader* h)
        {
            *size = h->size;
            *kart = reinterpret_cast<const Record*>(h)->kart;
        }
    } probe{&seenSize, &seenKart, {}};
    probe.s.bind<Probe, &Probe::on>(&probe);
    ASSERT_EQ(bus.subscribe("KARTOUTOFFUEL", &probe.s), qevo::QE_OK);
    bus.send(&record.header, "KARTOUTOFFUEL", 12);
    EXPECT_EQ(record.header.id, MessageSystem::hashName("KARTOUTOFFUEL"));
    EXPECT_EQ(seenSize, 12u);
    EXPECT_EQ(seenKart, 7u);
    // The probe is a local and is gone before the fixture's destructor shuts the bus down, so it
    // has to leave the list here.
    probe.s.cancel();
}

TEST_F(Bus, NoSubscribersAllocatesNothing)
{
    // Taken after the fixture initialised the bus, so whatever initialise allocated is already in
    // the count and only the send is measured.
    const int before = pool.getLiveCount();
    EXPECT_EQ(send("WEAPONHIT"), "");
    EXPECT_EQ(pool.getLiveCount(), before);
    EXPECT_EQ(bus.update(0.016f), qevo::QE_OK);
    EXPECT_EQ(bus.getQueueFill(), 0u);
}

// Each row: what the handler of B does while "RACE_FLOW_START" is dispatched to C, B, A.
TEST_F(Bus, HandlersMayCancelAnySubscription)
{
    // The string first is the log of the send during which B cancels, and second is the log of the
    // next send, when the cancelled entry is gone.
    struct Case {
        const char* what;
        char cancels; // the subscription B's handler cancels
        const char* first;
        const char* second;
    };
    // Only the third row shortens the first send: A is cancelled before the walk reaches it. C has
    // already been called, and B is in the middle of its own call, so both still show up once.
    const Case cases[] = {
        {"itself", 'B', "CBA", "CA"},
        {"one already called", 'C', "CBA", "BA"},
        {"one still to come", 'A', "CB", "CB"},
    };
    for (const Case& c : cases) {
        // All three are subscribed afresh for each row, in an order that makes every dispatch
        // start as C, B, A.
        for (char tag : {'A', 'B', 'C'}) {
            make(tag);
            subscribe(tag);
        }
        const uint32_t id = MessageSystem::hashName("RACE_FLOW_START");
        // The row is captured by copy and the fixture by reference; cancels names the map key to
        // look up when B is called.
        listeners['B'].action = [&, c] { listeners[c.cancels].subscription.cancel(); };
        EXPECT_EQ(send(), c.first) << c.what;
        // Without its action B only logs, so the second send shows nothing but who is left.
        listeners['B'].action = nullptr;
        EXPECT_EQ(send(), c.second) << c.what;
        EXPECT_EQ(bus.countSubscriptions(id), 2u) << c.what;
        // One of the three is already cancelled and is simply cancelled again; removing the other
        // two empties the list, which the bus then gives up.
        for (char tag : {'A', 'B', 'C'})
            listeners[tag].subscription.cancel();
        EXPECT_FALSE(bus.hasList(id)) << c.what;
    }
}

// The list becomes empty while send is still walking it, so the walk has to finish without reading
// a released list.
TEST_F(Bus, TheLastSubscriptionCancellingItselfReleasesTheList)
{
    make('A').action = [&] { listeners['A'].subscription.cancel(); };
    subscribe('A');
    const uint32_t id = MessageSystem::hashName("RACE_FLOW_START");
    EXPECT_EQ(send(), "A");
    EXPECT_FALSE(bus.hasList(id));
    // Sending to an id without a list is an ordinary send that reaches nobody.
    EXPECT_EQ(send(), "");
    make('B');
    subscribe('B');
    EXPECT_TRUE(bus.hasList(id)) << "a new list";
    EXPECT_EQ(send(), "B");
    listeners['B'].subscription.cancel();
}

// Trace: the outer walk calls C, which sends again. The inner walk calls C, stopped by the guard,
// then B, which cancels A and C. The outer walk resumes after C, whose subscription was cancelled
// while its handler was still running, calls B and ends, which gives "CCBB".
TEST_F(Bus, NestedDispatchesSurviveCancelsOfTheOuterWalk)
{
    // A sends RACE_FLOW_START again from inside its own dispatch; the inner dispatch cancels
    // every other subscriber, which the outer walk must then skip without touching them.
    bool nested = false;
    for (char tag : {'A', 'B', 'C'}) {
        make(tag);
        subscribe(tag);
    }
    listeners['C'].action = [&] {
        // Without this guard C would send again from each nested call and never return.
        if (nested)
            return;
        nested = true;
        GameMessageHeader record;
        // Sent on the bus directly, because the fixture's send would clear the log the outer
        // dispatch is writing.
        bus.send(&record, "RACE_FLOW_START", sizeof(record));
    };
    listeners['B'].action = [&] {
        // Still true when the outer walk reaches B, so both cancels run a second time on
        // subscriptions that have already left.
        if (nested) {
            listeners['A'].subscription.cancel();
            listeners['C'].subscription.cancel();
        }
    };
    EXPECT_EQ(send(), "CCBB") << "inner: C (nested guard) B; outer continues at B; A cancelled";
    // C is gone, so nothing nests any more, and B's repeated cancels have no effect.
    EXPECT_EQ(send(), "B");
    listeners['B'].subscription.cancel();
}

// The walk only moves forward: an entry inserted ahead of the running one is missed by this
// dispatch and heard in the next.
TEST_F(Bus, SubscriptionAddedDuringADispatch)
{
    make('A');
    make('B');
    make('N');
    make('L', 65535);
    subscribe('A');
    subscribe('B'); // order: B, A
    listeners['B'].action = [&] {
        // An id of 0 marks a subscription that is in no list, so B subscribes N on the first send
        // only.
        if (listeners['N'].subscription.id == 0)
            subscribe('N'); // default priority: goes to the front, behind the running entry
    };
    EXPECT_EQ(send(), "BA") << "an entry placed before the running one waits for the next send";
    EXPECT_EQ(send(), "NBA");

    listeners['L'].subscription.priority = 65535;
    // A is the last to be called, and L with the same priority goes to the front like N did. This
    // send therefore still logs "NBA", without L.
    listeners['A'].action = [&] {
        if (listeners['L'].subscription.id == 0) {
            listeners['L'].subscription.priority = 65535;
            ASSERT_EQ(bus.subscribe("RACE_FLOW_START", &listeners['L'].subscription), qevo::QE_OK);
        }
    };
    EXPECT_EQ(send(), "NBA");
    for (char tag : {'A', 'B', 'N', 'L'})
        listeners[tag].subscription.cancel();
}

// Priority 9 sorts behind A's 0, so Z lands ahead of the walk. The next entry must be looked up
// after the handler returns; if it were read before the call, Z would be missed and the log would
// be "A".
TEST_F(Bus, LaterPriorityAddedDuringADispatchIsCalledAtOnce)
{
    make('A', 0);
    make('Z', 9);
    subscribe('A');
    listeners['A'].action = [&] {
        if (listeners['Z'].subscription.id == 0)
            subscribe('Z');
    };
    EXPECT_EQ(send(), "AZ") << "it lands after the running entry";
    listeners['A'].subscription.cancel();
    listeners['Z'].subscription.cancel();
}

// Cancel has to be harmless in any state, because handlers and owners may both cancel the same
// subscription.
TEST_F(Bus, CancelTwiceOrNeverSubscribedDoesNothing)
{
    make('A');
    make('B');
    subscribe('A');
    listeners['B'].subscription.cancel(); // never subscribed
    listeners['A'].subscription.cancel();
    listeners['A'].subscription.cancel();
    EXPECT_EQ(send(), "");
}

// The bus registers itself as the instance on construction and withdraws on destruction, so no
// other bus may be alive when this test starts.
TEST(MessageSystemLife, InstanceAndCancelAfterTheBusIsGone)
{
    EXPECT_EQ(MessageSystem::getInstance(), nullptr);
    qetest::QeTestPool pool;
    MessageSubscription subscription;
    {
        MessageSystem bus;
        EXPECT_EQ(MessageSystem::getInstance(), &bus);
        // The refused subscription is used again below, so a refusal must leave it free to
        // subscribe.
        EXPECT_EQ(bus.subscribe("PICKUP", &subscription), qevo::QE_EIO) << "before initialise";
        ASSERT_EQ(bus.initialiseWithPool(pool), qevo::QE_OK);
        EXPECT_EQ(bus.active, 1);
        // Set directly instead of through bind, since this test has no listener object to call.
        subscription.handler = [](void*, const GameMessageHeader*) {};
        ASSERT_EQ(bus.subscribe("PICKUP", &subscription), qevo::QE_OK);
    }
    EXPECT_EQ(MessageSystem::getInstance(), nullptr);
    // The bus was destroyed with this subscription still in its list. Its destructor must have
    // detached the subscription, or this call would reach into a dead bus.
    subscription.cancel(); // no bus: nothing
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// Covers both ways the lookup can fail, no context table and a table without the pool; the fixture
// avoids the lookup by passing its pool in. A failed initialise leaves the bus inactive.
TEST(MessageSystemLife, InitialiseNeedsTheRaceDataPool)
{
    MessageSystem bus;
    EXPECT_EQ(bus.initialise(), qevo::QE_EFAULT) << "no heap contexts at all";
    qevo::QeMemoryContextTable empty;
    bus.setMemoryContexts(&empty);
    EXPECT_EQ(bus.initialise(), qevo::QE_EFAULT);
    EXPECT_EQ(bus.active, 0);
}

// The hash starts at 5381 and for each byte multiplies by 33 and adds the byte as a signed char,
// wrapping at 32 bits. Bytes from 0x80 up therefore subtract: 0xc3 is 195 - 256 = -61 and 0xa9 is
// 169 - 256 = -87.
TEST(MessageSystemHash, Djb2OverSignedBytes)
{
    EXPECT_EQ(MessageSystem::hashName(""), 5381u);
    EXPECT_EQ(MessageSystem::hashName("A"), 5381u * 33u + 65u);
    EXPECT_EQ(MessageSystem::hashName("\x80"), 5381u * 33u - 128u);
    EXPECT_EQ(MessageSystem::hashName("\xff"), 5381u * 33u - 1u);
    EXPECT_EQ(MessageSystem::hashName("a\xc3\xa9"), (((5381u * 33u + 97u) * 33u) - 61u) * 33u - 87u);
}

// Every name the game sends; a shared id would hand one message's records to another's handlers.
TEST(MessageSystemHash, NoTwoGameMessageNamesCollide)
{
    // A new message name belongs here too. Listing one twice fails the test just as a real
    // collision does.
    static const char* const names[] = {
        "RACE_FLOW_INITIALISE", "RACE_FLOW_ENTER", "RACE_FLOW_BEGIN", "RACE_FLOW_GRID_BEGIN", "RACE_FLOW_GRID_END",
        "RACE_FLOW_START", "RACE_FLOW_FINISHED", "RACE_FLOW_PODIUM_BEGIN", "RACE_FLOW_PODIUM_END",
        "RACE_FLOW_RESTART", "RACE_FORCE_PAUSE", "RACE_FLOW_QUIT", "RACE_FLOW_UNINITIALISE",
        "RACE_SYSTEM_POST_SPAWNER_INITIALISE", "RACE_SYSTEM_PRE_SPAWNER_UNINITIALISE",
        "RACE_EVENT_LAP_COUNT_CHANGED", "RACE_EVENT_PLAYER_DQ", "RACE_EVENT_PLAYER_FINISHED", "KARTDROPPEDTROPHIES",
        "ONKARTFINISH", "SCOREINCREASE", "AWARDBADGE", "CHAMPIONSHIPFINISH", "CORNEROWNERCHANGED",
        "ELIMINATIONSTARTED", "KARTELIMINATED", "TRACKPOSITIONCHANGED", "OVERTAKEOPPONENT", "OPPONENTLAPPED",
        "WRONGWAY", "TIMETRIALLAP", "KARTENTERTIMEDSECTION", "KARTEXITTIMEDSECTION", "HATRECEIVED", "HATSHORTCUT",
        "GATECOLLISION", "GATEMULTIPLIERLOST", "TRIGGERNEMESIS", "STARTLIGHTSCHANGED", "PIT_WARNING_TRIGGER",
        "SLIPSTREAMING", "KARTOUTOFFUEL", "FUELCHANGE", "TEAMPICKUPDROPPED", "BOOSTAPPLIED", "HONKHORN",
        "DAMAGESTATECHANGED", "KARTDAMAGED", "COLLISIONHIT", "ACTUALCOLLISIONHIT", "KARTTOKARTCOLLISION",
        "WHEELKARTCOLLISION", "COLLISIONWITHTERRAIN", "AIRTIME", "KARTRESETTRIGGERED", "KARTONROUGHGROUND",
        "KARTSWITCHEDROUTE", "KARTSHORTCUTCHAIN", "FORCEKARTVIS", "USEWHILESTUCK", "BOTTLEON", "BOTTLEOFF", "PICKUP",
        "POWERUPUSED", "WEAPONHIT", "ACTUALWEAPONHIT", "ATTACKDEFENDED", "TRAPBUBBLEFIXED", "ENDTELEPORT",
        "WETWEATHERSTART", "WETWEATHEREND", "RACINGLINEPASS", "RACINGLINEACTIVATED", "RACINGLINEDEACTIVATED",
        "RACINGLINEONNONE", "RACINGLINEONCHARGE", "RACINGLINEONBANK", "RACINGLINEONRELEASE", "RACINGLINEONBOOST",
        "AIRESTARTED", "DISTRIBUTEDAIRESTARTED", "AISHORTCUTACTIVATENODEEVENT", "CRAWLERCOMPLETED",
        "TRACKSPACEPOSTINITIALISE", "TRACKSPACEPREUNINITIALISE", "SEQUENCER_TRIGGER_TRACK_ANIMATION",
        "SEQUENCER_TRIGGER_SET_POSITION", "PLAYERINFO", "SCREENFADE", "OSDONSCREENMESSAGE", "OSDRACINGLINEMESSAGE",
        "OSDAWARDBADGE", "OSDTIMETRIALTABLE", "OSDTIMETRIALDIFFERENCE", "OSDTOTALRACINGPOINTS",
        "OSDPODIUMSTARTDISPLAYNAMES", "OSDPODIUMSTOPDISPLAYNAMES", "PLAYERADDED", "PLAYERREMOVED", "EVENTSTARTED",
        "MULTIPLAYERSESSIONCREATED", "MULTIPLAYERSESSIONDESTROYED", "NETWORKBLACKBOARDCHANGED",
        "NetworkCreateBlackboards", "NETWORKBLACKBOARDSDESTROYED", "NetPeerDisconnected", "IXONETCONNECTIONCHANGED",
        "CONTROLLERDISCONNECTED", "CONTENTTRIGGERENUMERATE", "CONTENTTRIGGERBROWSE", "CONTENTTRIGGERBROWSEBYGROUP",
        "CONTENTTRIGGERBROWSEBYPRODUCT", "CONTENTSTATUSCHANGED",
    };
    std::map<uint32_t, const char*> seen;
    for (const char* name : names) {
        // On a duplicate hash emplace keeps the first entry and returns it, so the failure text
        // can give both names.
        auto [at, added] = seen.emplace(MessageSystem::hashName(name), name);
        EXPECT_TRUE(added) << name << " collides with " << at->second;
    }
    EXPECT_EQ(seen.size(), sizeof(names) / sizeof(names[0]));
}

TEST_F(Bus, ACollidingNameIsRefusedAndReachesNobody)
{
    // djb2: "Ba" and "C@" differ by (1 * 33) - 33 = 0.
    ASSERT_EQ(MessageSystem::hashName("Ba"), MessageSystem::hashName("C@"));
    make('A');
    make('B');
    subscribe('A', "Ba");
    // The two names share an id, so the bus must compare the names themselves to refuse the second
    // one.
    EXPECT_EQ(bus.subscribe("C@", &listeners['B'].subscription), qevo::QE_EEXIST);
    // A's list has this very id, yet a send under the other name must not be delivered to it.
    EXPECT_EQ(send("C@"), "");
    EXPECT_EQ(send("Ba"), "A");
    listeners['A'].subscription.cancel();
    subscribe('B', "C@"); // the id is free again
    EXPECT_EQ(send("C@"), "B");
    listeners['B'].subscription.cancel();
}

// A subscribe that runs out of memory must leave no half-made list behind; the fixture's live
// count at the end would also show a leaked allocation.
TEST_F(Bus, AFailingPoolLeavesTheBusUnchanged)
{
    make('A');
    pool.failAfter(0);
    EXPECT_EQ(bus.subscribe("PICKUP", &listeners['A'].subscription), qevo::QE_ENOMEM);
    pool.failAfter(-1);
    EXPECT_FALSE(bus.hasList(MessageSystem::hashName("PICKUP")));
    EXPECT_EQ(send("PICKUP"), "");
}
