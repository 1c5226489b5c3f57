// The race flow: the race clock and the steps of one race (scheduled entry, start sequence,
// start, finish, restart, quit), kept in step across the machines of an online race by six
// network messages. It never decides that a race is over: the race manager does, and the race
// game-flow states call its operations at the points of the race they stand for. Update thread;
// network handlers run in the network system's dispatch on the same thread.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/GameSubsystem.h"

#include <cstdint>

namespace network {
struct NetGameMessage;
struct NetBeginEventMessage;
struct NetStartRaceMessage;
struct NetForceFinishMessage;
struct NetQuitRaceMessage;
struct NetRestartRaceMessage;
struct NetRestartRequestMessage;
} // namespace network

namespace game {

struct GameValue;
class RaceManagerSystem;

class RaceFlowSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceFlowSystem", parent GameSubsystem
    static const GameSubsystemPools pools;        // none
    const qevo::QeObjectTypeInfo* getType() const override;

    enum State : int32_t {
        eRaceInactive = 0, // no race entered; waits for a scheduled enter time
        eRaceStarting = 1, // entered, the start sequence runs (from RACE_FLOW_BEGIN)
        eRaceRunning = 2,  // the race clock runs
        eRaceFinished = 3, // finished or force-finished
        eRaceShutDown = 4, // before initialise and after shutdown
    };
    static constexpr uint32_t kStateRunning = eRaceRunning;
    static constexpr float kEnterDelay = 1.5f; // s from beginEvent to the entry

    // The game clock the flow reads; the game module's (GameModule::getGameTime) unless set.
    typedef float (*ClockSource)(void* context);

    RaceFlowSystem();
    ~RaceFlowSystem() override;

    // Clock, state, console commands, network messages (81, 82, 83, 87, 86, 84) when a network
    // system exists, the RACE_FLOW_BEGIN listener; sets the active flag. 0.
    qevo::QEerrno initialise() override;
    void onGameValuesChanged() override; // "race_debug.reset_event_graph"
    // Runs the clock; enters the race once the game clock is strictly past the schedule, and
    // publishes the running time to the race manager while the race runs. 0.
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;

    void enterRace();
    // Schedules the entry 1.5 s ahead on every machine (RaceFlowMessage::BeginEvent).
    void beginEvent();
    // The clock starts here and on the other machines (RaceFlowMessage::StartRace).
    void startRace();
    void finishRace();     // RACE_FLOW_FINISHED
    void postForceFinish(); // RaceFlowMessage::ForceFinish, applied at once by the host or offline
    void quitRace();
    // RaceFlowMessage::RestartRace with the game clock, applied at once by the host or offline.
    void postRestart();
    // A client asks the host (RaceFlowMessage::RestartRequest); otherwise postRestart unless inactive.
    void requestRestart();

    // Seconds since the entry, start sequence included; 0 before the entry, never negative.
    float getRaceTime() const;
    // False while an online session's connection is in state 1 and it is not ready.
    bool canStartRace() const;

    // Handlers of the network messages; `fromPeer` is -1 for a message applied here. A message
    // from another machine counts only from the host on a client (81 to 86) or on the host (87).
    void onNetBeginEvent(const network::NetBeginEventMessage& message, int32_t fromPeer);
    void onNetStartRace(const network::NetStartRaceMessage& message, int32_t fromPeer);
    void onNetForceFinish(const network::NetForceFinishMessage& message, int32_t fromPeer);
    void onNetQuitRace(const network::NetQuitRaceMessage& message, int32_t fromPeer);
    void onNetRestartRace(const network::NetRestartRaceMessage& message, int32_t fromPeer);
    void onNetRestartRequest(const network::NetRestartRequestMessage& message, int32_t fromPeer);

    // The race-flow state as the game-flow states and the crowds read it.
    uint32_t getFlowState() const { return uint32_t(state); }
    void setFlowState(uint32_t newState) { state = int32_t(newState); }
    State getState() const { return State(state); }
    bool isEntered() const { return entered; }
    float getRunningTime() const { return runningTime; }
    float getScheduledEnterTime() const { return scheduledEnterTime; }
    float getEnterTime() const { return enterTime; }
    float getRestartTime() const { return restartTime; }

    // Back to the values before any race: inactive, clock 0, not entered, no scheduled times.
    void resetToInitial();
    void setClockSource(ClockSource source, void* context);
    // The race manager the running time is published to; the game module's unless set. Not owned.
    void setRaceManager(RaceManagerSystem* manager) { raceManager = manager; }

private:
    float gameTime() const;
    RaceManagerSystem* findRaceManager() const;
    void send(const char* name);
    void post(network::NetGameMessage& message, bool localDelivery);
    bool acceptFromHost(int32_t fromPeer) const;
    void registerNetMessages();
    void unregisterNetMessages();
    void onRaceFlowBegin(const GameMessageHeader* record);

    bool entered = false;
    int32_t state = eRaceShutDown;
    float runningTime = 0.0f;
    float scheduledEnterTime = -1.0f;
    float enterTime = -1.0f;
    float restartTime = -1.0f;
    MessageSubscription beginListener;

    ClockSource clock = nullptr;
    void* clockContext = nullptr;
    RaceManagerSystem* raceManager = nullptr;
    const GameValue* resetEventGraph = nullptr;
    bool netRegistered = false;
    bool commandsRegistered = false;
};

} // namespace game
