// The fifty monitor kinds: the registry, and per group a table of cases, each a kind with its
// parameter texts, a timed script of messages and the entries expected afterwards.
#include "runtime/source/gameplay/players/UnlockTestWorld.h"

#include "gameplay/players/unlocks/UnlockMonitor.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/powerups/types/PowerupTypeTeleport.h"
#include "gameplay/race/HatComponent.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/module/KartMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

using namespace game;
using namespace unlocktest;

namespace {

// An entry as a test names it: {player, value}.
struct Mark {
    // Index into the world's players, 0 to 11. The tables also expect index 12, one past the last
    // kart, for entries that count for anyone and not for a single player.
    uint32_t player;
    int32_t value;
    // std::set needs a strict order, so the player decides first and the value breaks ties: {0, 4}
    // sorts before {1, 2}, and {0, 3} before {0, 4}.
    bool operator<(const Mark& o) const { return player != o.player ? player < o.player : value < o.value; }
    // Comparing two sets in runCases goes through this operator, element by element in sorted
    // order.
    bool operator==(const Mark& o) const { return player == o.player && value == o.value; }
};

// A test world that owns one monitor of the named kind. The constructor takes the monitor through
// configure, activate and clearPlayer, a script then sends messages and calls run, and counted()
// reads the result.
struct KindWorld : UnlockWorld {
    explicit KindWorld(const char* kind, const char* p1, const char* p2, const char* p3, float window = 60.0f)
    {
        listPlayers(kKarts);
        // An unknown kind is recorded as a failure but does not abort, since a constructor cannot
        // use the fatal assertions. The null checks below therefore have to carry on from here.
        const UnlockMonitorCreator create = findUnlockMonitorCreator(kind);
        EXPECT_NE(create, nullptr) << kind;
        monitor = create != nullptr ? create(pool, system) : nullptr;
        // The world stays usable with a null monitor. Both runCases and the destructor test for it
        // before they touch the monitor.
        if (monitor == nullptr)
            return;
        const char* const texts[3] = {p1, p2, p3};
        monitor->configure(texts);
        // The window is given in seconds and stored in milliseconds, so the default 60.0f becomes
        // 60000. It is set after configure, so this value stands whatever the texts were.
        monitor->window = uint32_t(window * 1000.0f);
        monitor->activate();
        // Each of the players 0 to 11 is cleared once before the script starts, after activate.
        for (uint32_t i = 0; i < kKarts; ++i)
            monitor->clearPlayer(i, true, nullptr, 0); // as a rule armed at the start
    }
    // The monitor lives in memory from the pool, so its destructor is called by hand and the block
    // is handed back afterwards. This body runs before the base class is torn down, so the pool
    // still exists here.
    ~KindWorld()
    {
        if (monitor != nullptr) {
            monitor->~UnlockMonitor();
            pool.deallocate(monitor);
        }
    }
    // Advances the race clock and the monitor by dt seconds in steps of a tenth.
    void run(float seconds)
    {
        // Adding 0.1f repeatedly drifts, and the 1e-4f stops a sum just short of the end from
        // adding one more step. For run(0.1f) the first test is 0.0001 < 0.1 and the second fails,
        // so the monitor gets exactly one update.
        for (float t = 0.0f; t + 1e-4f < seconds; t += 0.1f) {
            // The clock moves before the update, so the monitor is updated at a race time that
            // already includes this step.
            view.time += 0.1f;
            monitor->update(0.1f);
        }
    }
    // Collects the entries as a set, so their order in the monitor does not matter and two equal
    // {player, value} pairs become one.
    std::set<Mark> counted() const
    {
        std::set<Mark> out;
        for (uint32_t i = 0; i < monitor->entryCount(); ++i) {
            const UnlockMonitorEntry* e = monitor->entryAt(i);
            // The filter asks about the entry's player, not about the entry alone: an entry is
            // taken over when countEntries gives more than zero for the player it belongs to.
            if (monitor->countEntries(e->player()) > 0)
                out.insert({e->player(), e->value()});
        }
        return out;
    }

    // Message helpers.
    void position(uint32_t k, uint32_t place)
    {
        // The place is written to the view as well as into the message, so a monitor reads the
        // same standing from either. Places count from zero here: 0 is first, 1 is second.
        view.positions[k] = int32_t(place);
        TrackPositionMessage m = {{0, 0}, kart(k), 0, place};
        send(m, "TRACKPOSITIONCHANGED");
    }
    void overtake(uint32_t by, uint32_t of)
    {
        // The order of the karts carries the meaning: the one that passes comes first, the one
        // passed second.
        KartPairMessage m = {{0, 0}, kart(by), kart(of)};
        send(m, "OVERTAKEOPPONENT");
    }
    void score(uint32_t who, int32_t points)
    {
        // This message names the player object, where most helpers here name the kart.
        ScoreIncreaseMessage m = {{0, 0}, &players[who], points, nullptr};
        send(m, "SCOREINCREASE");
    }
    void pickup(uint32_t who, uint32_t kind, uint8_t flag = 0)
    {
        // The flag matters for kind 3, which the Pickup Receive cases count when the flag is 1 and
        // ignore when it is 0.
        PickupMessage m = {{0, 0}, kind, flag, kart(who), 0, nullptr};
        send(m, "PICKUP");
    }
    // The identity tells one use of a weapon from another: hits with the same number belong to the
    // same use. Scripts that leave it out send 1.0 for all their hits.
    void hit(uint32_t user, uint32_t target, uint32_t kind = kPowerupRicochetProjectile, float identity = 1.0f)
    {
        // The empty braces zero the whole record, so fields not set below have a known value.
        ActualWeaponHitMessage m{};
        m.kind = kind;
        // A user index of kKarts or more sends a hit without an attacker instead of reading past
        // the karts.
        m.attacker = user < kKarts ? kart(user) : nullptr;
        m.victim = kart(target);
        m.amounts[1] = identity;
        send(m, "ACTUALWEAPONHIT");
    }
    void contact(uint32_t a, uint32_t b)
    {
        // The order matters to some kinds: in the No Hit case the contact is counted for the
        // second kart.
        KartPairMessage m = {{0, 0}, kart(a), kart(b)};
        send(m, "KARTTOKARTCOLLISION");
    }
    void lap(uint32_t k, uint32_t number)
    {
        KartValueMessage m = {{0, 0}, kart(k), number};
        send(m, "RACE_EVENT_LAP_COUNT_CHANGED");
    }
    void terrain(uint32_t k)
    {
        KartTimeMessage m = {{0, 0}, kart(k), 3.0f};
        send(m, "COLLISIONWITHTERRAIN");
    }

    // Stays null when the kind is not registered. Otherwise this world must destroy it and return
    // its memory to the pool.
    UnlockMonitor* monitor = nullptr;
};

// One table row: the kind to create, its texts, what happens in the race and what must be counted
// at the end.
struct KindCase {
    const char* name;
    const char* kind;
    // Handed to configure in this order. Their meaning and unit depend on the kind: a time is in
    // milliseconds for Overtake (3000 for 3 s) but in tenths of a second for Cumulated Points (50
    // for 5 s).
    const char* params[3];
    std::function<void(KindWorld&)> script;
    // The complete result, not a subset: an extra entry fails the case just as an absent one does,
    // and an empty set demands that nothing is counted.
    std::set<Mark> expected;
};

// Builds a new world for each row, so clock, standings and entries do not carry over and rows can
// be reordered or added freely.
void runCases(const KindCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const KindCase& c = cases[i];
        KindWorld w(c.kind, c.params[0], c.params[1], c.params[2]);
        // The constructor has already recorded the failure, so the remaining rows can still run.
        if (w.monitor == nullptr)
            continue;
        c.script(w);
        EXPECT_EQ(w.counted(), c.expected) << c.name;
    }
}

// The value expected when an entry names no particular kart, kind or event.
constexpr int32_t kAny = UnlockMonitor::kAnyValue;

} // namespace

TEST(UnlockMonitorKinds, RegistryHoldsTheFiftyNames)
{
    const char* const names[] = {
        "Kart Position", "Race_State", "Overtake", "Opponent_Lapped", "Slipstream", "Racingline", "Switchroute",
        "Slowing Terrain", "Fuel", "Boost", "Teleport", "Honk Horn", "Reset", "Gate", "Timetrial", "Corners",
        "Elimination", "Team Ranking", "Contended", "Points", "Cumulated Points", "Finish", "Finish Multi",
        "Finish Info", "Championship Finish", "Nemesis", "Hat", "Killhat", "Tailgate", "Pickup Receive", "Share",
        "Powerup Use", "Weapon Hit Count", "Weapon Hit Count Reset", "Multihit", "Weapon Hit Opponent", "Weapon Same",
        "Weapon Hit Extra", "Weapon Hit Conditional", "Altfire Hit", "Last Hit", "Hazard", "Safety Car",
        "Powerup Affect", "Trap", "Kartcollision", "Headache", "No Hit", "Defend", "Damagestate"};
    // The count, the uniqueness check and the lookup of the fifty names belong together. Adding a
    // kind means changing both counts and the list of names.
    ASSERT_EQ(unlockMonitorKindCount(), 50u);
    std::set<std::string> registered;
    for (uint32_t i = 0; i < unlockMonitorKindCount(); ++i)
        registered.insert(unlockMonitorKindName(i));
    EXPECT_EQ(registered.size(), 50u) << "names are unique";
    for (const char* name : names)
        EXPECT_NE(findUnlockMonitorCreator(name), nullptr) << name;
    EXPECT_EQ(findUnlockMonitorCreator("kart position"), nullptr) << "names match exactly";
    EXPECT_EQ(findUnlockMonitorCreator(""), nullptr);
    // Every kind can be made, configured with odd texts and fed an empty record of each message.
    UnlockWorld w;
    for (uint32_t i = 0; i < unlockMonitorKindCount(); ++i) {
        UnlockMonitor* m = findUnlockMonitorCreator(unlockMonitorKindName(i))(w.pool, w.system);
        ASSERT_NE(m, nullptr) << unlockMonitorKindName(i);
        // Texts at the edge of what configure has to parse: a comparison without a number, one
        // with a negative number, and a word that is no number.
        const char* const texts[3] = {">", "<-5", "x"};
        m->configure(texts);
        m->activate();
        m->update(0.5f);
        m->~UnlockMonitor();
        w.pool.deallocate(m);
    }
}

TEST(UnlockMonitorKinds, RacingPositionAndTime)
{
    const KindCase cases[] = {
        {"Kart Position <2: held while first", "Kart Position", {"<2", "0", ""},
         [](KindWorld& w) {
             // Place 0 satisfies <2 and place 1 in the next case does not, so the text is compared
             // with the place counted from one: 1 < 2 holds, 2 < 2 fails. Player 1 on place 3 gets
             // nothing.
             w.position(0, 0);
             w.position(1, 3);
         },
         {{0, kAny}}},
        {"Kart Position <2: lost when second", "Kart Position", {"<2", "0", ""},
         [](KindWorld& w) {
             w.position(0, 0);
             w.position(0, 1);
         },
         {}},
        {"Kart Position never form: the start's entry withdrawn below first", "Kart Position", {">1", "1", ""},
         [](KindWorld& w) {
             // Players 1 to 11 keep the entry they have from the start. Player 0 reaches second
             // place, which matches >1, and loses his.
             w.position(0, 1); // player 0 drops to second
             w.position(1, 0);
         },
         {{1, kAny}, {2, kAny}, {3, kAny}, {4, kAny}, {5, kAny}, {6, kAny}, {7, kAny}, {8, kAny}, {9, kAny}, {10, kAny}, {11, kAny}}},
        {"Overtake held 3 s", "Overtake", {"1", "3000", "50"},
         [](KindWorld& w) {
             // The pass must hold for 3000 ms, and 3.2 s of updates take it beyond that. The entry
             // goes to the passing kart 0 with the passed kart 1 as its value.
             w.overtake(0, 1);
             w.run(3.2f);
         },
         {{0, 1}}},
        {"Overtake passed back within 3 s", "Overtake", {"1", "3000", "50"},
         [](KindWorld& w) {
             // Four seconds go by in all, but each pass stands for just 2 s. The counter-pass
             // therefore cancels the first one and is itself too young to count.
             w.overtake(0, 1);
             w.run(2.0f);
             w.overtake(1, 0);
             w.run(2.0f);
         },
         {}},
        {"Overtake too far apart", "Overtake", {"1", "3000", "2"},
         [](KindWorld& w) {
             // The same script as in the first overtake case. The third text, 2 instead of 50, is
             // the difference that keeps the pass from counting.
             w.overtake(0, 1);
             w.run(3.2f);
         },
         {}},
        {"Overtake held by the overtaken (p1 0)", "Overtake", {"0", "1000", "50"},
         [](KindWorld& w) {
             // With 0 as the first text the entry is turned round: kart 4 passes kart 5, and
             // player 5 holds it with value 4.
             w.overtake(4, 5);
             w.run(1.2f);
         },
         {{5, 4}}},
        {"Opponent_Lapped by the lapper", "Opponent_Lapped", {"1", "", ""},
         [](KindWorld& w) {
             KartPairMessage m = {{0, 0}, w.kart(2), w.kart(7)};
             w.send(m, "OPPONENTLAPPED");
         },
         {{2, 7}}},
        {"Honk Horn", "Honk Horn", {"", "", ""},
         [](KindWorld& w) {
             game::KartMessage m = {{0, 0}, w.kart(3)};
             w.send(m, "HONKHORN");
         },
         {{3, kAny}}},
        {"Reset: for anyone, naming the driver", "Reset", {"", "", ""},
         [](KindWorld& w) {
             game::KartMessage m = {{0, 0}, w.kart(6)};
             w.send(m, "KARTRESETTRIGGERED");
         },
         {{12, 6}}},
        {"Boost for more than 1.5 s", "Boost", {"0", ">1500", ""},
         [](KindWorld& w) {
             // 1.7 s of updates go past the 1500 ms limit.
             BoostAppliedMessage m = {{0, 0}, 1u << 26, w.kart(2), 1};
             w.send(m, "BOOSTAPPLIED");
             w.run(1.7f);
         },
         {{2, kAny}}},
        {"Boost of another kind", "Boost", {"1", ">500", ""},
         [](KindWorld& w) {
             // The same boost as above, run for 1 s against a limit of 500 ms, so the time would
             // suffice and the first text is what rules it out.
             BoostAppliedMessage m = {{0, 0}, 1u << 26, w.kart(2), 1};
             w.send(m, "BOOSTAPPLIED");
             w.run(1.0f);
         },
         {}},
        {"Slowing Terrain over a lap", "Slowing Terrain", {">2", ">0", "1"},
         [](KindWorld& w) {
             for (int i = 0; i < 3; ++i) {
                 KartValueMessage m = {{0, 0}, w.kart(1), 2};
                 w.send(m, "KARTONROUGHGROUND");
             }
             w.lap(1, 2); // the first lap change starts the count
             w.lap(1, 3);
         },
         {{1, kAny}}},
        {"Racingline two good passes after a lap change", "Racingline", {"1", ">1", "0"},
         [](KindWorld& w) {
             // The lap change comes before the passes. Each of the two passes is preceded by its
             // own activation, and together they satisfy >1.
             w.lap(0, 1);
             for (int i = 0; i < 2; ++i) {
                 RacingLineActivatedMessage a{};
                 a.kart = w.kart(0);
                 w.send(a, "RACINGLINEACTIVATED");
                 RacingLinePassMessage p = {{0, 0}, w.kart(0), 2};
                 w.send(p, "RACINGLINEPASS");
             }
         },
         {{0, kAny}}},
        {"Switchroute: any shortcut", "Switchroute", {"0", "0", ""},
         [](KindWorld& w) {
             KartValueMessage m = {{0, 0}, w.kart(9), 1};
             w.send(m, "KARTSHORTCUTCHAIN");
         },
         {{9, kAny}}},
        {"Race_State at the finish", "Race_State", {"0", "", ""},
         [](KindWorld& w) { w.sendEmpty("RACE_FLOW_FINISHED"); },
         {{12, kAny}}},
        {"Teleport of 20 m or more", "Teleport", {">19", "", ""},
         [](KindWorld& w) {
             // One distance on each side of the limit: 25 is above 19 and counts for player 4, 5
             // is not and leaves player 5 without an entry.
             EndTeleportMessage m = {{0, 0}, w.kart(4), 25.0f};
             w.send(m, "ENDTELEPORT");
             EndTeleportMessage n = {{0, 0}, w.kart(5), 5.0f};
             w.send(n, "ENDTELEPORT");
         },
         {{4, kAny}}},
    };
    runCases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(UnlockMonitorKinds, PointsResultsAndPickups)
{
    const KindCase cases[] = {
        {"Cumulated Points: 10 within 5 s", "Cumulated Points", {">9", "50", ""},
         [](KindWorld& w) {
             // The scores add up to 4 + 3 + 3 = 10, which is above 9, and the last comes 4 s after
             // the first, inside the 5 s.
             w.score(0, 4);
             w.run(2.0f);
             w.score(0, 3);
             w.run(2.0f);
             w.score(0, 3);
         },
         {{0, kAny}}},
        {"Cumulated Points: the oldest rolled out", "Cumulated Points", {">9", "50", ""},
         [](KindWorld& w) {
             // The third score comes 5.6 s after the first, so just 3 + 3 = 6 remains, which is
             // not above 9.
             w.score(0, 4);
             w.run(4.0f);
             w.score(0, 3);
             w.run(1.6f);
             w.score(0, 3); // the first 4 is older than 5 s now
         },
         {}},
        {"Points of exactly 5", "Points", {"", "5", "0"},
         [](KindWorld& w) {
             w.score(2, 5);
             w.score(3, 4);
         },
         {{2, kAny}}},
        {"Pickup Receive p1 2 counts kind 3 only", "Pickup Receive", {"2", "2", ""},
         [](KindWorld& w) {
             // Two of the four pickups count, the first and the last, and that reaches the
             // required 2. Kind 1 does not count in this form.
             w.pickup(0, 3, 1);
             w.pickup(0, 1, 1);
             w.pickup(0, 3, 0); // kind 3 needs its flag
             w.pickup(0, 3, 1);
         },
         {{0, kAny}}},
        {"Pickup Receive p1 1: kind 2 counts as 1", "Pickup Receive", {"1", "2", ""},
         [](KindWorld& w) {
             w.pickup(1, 2);
             w.pickup(1, 1);
         },
         {{1, kAny}}},
        {"Powerup Use by kind, kind as value", "Powerup Use", {"0", "1", ""},
         [](KindWorld& w) {
             // The triple ricochet passes the filter and is stored under its own kind. The Kers
             // use by player 6 does not match and leaves no entry.
             PowerupUsedMessage m = {{0, 0}, kPowerupTripleRicochetProjectile, w.kart(5)};
             w.send(m, "POWERUPUSED");
             PowerupUsedMessage n = {{0, 0}, kPowerupKers, w.kart(6)};
             w.send(n, "POWERUPUSED");
         },
         {{5, int32_t(kPowerupTripleRicochetProjectile)}}},
        {"Contended: next finisher within 0.5 s", "Contended", {"1", "<500", ""},
         [](KindWorld& w) {
             // Player 8 finishes 0.3 s behind player 3, under the 500 ms limit, so 3 gets the
             // entry with 8 as its value. Player 1 follows 1.7 s after 8, too late for a second
             // entry.
             w.view.finishOrder[0] = &w.players[3];
             w.view.finishOrder[1] = &w.players[8];
             w.view.finishOrder[2] = &w.players[1];
             w.view.finishTimes[0] = 100.0f;
             w.view.finishTimes[1] = 100.3f;
             w.view.finishTimes[2] = 102.0f;
             w.view.finishers = 3;
             w.sendEmpty("RACE_FLOW_FINISHED");
         },
         {{3, 8}}},
        {"Finish: the winner with the event's index", "Finish", {"-1", "<2", "-1"},
         [](KindWorld& w) {
             // The event index becomes the value of the entry. The text <2 admits the winner,
             // player 2, and leaves out player 0 in second place.
             w.view.eventIndex = 6;
             w.view.finishOrder[0] = &w.players[2];
             w.view.finishOrder[1] = &w.players[0];
             w.view.finishers = 2;
             w.sendEmpty("RACE_FLOW_FINISHED");
         },
         {{2, 6}}},
        {"Nemesis gained and avenged", "Nemesis", {"0", "0", ""},
         [](KindWorld& w) {
             NemesisMessage m = {{0, 0}, &w.players[1], &w.players[2], 0, 1};
             w.send(m, "TRIGGERNEMESIS");
         },
         {{1, 2}}},
        {"Hat taken", "Hat", {"1", "", ""},
         [](KindWorld& w) {
             HatReceivedMessage m = {{0, 0}, w.kart(7), nullptr, 1, 0};
             w.send(m, "HATRECEIVED");
         },
         {{7, kAny}}},
    };
    runCases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(UnlockMonitorKinds, WeaponsAndContact)
{
    const KindCase cases[] = {
        {"Weapon Hit Count: three different karts", "Weapon Hit Count", {"0", "3", "0"},
         [](KindWorld& w) {
             // Five hits give a count of three: karts 1, 2 and 3. The triple ricochet counts
             // together with the single one, the homing projectile does not.
             w.hit(0, 1);
             w.hit(0, 1); // the same kart again: not counted
             w.hit(0, 2, kPowerupTripleRicochetProjectile);
             w.hit(0, 4, kPowerupHomingProjectile); // another kind
             w.hit(0, 3);
         },
         {{0, kAny}}},
        {"Weapon Hit Count: not in the first 0.2 s", "Weapon Hit Count", {"20", "1", "0"},
         [](KindWorld& w) {
             // One hit would be enough for the required count of 1, so the early race time alone
             // keeps it out.
             w.view.time = 0.1f;
             w.hit(0, 1);
         },
         {}},
        {"Weapon Hit Count >1282: on at 3 and 4", "Weapon Hit Count", {"20", ">1282", "1"},
         [](KindWorld& w) {
             // The third and fourth hits each add an entry whose value is the kart hit. The first
             // two add none.
             for (uint32_t t = 1; t <= 4; ++t)
                 w.hit(0, t);
         },
         {{0, 3}, {0, 4}}},
        {"Weapon Hit Count >1282: withdrawn at 5", "Weapon Hit Count", {"20", ">1282", "1"},
         [](KindWorld& w) {
             for (uint32_t t = 1; t <= 4; ++t)
                 w.hit(0, t);
             // This repeat on kart 4 is the fifth hit and does count here. It takes back the entry
             // with value 4 and leaves the one with value 3.
             w.hit(0, 4);
         },
         {{0, 3}}},
        {"Weapon Hit Count self hits", "Weapon Hit Count", {"20", "2", "2"},
         [](KindWorld& w) {
             // The hit on kart 6 does not add to the count. The two hits of kart 5 on itself reach
             // the required 2.
             w.hit(5, 5, kPowerupBalloon);
             w.hit(5, 6);
             w.hit(5, 5, kPowerupBalloon);
         },
         {{5, kAny}}},
        {"Multihit twice on one kart within 3 s", "Multihit", {"1", ">1", "3000"},
         [](KindWorld& w) {
             // The second hit follows after 1 s, within the 3000 ms, so two hits satisfy >1. The
             // next case waits 1.5 s against 1000 ms and gets nothing.
             w.hit(2, 3);
             w.run(1.0f);
             w.hit(2, 3);
         },
         {{2, 3}}},
        {"Multihit apart by more than the time", "Multihit", {"1", ">1", "1000"},
         [](KindWorld& w) {
             w.hit(2, 3);
             w.run(1.5f);
             w.hit(2, 3);
         },
         {}},
        {"Weapon Hit Opponent 12 without teams: all 11 others", "Weapon Hit Opponent", {"12", "10000", "1"},
         [](KindWorld& w) {
             // Kart 0 hits karts 1 to 11, then the monitor gets one update before the result is
             // read.
             for (uint32_t t = 1; t < kKarts; ++t)
                 w.hit(0, t, kPowerupBalloon);
             w.run(0.1f);
         },
         {{0, kAny}}},
        {"Weapon Hit Opponent 12 without teams: 10 are not enough", "Weapon Hit Opponent", {"12", "10000", "1"},
         [](KindWorld& w) {
             // The loop stops at kart 10, so kart 11 is never hit and the set of opponents stays
             // incomplete.
             for (uint32_t t = 1; t < kKarts - 1; ++t)
                 w.hit(0, t, kPowerupBalloon);
             w.run(0.1f);
         },
         {}},
        {"Weapon Same: two hits of one use", "Weapon Same", {"20", "2", ""},
         [](KindWorld& w) {
             // The two hits with identity 5 belong to one use and reach the required 2. The hit
             // with identity 6 is another use with a single hit, so kart 3 does not appear.
             w.hit(1, 2, kPowerupRicochetProjectile, 5.0f);
             w.hit(1, 2, kPowerupRicochetProjectile, 5.0f);
             w.hit(1, 3, kPowerupRicochetProjectile, 6.0f);
         },
         {{1, 2}}},
        {"Hazard: a balloon hit names the user for anyone", "Hazard", {"", "", ""},
         [](KindWorld& w) { w.hit(4, 9, kPowerupBalloon); },
         {{12, 4}}},
        {"Last Hit: only the last to touch holds it", "Last Hit", {"1", "", ""},
         [](KindWorld& w) {
             // A plain contact counts as a touch as well: kart 2 takes kart 5 over, and player 1's
             // entry is gone.
             w.hit(1, 5);
             w.contact(2, 5);
         },
         {{2, 5}}},
        {"Kartcollision: three contacts 1 s apart", "Kartcollision", {"3", "2000", "0"},
         [](KindWorld& w) {
             // The contacts come at 0, 1 and 2 s. Each gap is under the 2000 ms limit, so the
             // third one completes the count.
             for (int i = 0; i < 3; ++i) {
                 w.contact(0, 1);
                 w.run(1.0f);
             }
         },
         {{0, 1}}},
        {"Kartcollision: contacts closer than 0.2 s count once", "Kartcollision", {"3", "2000", "0"},
         [](KindWorld& w) {
             // The contacts come at 0, 0.1 and 0.6 s. The second is too close to the first to
             // count, which leaves two of the three required.
             w.contact(0, 1);
             w.run(0.1f);
             w.contact(0, 1);
             w.run(0.5f);
             w.contact(0, 1);
         },
         {}},
        {"Kartcollision: more than 2 s apart restarts", "Kartcollision", {"3", "2000", "0"},
         [](KindWorld& w) {
             // The gap of 2.5 s before the last contact is over the limit, so that contact starts
             // a new count at one instead of completing three.
             w.contact(0, 1);
             w.run(1.0f);
             w.contact(0, 1);
             w.run(2.5f);
             w.contact(0, 1);
         },
         {}},
        {"No Hit: a clean lap", "No Hit", {"", "", ""},
         [](KindWorld& w) {
             // The change onto lap 1 earns nothing, as the next case shows. The entry comes from
             // the change onto lap 2.
             w.lap(3, 1);
             w.lap(3, 2);
         },
         {{3, kAny}}},
        {"No Hit: the lap change onto lap 1 is ignored", "No Hit", {"", "", ""},
         [](KindWorld& w) { w.lap(3, 1); },
         {}},
        {"No Hit: terrain or a kart spoils the lap", "No Hit", {"", "", ""},
         [](KindWorld& w) {
             // The terrain contact spoils the lap that ends with the change onto lap 2. That
             // change also starts afresh, so the change onto lap 3 earns the entry. Player 5 gets
             // none, because the contact fell in his lap.
             w.terrain(3);
             w.lap(3, 2);
             w.contact(4, 5); // counted for kart B
             w.lap(5, 2);
             w.lap(3, 3); // the next lap of 3 is clean again
         },
         {{3, kAny}}},
        {"Headache: half a second after the wheel contact", "Headache", {"1", "", ""},
         [](KindWorld& w) {
             KartPairMessage m = {{0, 0}, w.kart(1), w.kart(2)};
             w.send(m, "WHEELKARTCOLLISION");
             // Six updates of 0.1 s take the clock past the half second, after which the entry for
             // kart 1 on kart 2 is due.
             w.run(0.6f);
         },
         {{1, 2}}},
        {"Damagestate: for anyone, naming the driver", "Damagestate", {"1", "", ""},
         [](KindWorld& w) {
             // The driver appears as the value, 8, while the entry itself stands under index 12
             // for anyone.
             KartValueMessage m = {{0, 0}, w.kart(8), 1};
             w.send(m, "DAMAGESTATECHANGED");
         },
         {{12, 8}}},
        {"Powerup Affect: the kind and its triple", "Powerup Affect", {"20", "", ""},
         [](KindWorld& w) { w.hit(0, 1, kPowerupKers); },
         {{0, int32_t(kPowerupKers)}, {0, int32_t(kPowerupTripleKers)}}},
    };
    runCases(cases, sizeof(cases) / sizeof(cases[0]));
}
