// The kart messages 16 to 19: round trips at their range edges, the refused records, and the
// group's handlers applying what the host or an offline game sends at once.
#include "gameplay/network/KartNetMessages.h"

#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "kart/track/KartTrackProgress.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"
#include "runtime/source/kart/driving/KartTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace network;

namespace {

using nettest::Bits;
using nettest::write;

// T must be the record type that belongs to the id: netInitMessage fills m from the id's layout,
// not from T. The layout pointer is used unchecked, so the id needs a layout.
template <class T>
T blank(uint32_t id)
{
    T m;
    netInitMessage(&m, *netMessageLayout(id));
    return m;
}

// A list that decodes as it stands, so the refusal tests can take a fresh one and break a single
// value in it.
NetKartPositionsMessage fullList()
{
    NetKartPositionsMessage m = blank<NetKartPositionsMessage>(uint32_t(KartProgressMessage::Positions));
    m.raceTime = 12.5f;
    m.entriesCount = 12;
    // Positions run against the indices: entry 0 is at position 11 and distance 0, entry 7 at
    // position 4 and distance 70, entry 11 at position 0. A reader that mixed up index and
    // position would fail the checks.
    for (uint32_t i = 0; i < 12; ++i)
        m.entries[i] = {i, uint8_t(i & 1), float(i) * 10.0f, 11 - i, i * 3};
    return m;
}

constexpr float kInf = std::numeric_limits<float>::infinity();

} // namespace

TEST(KartNetMessages, EachMessageRoundTripsAtItsRangeEdges)
{
    // Index 12 is one past the twelve list indices 0 to 11 and must still decode; 13 is the first
    // index the next test expects to be refused.
    for (uint32_t kart : {0u, 11u, 12u}) {
        for (float distance : {0.0f, 8000.0f}) {
            NetKartProgressMessage m = blank<NetKartProgressMessage>(uint32_t(KartProgressMessage::Progress));
            m.raceTime = kart == 0 ? 0.0f : 16560.0f;
            m.kartIndex = kart;
            // All ones shows that the lap crosses the wire as a full 32-bit word and is not
            // clamped to some highest lap.
            m.lap = kart == 11 ? 0xFFFFFFFFu : 0u;
            m.lapReversed = 1;
            m.lapDistance = distance;
            m.knot = 1023;
            const Bits bits = write(m.header);
            NetKartProgressMessage got;
            uint32_t id = 0;
            ASSERT_EQ(kartDecodeNetMessage(bits.data, bits.count, &got, sizeof(got), &id), qevo::QE_OK);
            EXPECT_EQ(id, 16u);
            EXPECT_EQ(got.kartIndex, kart);
            EXPECT_EQ(got.lap, m.lap);
            EXPECT_EQ(got.lapReversed, 1);
            EXPECT_EQ(got.lapDistance, distance);
            EXPECT_EQ(got.raceTime, m.raceTime);
            EXPECT_EQ(got.knot, 1023u);
        }
    }
    {
        const NetKartPositionsMessage m = fullList();
        const Bits bits = write(m.header);
        NetKartPositionsMessage got;
        uint32_t id = 0;
        ASSERT_EQ(kartDecodeNetMessage(bits.data, bits.count, &got, sizeof(got), &id), qevo::QE_OK);
        EXPECT_EQ(got.entriesCount, 12);
        EXPECT_EQ(got.entries[11].position, 0u);
        EXPECT_EQ(got.entries[0].position, 11u);
        EXPECT_EQ(got.entries[7].lapDistance, 70.0f);
    }
    // Ids 18 and 19 are both read through the same record here, so the returned id is what tells a
    // lapping from an overtake.
    for (uint32_t id : {18u, 19u}) {
        for (uint32_t a : {0u, 12u}) {
            NetKartLappedMessage m = blank<NetKartLappedMessage>(id);
            m.kartA = a;
            // The two karts sit at opposite ends of the range, 0 with 12 and then 12 with 0, so
            // swapped fields would show.
            m.kartB = 12 - a;
            const Bits bits = write(m.header);
            NetKartLappedMessage got;
            uint32_t gotId = 0;
            ASSERT_EQ(kartDecodeNetMessage(bits.data, bits.count, &got, sizeof(got), &gotId), qevo::QE_OK);
            EXPECT_EQ(gotId, id);
            EXPECT_EQ(got.kartA, a);
            EXPECT_EQ(got.kartB, 12 - a);
        }
    }
}

// Each record of this group starts out valid and gets one bad value, so the refusal can only come
// from that value. The last case is sound in itself but belongs to another group and gets
// QE_EFTYPE in place of QE_EIO.
TEST(KartNetMessages, MalformedRecordsAreRefused)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> record; // a whole message record, written as it is
        qevo::QEerrno expect;
    };
    // The bytes are copied when the case is added, so the same m can be changed for the next case
    // without touching the earlier ones.
    auto bytesOf = [](const auto& m) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&m);
        return std::vector<uint8_t>(p, p + sizeof(m));
    };
    std::vector<Case> cases;
    {
        NetKartProgressMessage m = blank<NetKartProgressMessage>(uint32_t(KartProgressMessage::Progress));
        m.kartIndex = 13;
        cases.push_back({"16 index 13", bytesOf(m), qevo::QE_EIO});
        // The index goes back into range first; otherwise the NaN case would be refused for index
        // 13 and prove nothing about the time.
        m.kartIndex = 0;
        m.raceTime = NAN;
        cases.push_back({"16 time NaN", bytesOf(m), qevo::QE_EIO});
        m.raceTime = 1.0f;
        m.lapDistance = kInf;
        cases.push_back({"16 distance infinite", bytesOf(m), qevo::QE_EIO});
    }
    {
        NetKartPositionsMessage m = fullList();
        // All twelve entries stay valid and only the count is off: the message must list exactly
        // twelve, not merely at most twelve.
        m.entriesCount = 11;
        cases.push_back({"17 with 11 entries", bytesOf(m), qevo::QE_EIO});
        m = fullList();
        m.entries[3].lapDistance = -kInf;
        cases.push_back({"17 entry distance infinite", bytesOf(m), qevo::QE_EIO});
        m = fullList();
        m.entries[5].position = 40;
        cases.push_back({"17 entry position 40", bytesOf(m), qevo::QE_EIO});
        m = fullList();
        m.raceTime = NAN;
        cases.push_back({"17 time NaN", bytesOf(m), qevo::QE_EIO});
    }
    {
        NetKartLappedMessage m = blank<NetKartLappedMessage>(uint32_t(KartProgressMessage::Lapped));
        m.kartA = 13;
        cases.push_back({"18 kart A 13", bytesOf(m), qevo::QE_EIO});
        NetKartOvertakeMessage n = blank<NetKartOvertakeMessage>(uint32_t(KartProgressMessage::Overtake));
        n.kartB = 0xFFFFFFFFu;
        cases.push_back({"19 kart B huge", bytesOf(n), qevo::QE_EIO});
    }
    {
        NetKartIdleMessage m = blank<NetKartIdleMessage>(uint32_t(network::KartMessage::Idle));
        cases.push_back({"another group's id", bytesOf(m), qevo::QE_EFTYPE});
    }
    for (const Case& c : cases) {
        const Bits bits = write(*reinterpret_cast<const NetGameMessage*>(c.record.data()));
        alignas(8) uint8_t got[kNetMaxRecord];
        // The 0x5A fill and the id of 1000 are marks: a refusal must leave both outputs as the
        // caller had them, so a caller can't pick up a half-decoded record.
        std::memset(got, 0x5A, sizeof(got));
        uint32_t id = 1000;
        EXPECT_EQ(kartDecodeNetMessage(bits.data, bits.count, got, sizeof(got), &id), c.expect) << c.name;
        EXPECT_EQ(id, 1000u) << c.name;
        EXPECT_EQ(got[0], 0x5A) << c.name << ": the record is left alone";
    }
    // Cut short.
    const Bits whole = write(fullList().header);
    alignas(8) uint8_t got[kNetMaxRecord];
    uint32_t id = 0;
    EXPECT_EQ(kartDecodeNetMessage(whole.data, whole.count / 2, got, sizeof(got), &id), qevo::QE_EIO);
}

namespace {

// Two karts join, so indices 0 and 1 name karts and 5 does not. The message group works on the
// race's module and is registered with the dispatcher, so both must outlive it; members are
// destroyed in reverse order, which puts messages first.
struct KartGroup {
    KartGroup()
    {
        race.services.trackSpace = nullptr;
        for (int i = 0; i < 2; ++i)
            race.join();
        messages.karts = &race.module;
        // An EXPECT, because gtest's ASSERT macros return from the function and can't be used in a
        // constructor.
        EXPECT_EQ(messages.registerMessages(dispatcher), qevo::QE_OK);
    }
    // The body runs before any member is destroyed, so the dispatcher still exists while the
    // handlers are taken off it.
    ~KartGroup() { messages.unregisterMessages(); }
    karttest::KartRace race;
    NetMessageDispatcher dispatcher;
    KartNetMessages messages;
};

} // namespace

// No connection is set up, so each send must have taken effect by the time it returns; the checks
// follow with no receive between.
TEST(KartNetMessages, OfflineTheGroupAppliesWhatItSendsAtOnce)
{
    KartGroup g;
    // The checks below find the second value as the kart, the third as its lap and the last as its
    // knot.
    g.messages.sendProgress({3.0f, 1, 2, 0, 123.0f, 9});
    EXPECT_EQ(g.race.module.getKart(1)->positionTracker.lap, 2u);
    EXPECT_EQ(g.race.module.getKart(1)->positionTracker.knot, 9u);
    g.messages.sendPair(game::kKartMessageOvertake, 1, 0);
    g.messages.sendPair(game::kKartMessageLapped, 0, 1);
    EXPECT_EQ(g.race.services.countSent("OVERTAKEOPPONENT"), 1);
    EXPECT_EQ(g.race.services.countSent("OPPONENTLAPPED"), 1);
    // A kart index that names no kart is ignored.
    g.messages.sendPair(game::kKartMessageLapped, 5, 1);
    // Still 1, from the valid pair before: the call with index 5 sent no second notice.
    EXPECT_EQ(g.race.services.countSent("OPPONENTLAPPED"), 1);
}

// A dropped message can still make receive return QE_OK, so the return value does not tell whether
// it was applied. The test looks at the kart's tracker instead.
TEST(KartNetMessages, ReceivedMessagesAreCheckedBeforeTheyApply)
{
    KartGroup g;
    NetKartProgressMessage m = blank<NetKartProgressMessage>(uint32_t(KartProgressMessage::Progress));
    m.raceTime = 2.0f;
    m.kartIndex = 0;
    m.lap = 4;
    m.lapDistance = 10.0f;
    Bits bits = write(m.header);
    EXPECT_EQ(g.dispatcher.receive(bits.data, bits.count, 3), qevo::QE_OK);
    EXPECT_EQ(g.race.module.getKart(0)->positionTracker.lap, 4u);
    // The lap changes along with the bad distance, so a handler that applied the good fields
    // before checking the rest would leave 5 here, not 4.
    m.lap = 5;
    m.lapDistance = NAN;
    bits = write(m.header);
    EXPECT_EQ(g.dispatcher.receive(bits.data, bits.count, 3), qevo::QE_OK);
    EXPECT_EQ(g.race.module.getKart(0)->positionTracker.lap, 4u) << "dropped";

    NetKartPositionsMessage list = fullList();
    list.entriesCount = 11;
    bits = write(list.header);
    g.dispatcher.receive(bits.data, bits.count, 3);
    // Kart 1 keeps the position it had before the list. Had the short list been applied, its entry
    // 1 would have given 10.
    EXPECT_EQ(g.race.module.getKart(1)->positionTracker.position, 1u) << "11 entries change nothing";
    list = fullList();
    bits = write(list.header);
    EXPECT_EQ(g.dispatcher.receive(bits.data, bits.count, 3), qevo::QE_OK);
    EXPECT_EQ(g.race.module.getKart(1)->positionTracker.position, 10u);
    // The list moves the two joined karts, 0 to position 11 and 1 to position 10, and each change
    // sends one notice. The refused list before it added none.
    EXPECT_EQ(g.race.services.countSent("TRACKPOSITIONCHANGED"), 2);
}
