// The race flow: the scheduled entry, the race clock, start, finish, restart and quit offline
// and across machines, its console commands and its messages' decoders.
#include "gameplay/race/RaceFlowSystem.h"

#include "base/core/QeTrace.h"
#include "base/core/streams/QeBitStream.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/RaceFlowMessages.h"
#include "gameplay/race/RaceMessageNames.h"
#include "gameplay/race/RaceSystems.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"
#include "runtime/source/gameplay/race/RaceTestBus.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace game;
using racetest::RaceTestBus;

namespace {

using nettest::Recorder;
using nettest::Sent;
using nettest::Session;

// Reads a recorded send back through the real message reader, so the tests compare the id a
// receiving machine would see. The record is sized for the largest message and aligned for 8-byte
// fields.
uint32_t idOf(const Sent& sent)
{
    qevo::QeBitStream in;
    in.attachBits(sent.bytes.data(), sent.bits);
    alignas(8) uint8_t record[network::kNetMaxRecord];
    uint32_t id = 0;
    EXPECT_EQ(network::netReadMessage(in, record, sizeof(record), &id), qevo::QE_OK);
    return id;
}

// Serialises a message the way the network code does. The returned vector stays 64 bytes long
// whatever the message needs, so callers must pass on the bit count from `bits`, not the vector's
// size.
std::vector<uint8_t> written(const network::NetGameMessage& message, uint32_t* bits)
{
    std::vector<uint8_t> buffer(64);
    qevo::QeBitStream out;
    out.attach(buffer.data(), uint32_t(buffer.size()), false);
    EXPECT_EQ(network::netWriteMessage(out, message), qevo::QE_OK);
    *bits = out.getWritePosition();
    return buffer;
}

std::vector<std::string> g_console;

// The trace hook is a plain function pointer without a user argument, so the lines go into a
// global. Other channels are dropped, which lets the console test expect an exact number of lines.
void captureConsole(const char* channel, const char* message)
{
    if (std::strcmp(channel, "CONSOLE") == 0)
        g_console.push_back(message);
}

// Drives one flow with a clock set by hand, while the bus records its messages and the transport
// its network sends. A test is offline unless it calls joinSession.
struct Flow : ::testing::Test {
    void SetUp() override
    {
        // Noted before the test initialises anything, so that the destructor shuts down the
        // console only if this test found none.
        ownConsole = !qevo::QeDebugConsole::isInitialised();
        for (const char* name : {"RACE_FLOW_ENTER", "RACE_FLOW_START", "RACE_FLOW_FINISHED", "RACE_FLOW_RESTART",
                                 "RACE_FLOW_QUIT"})
            bus.listen(name);
        // The clock is read through a callback with the fixture as its argument, so assigning
        // `clock` moves the flow's time at once.
        flow.setClockSource(&Flow::readClock, this);
        flow.setRaceManager(&manager);
    }
    void TearDown() override
    {
        // The flow is shut down while the network module still exists, because shutting down also
        // takes its message ids out of the dispatcher.
        flow.shutdown();
        if (network != nullptr)
            network->setLobbySession(nullptr);
    }
    ~Flow() override
    {
        if (ownConsole && qevo::QeDebugConsole::isInitialised()) {
            // The commands are registered under the flow's address, so they are removed by that
            // address. This body runs before the members are destroyed, which means the flow is
            // still there.
            qevo::QeDebugConsole::unregisterCommands(&flow);
            qevo::QeDebugConsole::shutdown();
        }
    }
    static float readClock(void* self) { return static_cast<Flow*>(self)->clock; }
    // Stands in for whoever tells the flow that the start sequence may begin. The message is a
    // bare header, and the flow acts on it before send returns.
    void begin()
    {
        GameMessageHeader header{};
        bus.bus.send(&header, "RACE_FLOW_BEGIN", sizeof(header));
    }
    // Into a race whose start sequence runs.
    void enterAndBegin()
    {
        flow.beginEvent();
        // beginEvent schedules the entry 1.5 seconds ahead. From the initial 10 that is 11.5, so a
        // clock of 12 is past it and the next update enters. The begin message comes only after
        // that entry.
        clock += 2.0f;
        flow.update(0.0f);
        begin();
        ASSERT_EQ(flow.getState(), RaceFlowSystem::eRaceStarting);
    }
    // Builds the network module by hand around a fake session and a recording transport. Tests
    // call it before flow.initialise, so that the session is in place when the flow comes up.
    void joinSession(bool host)
    {
        network = std::make_unique<network::NetworkSystemModule>();
        session.host = host;
        network->setLobbySession(&session);
        network->getDispatcher().setTransport(&transport);
    }
    // Sends a message through the real decode and dispatch path as if it came from `fromPeer`.
    // QE_OK does not mean the flow acted on it: a restart from a peer that is not the host also
    // returns QE_OK, so tests must look at the flow's state.
    qevo::QEerrno receive(const network::NetGameMessage& message, int32_t fromPeer)
    {
        uint32_t bits = 0;
        const std::vector<uint8_t> bytes = written(message, &bits);
        return network->getDispatcher().receive(bytes.data(), bits, fromPeer);
    }

    bool ownConsole = false;
    // The expected times follow from this start value, such as an entry scheduled at 11.5.
    float clock = 10.0f;
    // Members are destroyed in reverse order, so the flow at the end goes first, while the
    // manager, network and bus it works with are still alive.
    RaceTestBus bus;
    std::unique_ptr<network::NetworkSystemModule> network;
    Session session;
    Recorder transport;
    RaceManagerSystem manager;
    RaceFlowSystem flow;
};

} // namespace

TEST_F(Flow, ConstructedShutDownInitialisedInactive)
{
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceShutDown);
    ASSERT_EQ(flow.initialise(), qevo::QE_OK);
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceInactive);
    EXPECT_EQ(flow.active, 1);
    EXPECT_FALSE(flow.isEntered());
    // -1 means that no time is set, for the scheduled entry as well as for the entry itself.
    EXPECT_EQ(flow.getScheduledEnterTime(), -1.0f);
    EXPECT_EQ(flow.getEnterTime(), -1.0f);
    flow.shutdown();
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceShutDown);
}

TEST_F(Flow, EntersOnTheFirstFrameStrictlyPastTheSchedule)
{
    ASSERT_EQ(flow.initialise(), qevo::QE_OK);
    // The clock already reads 10, but race time counts from the entry, and there is none yet.
    EXPECT_EQ(flow.getRaceTime(), 0.0f) << "before the entry";
    flow.beginEvent();
    EXPECT_FLOAT_EQ(flow.getScheduledEnterTime(), 11.5f);
    clock = 11.5f;
    flow.update(0.016f);
    EXPECT_FALSE(flow.isEntered()) << "a clock equal to the schedule does not enter";
    EXPECT_EQ(bus.count("RACE_FLOW_ENTER"), 0u);
    clock = 11.52f;
    flow.update(0.016f);
    EXPECT_TRUE(flow.isEntered());
    ASSERT_EQ(bus.count("RACE_FLOW_ENTER"), 1u);
    // Mirrors the payload of the enter message: the header, then the manager given to
    // setRaceManager. The size check below shows that nothing else follows.
    struct EnterRecord {
        GameMessageHeader header;
        RaceManagerSystem* manager;
    };
    EXPECT_EQ(bus.payloadAt<EnterRecord>(0).manager, &manager);
    EXPECT_EQ(bus.payloadAt<EnterRecord>(0).header.size, sizeof(EnterRecord));
    // The entry uses up the schedule, so the later frame at 20 has nothing left to act on.
    EXPECT_EQ(flow.getScheduledEnterTime(), -1.0f);
    // The entry is dated to the scheduled 11.5, not to the 11.52 at which a frame noticed it. Race
    // time therefore does not depend on how frames fall, and at 20 it is 20 - 11.5 = 8.5.
    EXPECT_FLOAT_EQ(flow.getEnterTime(), 11.5f);
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceInactive) << "the start sequence begins on RACE_FLOW_BEGIN";
    clock = 20.0f;
    flow.update(0.016f);
    EXPECT_EQ(bus.count("RACE_FLOW_ENTER"), 1u) << "exactly once";

    EXPECT_FLOAT_EQ(flow.getRaceTime(), 8.5f);
    // 11 - 11.5 would give -0.5, which is held at 0.
    clock = 11.0f; // a session clock may step back
    EXPECT_EQ(flow.getRaceTime(), 0.0f) << "never negative";
}

TEST_F(Flow, StartRunsTheClockAndPublishesIt)
{
    ASSERT_EQ(flow.initialise(), qevo::QE_OK);
    enterAndBegin();
    // Time spent in the start sequence is not counted: this half second appears neither in the
    // manager's race time nor in the running time after the start.
    flow.update(0.5f);
    EXPECT_EQ(manager.raceTime, 0.0f) << "published only while running";
    flow.startRace();
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceRunning);
    EXPECT_EQ(bus.count("RACE_FLOW_START"), 1u);
    EXPECT_EQ(flow.getRunningTime(), 0.0f);
    EXPECT_EQ(flow.getRestartTime(), -1.0f);
    // The clock stays at 12 during these calls, so the running time can only come from the summed
    // frame steps: 0.25 + 0.25 = 0.5.
    flow.update(0.25f);
    flow.update(0.25f);
    EXPECT_FLOAT_EQ(manager.raceTime, 0.5f);
}

TEST_F(Flow, OfflineRestartKeepsTheEntryAndQuitClearsIt)
{
    ASSERT_EQ(flow.initialise(), qevo::QE_OK);
    enterAndBegin();
    flow.startRace();
    clock = 30.0f;
    flow.requestRestart(); // offline: applied at once
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceInactive);
    EXPECT_TRUE(flow.isEntered());
    // The restart is stamped with the clock at the moment of the request, while the running time
    // goes back to 0.
    EXPECT_FLOAT_EQ(flow.getRestartTime(), 30.0f);
    EXPECT_EQ(flow.getRunningTime(), 0.0f);
    EXPECT_EQ(bus.count("RACE_FLOW_RESTART"), 1u);
    flow.requestRestart();
    EXPECT_EQ(bus.count("RACE_FLOW_RESTART"), 1u) << "no restart while inactive";

    // The entry survived the restart, so the race can begin and start again without another
    // beginEvent.
    begin();
    flow.startRace();
    // Unlike a restart, quitting drops the entry, so another race would have to be scheduled
    // afresh.
    flow.quitRace();
    EXPECT_FALSE(flow.isEntered());
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceInactive);
    EXPECT_EQ(bus.count("RACE_FLOW_QUIT"), 1u);
}

TEST_F(Flow, ForceFinishWaitsForTheInRaceStateToFinish)
{
    ASSERT_EQ(flow.initialise(), qevo::QE_OK);
    enterAndBegin();
    flow.startRace();
    flow.update(1.0f);
    // Moves the state to finished and clears the entry and the running time, but sends no finished
    // message. That message is sent by finishRace, so listeners hear of the finish once.
    flow.postForceFinish();
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceFinished);
    EXPECT_FALSE(flow.isEntered());
    EXPECT_EQ(flow.getRunningTime(), 0.0f);
    EXPECT_EQ(bus.count("RACE_FLOW_FINISHED"), 0u);
    flow.finishRace();
    EXPECT_EQ(bus.count("RACE_FLOW_FINISHED"), 1u);
}

TEST_F(Flow, AClientAsksTheHostAndRestartsOnTheHostsMessage)
{
    joinSession(false);
    ASSERT_EQ(flow.initialise(), qevo::QE_OK);
    enterAndBegin();
    flow.startRace();
    // Drops whatever was sent while the race was set up, so that the request is the only send
    // counted below.
    transport.sent.clear();
    flow.requestRestart();
    ASSERT_EQ(transport.sent.size(), 1u);
    // 87 is the restart request and 86 the restart itself. A client sends the first to the host
    // and acts only on the second.
    EXPECT_EQ(idOf(transport.sent[0]), 87u);
    EXPECT_EQ(transport.sent[0].peer, session.hostPeer);
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceRunning) << "nothing happens before the host answers";
    EXPECT_EQ(bus.count("RACE_FLOW_RESTART"), 0u);

    network::NetRestartRaceMessage restart;
    // Fills in the header from the message's layout. The payload, here the time, is left to the
    // test.
    network::netInitMessage(&restart, *network::netMessageLayout(uint32_t(network::RaceFlowMessage::RestartRace)));
    restart.time = 42.0f;
    // Peer 9 is not the host. The dispatcher accepts the message, but the flow ignores it, so only
    // the unchanged state shows the refusal.
    EXPECT_EQ(receive(restart.header, 9), qevo::QE_OK);
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceRunning) << "only the host's restart counts";
    // This one does come from the host, so the time alone is the reason for the refusal.
    restart.time = std::numeric_limits<float>::infinity();
    EXPECT_EQ(receive(restart.header, session.hostPeer), qevo::QE_OK);
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceRunning) << "a time that is not finite is refused";
    restart.time = 42.0f;
    EXPECT_EQ(receive(restart.header, session.hostPeer), qevo::QE_OK);
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceInactive);
    // The restart carries the host's time of 42, not the client's own clock, which reads 12. That
    // way every machine agrees on the moment.
    EXPECT_FLOAT_EQ(flow.getRestartTime(), 42.0f);
    EXPECT_EQ(bus.count("RACE_FLOW_RESTART"), 1u);
}

TEST_F(Flow, TheHostAnswersARestartRequestForEveryMachine)
{
    joinSession(true);
    ASSERT_EQ(flow.initialise(), qevo::QE_OK);
    enterAndBegin();
    flow.startRace();
    transport.sent.clear();
    network::NetRestartRequestMessage request;
    network::netInitMessage(&request, *network::netMessageLayout(uint32_t(network::RaceFlowMessage::RestartRequest)));
    // Any client may ask: peer 3 is answered with a restart on the host itself and a single
    // message 86 to all.
    EXPECT_EQ(receive(request.header, 3), qevo::QE_OK);
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceInactive) << "applied on the host at once";
    EXPECT_EQ(bus.count("RACE_FLOW_RESTART"), 1u);
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(idOf(transport.sent[0]), 86u);
    EXPECT_EQ(transport.sent[0].peer, -1) << "to every machine";

    // Entry and start travel too: the clients enter at the host's time.
    transport.sent.clear();
    flow.beginEvent();
    flow.startRace();
    // Both messages go out inside the calls, without waiting for an update or for the scheduled
    // entry: first 81 for the event, then 82 for the start.
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(idOf(transport.sent[0]), 81u);
    EXPECT_EQ(idOf(transport.sent[1]), 82u);
}

TEST_F(Flow, AClientFollowsTheHostsEntryAndStart)
{
    joinSession(false);
    ASSERT_EQ(flow.initialise(), qevo::QE_OK);
    network::NetBeginEventMessage enter;
    network::netInitMessage(&enter, *network::netMessageLayout(uint32_t(network::RaceFlowMessage::BeginEvent)));
    // The host's 12 is taken as it is. A client that scheduled the entry itself would get 10 + 1.5
    // = 11.5.
    enter.time = 12.0f;
    EXPECT_EQ(receive(enter.header, 7), qevo::QE_OK);
    EXPECT_EQ(flow.getScheduledEnterTime(), -1.0f) << "not from another client";
    EXPECT_EQ(receive(enter.header, session.hostPeer), qevo::QE_OK);
    EXPECT_FLOAT_EQ(flow.getScheduledEnterTime(), 12.0f);
    clock = 12.5f;
    flow.update(0.0f);
    EXPECT_TRUE(flow.isEntered());
    // The begin message is local to each machine, so the client needs it too before the host's
    // start arrives.
    begin();
    network::NetStartRaceMessage start;
    network::netInitMessage(&start, *network::netMessageLayout(uint32_t(network::RaceFlowMessage::StartRace)));
    EXPECT_EQ(receive(start.header, session.hostPeer), qevo::QE_OK);
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceRunning);
    EXPECT_EQ(bus.count("RACE_FLOW_START"), 1u);
    network::NetForceFinishMessage finish;
    network::netInitMessage(&finish, *network::netMessageLayout(uint32_t(network::RaceFlowMessage::ForceFinish)));
    // As with the local call, the host's message finishes the race at once.
    EXPECT_EQ(receive(finish.header, session.hostPeer), qevo::QE_OK);
    EXPECT_EQ(flow.getState(), RaceFlowSystem::eRaceFinished);
    network::NetQuitRaceMessage quit;
    network::netInitMessage(&quit, *network::netMessageLayout(uint32_t(network::RaceFlowMessage::QuitRace)));
    EXPECT_EQ(receive(quit.header, session.hostPeer), qevo::QE_OK);
    EXPECT_EQ(bus.count("RACE_FLOW_QUIT"), 1u);
    flow.shutdown();
    // These are the lowest and highest ids the flow's messages use here. Both must be gone after
    // shutdown, or the dispatcher could still call into a flow that is no longer running.
    EXPECT_FALSE(network->getDispatcher().isRegistered(81));
    EXPECT_FALSE(network->getDispatcher().isRegistered(87));
}

TEST_F(Flow, ConsoleCommandsRefuseInTheWrongStateAndActInTheRightOne)
{
    ASSERT_EQ(flow.initialise(), qevo::QE_OK);
    qevo::QeTraceHook previous = qevo::qeSetTraceHook(&captureConsole);
    // Each row runs one command twice, first in a state that refuses it and then in one that
    // allows it. A refusal prints three lines, a success only one.
    struct Row {
        const char* command;
        int32_t wrongState;
        int32_t rightState;
        const char* refusal[3];
        const char* success;
    };
    const Row rows[] = {
        {"rfsbeginevent", 2, 0,
         {"\tError : Cant enter race now.\n", "\tCurrent state : 2\n", "\tMust be in state 0(eRaceInactive) to enter a race.\n"},
         "Success: Begining Race.\n"},
        {"rfsstartrace", 0, 1,
         {"\tError : Cant start race now.\n", "\tCurrent state : 0\n", "\tMust be in state 1(eRaceStarting) to start a race.\n"},
         "Success: Starting Race.\n"},
        {"rfsfinishrace", 1, 2,
         {"\tError : Cant force finish race now.\n", "\tCurrent state : 1\n",
          "\tMust be in state 2(eRaceRunning) to force finish a race.\n"},
         "Success: Force Finishing Race.\n"},
        {"rfsrestartrace", 3, 1,
         {"\tError : Cant force restart race now.\n", "\tCurrent state : 3\n",
          "\tMust be in state 2(eRaceRunning) or 1(eRaceStarting) to force restart a race.\n"},
         "Success: Force Restarting Race.\n"},
    };
    for (const Row& row : rows) {
        // Sets the state directly and sends no flow message, so the bus counts at the end come
        // from the commands alone.
        flow.setFlowState(uint32_t(row.wrongState));
        g_console.clear();
        EXPECT_EQ(qevo::QeDebugConsole::execute(row.command), qevo::QE_EDOOFUS) << row.command;
        EXPECT_EQ(flow.getState(), row.wrongState) << "nothing changes";
        // An assertion, because the loop below indexes three lines and must not run on a shorter
        // list.
        ASSERT_EQ(g_console.size(), 3u) << row.command;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(g_console[i], row.refusal[i]) << row.command;
        flow.setFlowState(uint32_t(row.rightState));
        g_console.clear();
        EXPECT_EQ(qevo::QeDebugConsole::execute(row.command), qevo::QE_OK) << row.command;
        ASSERT_EQ(g_console.size(), 1u) << row.command;
        EXPECT_EQ(g_console[0], row.success);
    }
    // Puts the earlier hook back, so that output from later tests does not end up in g_console.
    qevo::qeSetTraceHook(previous);
    EXPECT_EQ(bus.count("RACE_FLOW_START"), 1u) << "rfsstartrace started the race";
    EXPECT_EQ(bus.count("RACE_FLOW_RESTART"), 1u) << "rfsrestartrace restarted it";
    // 10 + 1.5 again. No update runs in this test, so the entry stays scheduled, and the later
    // commands leave it alone.
    EXPECT_FLOAT_EQ(flow.getScheduledEnterTime(), 11.5f) << "rfsbeginevent scheduled the entry";
}

TEST(RaceMessageNames, NineteenNamesInTheirOrder)
{
    EXPECT_STREQ(raceMessageNames[eKartDroppedTrophies], "KARTDROPPEDTROPHIES");
    EXPECT_STREQ(raceMessageNames[eRaceFlowEnter], "RACE_FLOW_ENTER");
    EXPECT_STREQ(raceMessageNames[eRaceFlowStart], "RACE_FLOW_START");
    EXPECT_STREQ(raceMessageNames[eRaceForcePause], "RACE_FORCE_PAUSE");
    EXPECT_STREQ(raceMessageNames[eRaceSystemPreSpawnerUninitialise], "RACE_SYSTEM_PRE_SPAWNER_UNINITIALISE");
    EXPECT_STREQ(raceMessageNames[eRaceEventPlayerFinished], "RACE_EVENT_PLAYER_FINISHED");
    // Compares each pair of names once, by hash rather than by text: two names with equal hashes
    // could not be told apart by their hash, even if their spelling differs.
    for (uint32_t i = 0; i < eRaceMessageCount; ++i)
        for (uint32_t j = i + 1; j < eRaceMessageCount; ++j)
            EXPECT_NE(MessageSystem::hashName(raceMessageNames[i]), MessageSystem::hashName(raceMessageNames[j]));
}

namespace {

// One record of each decoder's id, written as a peer writes it.
std::vector<uint8_t> writtenId(uint32_t id, float time, uint32_t* bits)
{
    // Zeroed so that fields not set below have a known value, and aligned and sized so that it can
    // be viewed as each of the message types.
    alignas(8) uint8_t record[network::kNetMaxRecord] = {};
    network::netInitMessage(record, *network::netMessageLayout(id));
    // Only 81 and 86 carry a time. For the other ids the argument has no effect.
    if (id == 81)
        reinterpret_cast<network::NetBeginEventMessage*>(record)->time = time;
    if (id == 86)
        reinterpret_cast<network::NetRestartRaceMessage*>(record)->time = time;
    // Eight different bytes, so a swapped order or a lost half would show when the value is read
    // back.
    if (id == 82)
        reinterpret_cast<network::NetStartRaceMessage*>(record)->startTime = 0x0123456789abcdefull;
    return written(*reinterpret_cast<network::NetGameMessage*>(record), bits);
}

// Calls the decoder that belongs to `id` and checks a rule they all share: a decoder must validate
// the whole record before it writes to the caller's. An id without a decoder returns QE_EINVAL.
qevo::QEerrno decode(uint32_t id, const uint8_t* data, uint32_t bits)
{
    alignas(8) uint8_t out[network::kNetMaxRecord];
    // A known pattern in every byte makes even a partial write by a refusing decoder visible.
    std::memset(out, 0x5A, sizeof(out));
    qevo::QEerrno err = qevo::QE_EINVAL;
    switch (id) {
    case 81: err = decodeNetBeginEvent(data, bits, reinterpret_cast<network::NetBeginEventMessage*>(out)); break;
    case 82: err = decodeNetStartRace(data, bits, reinterpret_cast<network::NetStartRaceMessage*>(out)); break;
    case 83: err = decodeNetForceFinish(data, bits, reinterpret_cast<network::NetForceFinishMessage*>(out)); break;
    case 84: err = decodeNetQuitRace(data, bits, reinterpret_cast<network::NetQuitRaceMessage*>(out)); break;
    case 86: err = decodeNetRestartRace(data, bits, reinterpret_cast<network::NetRestartRaceMessage*>(out)); break;
    case 87: err = decodeNetRestartRequest(data, bits, reinterpret_cast<network::NetRestartRequestMessage*>(out)); break;
    }
    if (err != qevo::QE_OK) {
        for (uint8_t b : out)
            EXPECT_EQ(b, 0x5A) << "a refused record is left alone";
    }
    return err;
}

} // namespace

TEST(RaceFlowMessages, EachDecoderReadsItsOwnMessage)
{
    // 85 is absent here just as it is in decode(), which has no case for it.
    for (uint32_t id : {81u, 82u, 83u, 84u, 86u, 87u}) {
        uint32_t bits = 0;
        const std::vector<uint8_t> bytes = writtenId(id, 12.25f, &bits);
        EXPECT_EQ(decode(id, bytes.data(), bits), qevo::QE_OK) << id;
    }
    uint32_t bits = 0;
    std::vector<uint8_t> bytes = writtenId(86, 12.25f, &bits);
    network::NetRestartRaceMessage restart{};
    ASSERT_EQ(decodeNetRestartRace(bytes.data(), bits, &restart), qevo::QE_OK);
    EXPECT_EQ(restart.header.id, 86u);
    EXPECT_EQ(restart.time, 12.25f);
    // Message 83 is nothing but its id, so its length is the baseline from which the payload sizes
    // of 82 and 81 are measured.
    uint32_t idBits = 0;
    writtenId(83, 0.0f, &idBits);
    bytes = writtenId(82, 0.0f, &bits);
    network::NetStartRaceMessage start{};
    ASSERT_EQ(decodeNetStartRace(bytes.data(), bits, &start), qevo::QE_OK);
    EXPECT_EQ(start.startTime, 0x0123456789abcdefull);
    EXPECT_EQ(bits, idBits + 64u) << "the id, then the raw 8-byte field";
    bytes = writtenId(81, 0.0f, &bits);
    EXPECT_EQ(bits, idBits + 32u) << "the id, then the raw float";
}

TEST(RaceFlowMessages, MalformedRecordsAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        uint32_t decoderId;
        uint32_t writtenId;
        float time;
        int32_t cutBits; // bits taken off the end
        qevo::QEerrno expect;
    };
    // Two errors are kept apart. QE_EIO means a record that ends too early or holds a time that is
    // not finite; QE_EFTYPE means a complete record with another message's id. Where 86 is read as
    // 87 there are bits left after the id, but the wrong id still decides the answer.
    const Case cases[] = {
        {"81 without its time", 81, 81, 1.0f, 32, qevo::QE_EIO},
        {"81 one bit short", 81, 81, 1.0f, 1, qevo::QE_EIO},
        {"81 with a NaN time", 81, 81, nan, 0, qevo::QE_EIO},
        {"81 with an infinite time", 81, 81, -inf, 0, qevo::QE_EIO},
        {"86 with an infinite time", 86, 86, inf, 0, qevo::QE_EIO},
        {"86 without its time", 86, 86, 1.0f, 8, qevo::QE_EIO},
        {"82 without its field", 82, 82, 0.0f, 64, qevo::QE_EIO},
        {"82 read as 81", 81, 82, 0.0f, 0, qevo::QE_EFTYPE},
        {"83 read as 84", 84, 83, 0.0f, 0, qevo::QE_EFTYPE},
        {"87 read as 86", 86, 87, 0.0f, 0, qevo::QE_EFTYPE},
        {"86 read as 87", 87, 86, 1.0f, 0, qevo::QE_EFTYPE},
        {"81 read as 83", 83, 81, 1.0f, 0, qevo::QE_EFTYPE},
        {"83 cut short", 83, 83, 0.0f, 7, qevo::QE_EIO},
    };
    for (const Case& c : cases) {
        uint32_t bits = 0;
        const std::vector<uint8_t> bytes = writtenId(c.writtenId, c.time, &bits);
        // The cut lowers only the bit count and leaves the bytes in the buffer. A decoder that
        // read past the count would still find a good time and wrongly accept the record.
        EXPECT_EQ(decode(c.decoderId, bytes.data(), bits - uint32_t(c.cutBits)), c.expect) << c.what;
    }
    // Ids no race-flow message has: one with no layout at all, and the top of the id range.
    for (uint8_t first : {uint8_t(120), uint8_t(127), uint8_t(0)}) {
        // Which error comes back is left open here, only success is ruled out. decode() also
        // checks that the output was not touched.
        uint8_t bytes[8] = {first, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_NE(decode(83, bytes, 64), qevo::QE_OK) << int(first);
    }
    // With no data at all the decoder has to refuse before it reads through the pointer.
    EXPECT_NE(decode(81, nullptr, 0), qevo::QE_OK);
}
