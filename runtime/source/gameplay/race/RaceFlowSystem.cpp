// The race flow's steps, its console commands and its network messages.
#include "gameplay/race/RaceFlowSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/RaceFlowMessages.h"
#include "gameplay/race/RaceMessageNames.h"
#include "gameplay/race/RaceSystems.h"
#include "tasks/console/QeDebugConsole.h"

namespace game {

using namespace qevo;
using network::NetGameMessage;
using network::NetMessageDispatcher;

// Drives a race through its states and keeps the machines of a session in step. beginEvent
// schedules an enter time, update sends the enter message once it has passed, the begin message
// from the bus moves the state to starting, and startRace sets it running; finish, quit and
// restart lead out again. Local decisions are posted as network messages, and the onNet handlers
// apply the received ones after checking the sender. Two times run side by side: runningTime adds
// up frame steps, while getRaceTime measures the game clock from enterTime.
const QeObjectTypeInfo RaceFlowSystem::typeInfo("RaceFlowSystem", "RaceFlowSystem", &GameSubsystem::typeInfo);
const GameSubsystemPools RaceFlowSystem::pools = {nullptr, 0};

namespace {

// The header must stay first: the bus gets its address with the size of the whole record.
// `raceManager` is null when findRaceManager has none.
struct RaceEnterMessage {
    GameMessageHeader header;
    RaceManagerSystem* raceManager;
};

// Without a dispatcher the game counts as offline, so callers need no null check of their own.
int32_t roleNow()
{
    const NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    return dispatcher != nullptr ? dispatcher->getRole() : network::kNetworkRoleOffline;
}

// Run this before filling fields or posting, since the records are declared without initialisers
// and post looks the message up by its id. The id must have a layout, because the pointer is
// dereferenced unchecked.
template <class T>
void initMessage(T& message, network::RaceFlowMessage id)
{
    network::netInitMessage(&message, *network::netMessageLayout(uint32_t(id)));
}

// Makes a plain function pointer out of a member handler. The casts hold only if `owner` was
// registered as a RaceFlowSystem and the record starts with its NetGameMessage header; the table
// below must pair each id with its own record type.
template <class T, void (RaceFlowSystem::*Handler)(const T&, int32_t)>
void handle(void* owner, const NetGameMessage& message, int32_t fromPeer)
{
    (static_cast<RaceFlowSystem*>(owner)->*Handler)(reinterpret_cast<const T&>(message), fromPeer);
}

struct NetEntry {
    uint32_t id;
    network::NetMessageHandler handler;
    bool localDelivery;
};

// localDelivery is true for the messages whose sender leaves the work to the handler: force finish
// and restart. Begin and start are applied by the sender before posting, so delivering them
// locally would run them twice. The flag must agree with the one given to post, which the offline
// path uses.
const NetEntry s_netMessages[] = {
    {uint32_t(network::RaceFlowMessage::BeginEvent), &handle<network::NetBeginEventMessage, &RaceFlowSystem::onNetBeginEvent>, false},
    {uint32_t(network::RaceFlowMessage::StartRace), &handle<network::NetStartRaceMessage, &RaceFlowSystem::onNetStartRace>, false},
    {uint32_t(network::RaceFlowMessage::ForceFinish), &handle<network::NetForceFinishMessage, &RaceFlowSystem::onNetForceFinish>, true},
    {uint32_t(network::RaceFlowMessage::RestartRequest), &handle<network::NetRestartRequestMessage, &RaceFlowSystem::onNetRestartRequest>, false},
    {uint32_t(network::RaceFlowMessage::RestartRace), &handle<network::NetRestartRaceMessage, &RaceFlowSystem::onNetRestartRace>, true},
    {uint32_t(network::RaceFlowMessage::QuitRace), &handle<network::NetQuitRaceMessage, &RaceFlowSystem::onNetQuitRace>, false},
};

const NetEntry* netEntry(uint32_t id)
{
    for (const NetEntry& entry : s_netMessages)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

// Prints why a command does not fit the current state and gives the error the command returns;
// nothing in the flow has changed by then.
QEerrno refuse(const char* what, int32_t state, const char* must)
{
    QeDebugConsole::printf("\tError : Cant %s now.", what);
    QeDebugConsole::printf("\tCurrent state : %d", int(state));
    QeDebugConsole::printf("\t%s", must);
    return QE_EDOOFUS;
}

QEerrno onBeginEventCommand(const QeConsoleArgList&, void* context)
{
    RaceFlowSystem* flow = static_cast<RaceFlowSystem*>(context);
    if (flow->getState() != RaceFlowSystem::eRaceInactive)
        return refuse("enter race", flow->getState(), "Must be in state 0(eRaceInactive) to enter a race.");
    flow->beginEvent();
    QeDebugConsole::printf("Success: Begining Race.");
    return QE_OK;
}

QEerrno onStartRaceCommand(const QeConsoleArgList&, void* context)
{
    RaceFlowSystem* flow = static_cast<RaceFlowSystem*>(context);
    if (flow->getState() != RaceFlowSystem::eRaceStarting)
        return refuse("start race", flow->getState(), "Must be in state 1(eRaceStarting) to start a race.");
    flow->startRace();
    QeDebugConsole::printf("Success: Starting Race.");
    return QE_OK;
}

QEerrno onFinishRaceCommand(const QeConsoleArgList&, void* context)
{
    RaceFlowSystem* flow = static_cast<RaceFlowSystem*>(context);
    if (flow->getState() != RaceFlowSystem::eRaceRunning)
        return refuse("force finish race", flow->getState(),
                      "Must be in state 2(eRaceRunning) to force finish a race.");
    flow->postForceFinish();
    QeDebugConsole::printf("Success: Force Finishing Race.");
    return QE_OK;
}

// Stricter than requestRestart, which also restarts a finished race: here only states 1 and 2
// pass.
QEerrno onRestartRaceCommand(const QeConsoleArgList&, void* context)
{
    RaceFlowSystem* flow = static_cast<RaceFlowSystem*>(context);
    if (flow->getState() != RaceFlowSystem::eRaceRunning && flow->getState() != RaceFlowSystem::eRaceStarting)
        return refuse("force restart race", flow->getState(),
                      "Must be in state 2(eRaceRunning) or 1(eRaceStarting) to force restart a race.");
    flow->postRestart();
    QeDebugConsole::printf("Success: Force Restarting Race.");
    return QE_OK;
}

const struct {
    const char* name;
    const char* help;
    QeConsoleCommandHandler handler;
} s_commands[] = {
    {"rfsbeginevent", "Begin an event.", &onBeginEventCommand},
    {"rfsstartrace", "Start a race.", &onStartRaceCommand},
    {"rfsfinishrace", "Finish a race.", &onFinishRaceCommand},
    {"rfsrestartrace", "Restart a race.", &onRestartRaceCommand},
};

} // namespace

// Only binds the callback; the subscription waits for initialise, when the bus is looked up.
RaceFlowSystem::RaceFlowSystem()
{
    beginListener.bind<RaceFlowSystem, &RaceFlowSystem::onRaceFlowBegin>(this);
}

RaceFlowSystem::~RaceFlowSystem()
{
    beginListener.cancel();
    unregisterNetMessages();
    // The commands hold `this` as their context, so they must go before the object does. The
    // console may already have been shut down, hence the second test.
    if (commandsRegistered && QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
}

const QeObjectTypeInfo* RaceFlowSystem::getType() const
{
    return &typeInfo;
}

QEerrno RaceFlowSystem::initialise()
{
    runningTime = 0.0f;
    state = eRaceInactive;
    scheduledEnterTime = -1.0f;
    enterTime = -1.0f;
    // Commands are registered once per object: shutdown leaves them in place and the flag stops a
    // second initialise from adding them again.
    if (!commandsRegistered) {
        if (!QeDebugConsole::isInitialised())
            QeDebugConsole::initialise();
        for (const auto& command : s_commands)
            QeDebugConsole::registerCommand(command.name, command.help, "", command.handler, this);
        commandsRegistered = true;
    }
    registerNetMessages();
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe(raceMessageNames[eRaceFlowBegin], &beginListener);
    active = 1;
    return QE_OK;
}

void RaceFlowSystem::onGameValuesChanged()
{
    // The pointer is kept and read at each restart; it is tested for null there.
    resetEventGraph = getGameValue("race_debug.reset_event_graph");
}

// runningTime grows in every state, so it is the reset in startRace that makes it count from the
// start of the race. The manager's raceTime is written only while running and therefore keeps its
// last value after the finish.
QEerrno RaceFlowSystem::update(float timeStep)
{
    const float now = gameTime();
    runningTime += timeStep;
    if (state == eRaceInactive) {
        if (scheduledEnterTime >= 0.0f && now > scheduledEnterTime)
            enterRace();
    } else if (state == eRaceRunning) {
        if (RaceManagerSystem* manager = findRaceManager())
            manager->raceTime = runningTime;
    }
    return QE_OK;
}

// Neither branch of update handles the shut-down state, so a late update enters no race and writes
// no race time.
QEerrno RaceFlowSystem::shutdown()
{
    state = eRaceShutDown;
    unregisterNetMessages();
    beginListener.cancel();
    return QE_OK;
}

// With no dispatcher the flag stays false, so a later initialise can try again. An id already
// taken is traced and the rest are still registered.
void RaceFlowSystem::registerNetMessages()
{
    NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    if (dispatcher == nullptr || netRegistered)
        return;
    for (const NetEntry& entry : s_netMessages)
        if (dispatcher->registerMessage(entry.id, entry.handler, this, entry.localDelivery) != QE_OK)
            qeTrace("race flow: network message %u is taken\n", entry.id);
    netRegistered = true;
}

void RaceFlowSystem::unregisterNetMessages()
{
    if (!netRegistered)
        return;
    // Cleared even if the dispatcher is already gone, which makes the destructor's call after
    // shutdown do nothing.
    netRegistered = false;
    NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    if (dispatcher == nullptr)
        return;
    // Only its own: an id that was taken at registration stays with the system that holds it.
    dispatcher->unregisterMessagesOf(this);
}

void RaceFlowSystem::setClockSource(ClockSource source, void* context)
{
    clock = source;
    clockContext = context;
}

// An injected clock wins over the owner's; with neither, time stands at 0.
float RaceFlowSystem::gameTime() const
{
    if (clock != nullptr)
        return clock(clockContext);
    return owner != nullptr ? owner->getGameTime() : 0.0f;
}

// Goes back to "no event scheduled, none entered" without telling any listener; -1 marks a time as
// unset.
void RaceFlowSystem::resetToInitial()
{
    state = eRaceInactive;
    runningTime = 0.0f;
    entered = false;
    scheduledEnterTime = -1.0f;
    enterTime = -1.0f;
    restartTime = -1.0f;
}

// A manager set directly on this system takes precedence over the owner's.
RaceManagerSystem* RaceFlowSystem::findRaceManager() const
{
    if (raceManager != nullptr)
        return raceManager;
    return owner != nullptr ? owner->getRaceManager() : nullptr;
}

void RaceFlowSystem::send(const char* name)
{
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    GameMessageHeader header{};
    bus->send(&header, name, sizeof(header));
}

// Sends through the dispatcher when the message is registered there; local delivery then follows
// the registration. Otherwise the handler is called directly, as the local peer, if
// `localDelivery` asks for it. Example: with no dispatcher, postRestart still reaches
// onNetRestartRace, while the post in beginEvent does nothing because the schedule is already set.
void RaceFlowSystem::post(NetGameMessage& message, bool localDelivery)
{
    NetMessageDispatcher* dispatcher = network::NetworkSystemModule::instanceDispatcher();
    if (dispatcher != nullptr && netRegistered && dispatcher->isRegistered(message.id)) {
        network::NetMessageRecipients everyone; // mode 0: every other machine of the session
        dispatcher->send(everyone, message);
        return;
    }
    // Without the dispatcher's registration an offline game still applies its own decision.
    if (localDelivery) {
        if (const NetEntry* entry = netEntry(message.id))
            entry->handler(this, message, NetMessageDispatcher::kLocalPeer);
    }
}

// Accepts the machine's own messages, and on a client those of the session's host peer. A host or
// offline machine refuses every remote sender, so no client can start, finish or quit the host's
// race.
bool RaceFlowSystem::acceptFromHost(int32_t fromPeer) const
{
    if (fromPeer == NetMessageDispatcher::kLocalPeer)
        return true;
    network::NetworkSystemModule* module = network::NetworkSystemModule::getInstance();
    const network::LobbySession* session = module != nullptr ? module->getLobbySession() : nullptr;
    if (roleNow() == network::kNetworkRoleClient && session != nullptr && fromPeer == session->getHostPeer())
        return true;
    qeTrace("race flow: message from peer %d ignored\n", int(fromPeer));
    return false;
}

// enterTime takes the scheduled time, not the current one, so a late frame does not shift the race
// clock: scheduled at 12.0 and noticed at 12.02, getRaceTime already gives 0.02.
void RaceFlowSystem::enterRace()
{
    enterTime = scheduledEnterTime;
    entered = true;
    // The state is still inactive here, so without this update would enter again on the next
    // frame.
    scheduledEnterTime = -1.0f;
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    RaceEnterMessage message{};
    message.raceManager = findRaceManager();
    bus->send(&message.header, raceMessageNames[eRaceFlowEnter], sizeof(message));
}

void RaceFlowSystem::onRaceFlowBegin(const GameMessageHeader*)
{
    state = eRaceStarting;
}

// Sets its own schedule first and posts the same absolute time, so receivers wait for that moment
// rather than adding a delay of their own.
void RaceFlowSystem::beginEvent()
{
    scheduledEnterTime = gameTime() + kEnterDelay;
    network::NetBeginEventMessage message;
    initMessage(message, network::RaceFlowMessage::BeginEvent);
    message.time = scheduledEnterTime;
    post(message.header, false);
}

void RaceFlowSystem::onNetBeginEvent(const network::NetBeginEventMessage& message, int32_t fromPeer)
{
    if (!acceptFromHost(fromPeer) || !raceFlowTimeIsValid(message.time))
        return;
    scheduledEnterTime = message.time;
}

// Does not check the state; the console command does so before calling. The state is set before
// the bus message, so a listener asking for it sees a running race.
void RaceFlowSystem::startRace()
{
    restartTime = -1.0f;
    runningTime = 0.0f;
    state = eRaceRunning;
    send(raceMessageNames[eRaceFlowStart]);
    network::NetStartRaceMessage message;
    initMessage(message, network::RaceFlowMessage::StartRace);
    post(message.header, false);
}

// Repeats the steps of startRace but does not post, so the message is not sent on again.
void RaceFlowSystem::onNetStartRace(const network::NetStartRaceMessage&, int32_t fromPeer)
{
    if (!acceptFromHost(fromPeer))
        return;
    restartTime = -1.0f;
    runningTime = 0.0f;
    state = eRaceRunning;
    send(raceMessageNames[eRaceFlowStart]);
}

void RaceFlowSystem::finishRace()
{
    state = eRaceFinished;
    send(raceMessageNames[eRaceFlowFinished]);
}

void RaceFlowSystem::postForceFinish()
{
    network::NetForceFinishMessage message;
    initMessage(message, network::RaceFlowMessage::ForceFinish);
    post(message.header, true);
}

// Sets the state directly and sends no finished message on the bus, unlike finishRace.
void RaceFlowSystem::onNetForceFinish(const network::NetForceFinishMessage&, int32_t fromPeer)
{
    if (!acceptFromHost(fromPeer))
        return;
    entered = false;
    runningTime = 0.0f;
    state = eRaceFinished;
}

// Applies to this machine only and posts nothing; the network handler reuses it.
void RaceFlowSystem::quitRace()
{
    runningTime = 0.0f;
    entered = false;
    state = eRaceInactive;
    restartTime = -1.0f;
    send(raceMessageNames[eRaceFlowQuit]);
}

void RaceFlowSystem::onNetQuitRace(const network::NetQuitRaceMessage&, int32_t fromPeer)
{
    if (!acceptFromHost(fromPeer))
        return;
    quitRace();
}

// Changes nothing itself: the restart happens in onNetRestartRace, here as on the other machines,
// with the time taken once by the sender.
void RaceFlowSystem::postRestart()
{
    network::NetRestartRaceMessage message;
    initMessage(message, network::RaceFlowMessage::RestartRace);
    message.time = gameTime();
    post(message.header, true);
}

// A client only asks. Its request goes to the host alone, whose onNetRestartRequest posts the
// restart to everyone, and the client resets when that message arrives. A host or offline game
// restarts at once, unless the race is inactive.
void RaceFlowSystem::requestRestart()
{
    if (roleNow() == network::kNetworkRoleClient) {
        network::NetRestartRequestMessage message;
        initMessage(message, network::RaceFlowMessage::RestartRequest);
        network::NetworkSystemModule* module = network::NetworkSystemModule::getInstance();
        const network::LobbySession* session = module != nullptr ? module->getLobbySession() : nullptr;
        network::NetMessageRecipients host;
        host.mode = 2;
        host.count = 1;
        // Without a session there is no host peer to name, and -1 takes its place.
        host.peers[0] = session != nullptr ? session->getHostPeer() : -1;
        network::sendNetworkGameMessage(host, message.header);
        return;
    }
    if (state != eRaceInactive)
        postRestart();
}

void RaceFlowSystem::onNetRestartRequest(const network::NetRestartRequestMessage&, int32_t fromPeer)
{
    // Only the host decides a restart; a client's own request never applies locally.
    if (fromPeer != NetMessageDispatcher::kLocalPeer && roleNow() != network::kNetworkRoleHost)
        return;
    if (state != eRaceInactive)
        postRestart();
}

// Returns the flow to inactive before sending the restart message, so listeners find it already
// reset. The sender's time is kept in restartTime until the next start or quit clears it.
void RaceFlowSystem::onNetRestartRace(const network::NetRestartRaceMessage& message, int32_t fromPeer)
{
    if (!acceptFromHost(fromPeer) || !raceFlowTimeIsValid(message.time))
        return;
    runningTime = 0.0f;
    state = eRaceInactive;
    if (resetEventGraph != nullptr && resetEventGraph->asBool())
        qeTraceChannel("GAME", "race flow: event graphs and movers are reset with their systems\n");
    restartTime = message.time;
    send(raceMessageNames[eRaceFlowRestart]);
}

// Unset enterTime gives 0, and so does a game clock that reads earlier than the enter time:
// entered at 12.0 and read at 11.5 gives 0, not -0.5.
float RaceFlowSystem::getRaceTime() const
{
    if (enterTime < 0.0f)
        return 0.0f;
    const float time = gameTime() - enterTime;
    return time > 0.0f ? time : 0.0f;
}

// Blocks the start only when a session is in connection state 1 and not ready; with no session, or
// in another connection state, the race may start.
bool RaceFlowSystem::canStartRace() const
{
    network::NetworkSystemModule* module = network::NetworkSystemModule::getInstance();
    const network::LobbySession* session = module != nullptr ? module->getLobbySession() : nullptr;
    if (session == nullptr)
        return true;
    return !(session->getConnectionState() == 1 && !session->isReady());
}

} // namespace game
