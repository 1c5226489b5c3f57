// Boost reports (12) and kart actions (13): round trips, the refused records, what goes out, and
// what a received message does to the named kart.
#include "gameplay/network/NetRaceKartMessages.h"

#include "base/core/streams/QeBitStream.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/Player.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "kart/component/Kart.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"
#include "runtime/source/kart/driving/KartTestWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace network;

namespace {

using nettest::Bits;
using nettest::write;

NetKartBoostMessage boostReport(uint32_t slot, uint32_t code)
{
    NetKartBoostMessage m;
    netInitMessage(&m, *netMessageLayout(kNetBoostReport));
    m.playerSlot = slot;
    m.boostCode = code;
    return m;
}

NetKartDamageStateMessage damageState(uint32_t slot, uint32_t state)
{
    NetKartDamageStateMessage m;
    netInitMessage(&m, *netMessageLayout(kNetKartDamageState));
    m.kartIndex = slot;
    m.damageState = state;
    return m;
}

NetKartActionMessage kartAction(uint32_t slot, uint32_t action)
{
    NetKartActionMessage m;
    netInitMessage(&m, *netMessageLayout(kNetKartAction));
    m.playerSlot = slot;
    m.action = action;
    return m;
}

struct Capture : NetMessageTransport {
    qevo::QEerrno sendBits(int32_t peer, const uint8_t* data, uint32_t bits) override
    {
        Bits b;
        std::memcpy(b.data, data, (bits + 7) / 8);
        b.count = bits;
        sent.push_back(b);
        peers.push_back(peer);
        return qevo::QE_OK;
    }
    std::vector<Bits> sent;
    std::vector<int32_t> peers;
};

constexpr uint32_t kLongBatteryBoost = 0x4000004;

// Two karts of player slots 3 (driven here) and 5 (driven elsewhere), the group registered with
// a host's dispatcher.
struct RaceKartGroup {
    RaceKartGroup()
    {
        here = race.join();
        there = race.join();
        here->playerSlot = 3;
        here->locallyDriven = true;
        there->playerSlot = 5;
        for (game::Kart* kart : {here, there})
            kart->boostRequestClock = 100.0f;
        dispatcher.setRole(0);
        dispatcher.setTransport(&transport);
        messages.karts = &race.module;
        EXPECT_EQ(messages.registerMessages(dispatcher), qevo::QE_OK);
    }
    ~RaceKartGroup() { messages.unregisterMessages(); }
    void receive(const NetGameMessage& message)
    {
        const Bits bits = write(message);
        EXPECT_EQ(dispatcher.receive(bits.data, bits.count, 4), qevo::QE_OK);
    }

    karttest::KartRace race;
    game::Kart* here = nullptr;
    game::Kart* there = nullptr;
    Capture transport;
    NetMessageDispatcher dispatcher;
    NetRaceKartMessages messages;
};

} // namespace

TEST(NetRaceKartMessages, BothMessagesRoundTripAtTheirRangeEdges)
{
    for (uint32_t slot : {0u, 11u}) {
        for (uint32_t code : {0u, 0x40000020u, 0xFFFFFFFFu}) {
            const Bits bits = write(boostReport(slot, code).header);
            NetKartBoostMessage got;
            uint32_t id = 0;
            ASSERT_EQ(raceKartDecodeNetMessage(bits.data, bits.count, &got, sizeof(got), &id), qevo::QE_OK);
            EXPECT_EQ(id, kNetBoostReport);
            EXPECT_EQ(got.playerSlot, slot);
            EXPECT_EQ(got.boostCode, code);
        }
        for (uint32_t action : {0u, 1u, 2u}) {
            const Bits bits = write(kartAction(slot, action).header);
            NetKartActionMessage got;
            uint32_t id = 0;
            ASSERT_EQ(raceKartDecodeNetMessage(bits.data, bits.count, &got, sizeof(got), &id), qevo::QE_OK);
            EXPECT_EQ(id, kNetKartAction);
            EXPECT_EQ(got.playerSlot, slot);
            EXPECT_EQ(got.action, action);
        }
    }
}

TEST(NetRaceKartMessages, MalformedRecordsAreRefusedAndLeaveTheRecord)
{
    NetKartLappedMessage other;
    netInitMessage(&other, *netMessageLayout(uint32_t(KartProgressMessage::Lapped)));
    other.kartA = other.kartB = 1;
    const Bits good = write(kartAction(1, 1).header);
    struct Case {
        const char* what;
        Bits bits;
        qevo::QEerrno expected;
    } const cases[] = {
        {"boost report for slot 12", write(boostReport(12, 1).header), qevo::QE_EIO},
        {"kart action for slot 12", write(kartAction(12, 0).header), qevo::QE_EIO},
        {"kart action 3", write(kartAction(0, 3).header), qevo::QE_EIO},
        {"damage state for slot 12", write(damageState(12, 1).header), qevo::QE_EIO},
        {"damage state 3", write(damageState(0, 3).header), qevo::QE_EIO},
        {"another id", write(other.header), qevo::QE_EFTYPE},
    };
    for (const Case& c : cases) {
        uint8_t record[kNetMaxRecord];
        std::memset(record, 0x5A, sizeof(record));
        uint32_t id = 99;
        EXPECT_EQ(raceKartDecodeNetMessage(c.bits.data, c.bits.count, record, sizeof(record), &id), c.expected) << c.what;
        EXPECT_EQ(id, 99u) << c.what;
        for (uint8_t b : record)
            ASSERT_EQ(b, 0x5A) << c.what;
    }
    for (uint32_t cut = 0; cut < good.count; cut += 3) {
        uint8_t record[kNetMaxRecord];
        uint32_t id = 0;
        EXPECT_NE(raceKartDecodeNetMessage(good.data, cut, record, sizeof(record), &id), qevo::QE_OK) << cut;
    }
    uint32_t id = 0;
    EXPECT_EQ(raceKartDecodeNetMessage(nullptr, 8, &id, sizeof(id), &id), qevo::QE_EINVAL);
}

TEST(NetRaceKartMessages, SendsGoToTheOtherMachinesWithoutApplyingHere)
{
    RaceKartGroup g;
    g.messages.sendBoostReport(3, kLongBatteryBoost);
    g.messages.sendKartAction(3, 2);
    g.messages.sendKartAction(12, 0); // no such slot
    g.messages.sendKartAction(3, 3);  // no such action
    ASSERT_EQ(g.transport.sent.size(), 2u);
    EXPECT_EQ(g.transport.peers[0], -1);
    uint8_t record[kNetMaxRecord];
    uint32_t id = 0;
    ASSERT_EQ(raceKartDecodeNetMessage(g.transport.sent[0].data, g.transport.sent[0].count, record, sizeof(record), &id),
              qevo::QE_OK);
    EXPECT_EQ(id, kNetBoostReport);
    EXPECT_EQ(reinterpret_cast<NetKartBoostMessage*>(record)->boostCode, kLongBatteryBoost);
    ASSERT_EQ(raceKartDecodeNetMessage(g.transport.sent[1].data, g.transport.sent[1].count, record, sizeof(record), &id),
              qevo::QE_OK);
    EXPECT_EQ(id, kNetKartAction);
    EXPECT_EQ(g.here->lastBoostRequest, 0u) << "the sender applied its boost itself";
    EXPECT_EQ(g.here->wheelSpinTime, 0.0f) << "and its action";

    NetRaceKartMessages unregistered;
    unregistered.sendKartAction(3, 1); // nothing to send through
    EXPECT_EQ(g.transport.sent.size(), 2u);
}

TEST(NetRaceKartMessages, AReceivedBoostReportBoostsOnlyAKartDrivenElsewhere)
{
    RaceKartGroup g;
    g.receive(boostReport(5, kLongBatteryBoost).header);
    EXPECT_EQ(g.there->lastBoostRequest, kLongBatteryBoost);
    EXPECT_EQ(g.there->pendingBoost, kLongBatteryBoost);
    // A peer cannot boost a kart this machine drives: it decides its own boosts.
    g.receive(boostReport(3, kLongBatteryBoost).header);
    EXPECT_EQ(g.here->lastBoostRequest, 0u);
    EXPECT_EQ(g.here->pendingBoost, 0u);
    g.receive(boostReport(7, kLongBatteryBoost).header); // nobody's slot
}

// A damage state goes to the other machines; received, it reaches only a kart driven elsewhere.
TEST(NetRaceKartMessages, ADamageStateReachesOnlyAKartDrivenElsewhere)
{
    RaceKartGroup g;
    g.messages.sendDamageState(3, 1);
    g.messages.sendDamageState(3, 3); // no such state
    ASSERT_EQ(g.transport.sent.size(), 1u);
    uint8_t record[kNetMaxRecord];
    uint32_t id = 0;
    ASSERT_EQ(raceKartDecodeNetMessage(g.transport.sent[0].data, g.transport.sent[0].count, record, sizeof(record), &id),
              qevo::QE_OK);
    EXPECT_EQ(id, kNetKartDamageState);
    EXPECT_EQ(reinterpret_cast<NetKartDamageStateMessage*>(record)->damageState, 1u);
    EXPECT_EQ(g.here->damage.state, game::KartDamage::kNone) << "the sender keeps its own state";

    g.receive(damageState(5, 0).header);
    EXPECT_EQ(g.there->damage.state, game::KartDamage::kMajor);
    g.receive(damageState(3, 0).header);
    EXPECT_EQ(g.here->damage.state, game::KartDamage::kNone) << "a kart driven here decides its own";
}

TEST(NetRaceKartMessages, AReceivedKartActionReachesTheSlotsKart)
{
    // With the guaranteed-start statistic every outcome requests the long start boost, which
    // shows which kart the action reached.
    RaceKartGroup g;
    game::Player drivers[2];
    for (game::Player& driver : drivers)
        driver.getHandlingModifiers().setByteStat(1, 1);
    g.here->setPlayer(&drivers[0]);
    g.there->setPlayer(&drivers[1]);
    g.receive(kartAction(5, 2).header);
    EXPECT_EQ(g.there->lastBoostRequest, 0x40000004u);
    EXPECT_EQ(g.here->lastBoostRequest, 0u);
    g.receive(kartAction(9, 0).header); // nobody's slot
    NetKartActionMessage bad = kartAction(3, 2);
    bad.action = 3;
    g.messages.onMessage(bad.header, 4); // refused before it reaches a kart
    EXPECT_EQ(g.here->lastBoostRequest, 0u);
    g.here->setPlayer(nullptr);
    g.there->setPlayer(nullptr);
}
