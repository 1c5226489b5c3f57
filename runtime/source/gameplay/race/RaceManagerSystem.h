// The race manager: turns the race settings into a running race and tears it down again. On
// RACE_FLOW_INITIALISE it runs the mode's set-up (start sequence, race systems, end conditions,
// orderings), adds the systems every race has, places the karts and activates the systems in
// list order; every frame it updates the players' race data, asks the end conditions and keeps
// the live standings; it announces finishes (RaceMessage::PlayerFinished), gives those still racing an
// estimated result at the end and deactivates everything in reverse order on uninitialise.
// Update thread only; network handlers run in the network system's dispatch on that thread.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/race/RaceEndConditions.h"
#include "gameplay/race/RaceSetupManager.h"
#include "gameplay/race/RaceStandings.h"

#include <cstdint>

namespace network {
struct NetGameMessage;
struct NetPlayerFinishedMessage;
} // namespace network

namespace game {

class GameSubsystem;
class KartModule;
class KartSpawnSystem;
class Player;
class PlayerRaceData;
class PlayerSystem;
class RaceEventPoints;
class RaceFlowSystem;
class RaceGameSubsystem;
class RaceStartSequenceGameSubsystem;
class RaceSystemPickup;
class SpawnerSystem;
class UnlockSystem;
class RaceSystemTeam;

// "RACE_EVENT_PLAYER_FINISHED": a player crossed the line or was given its result.
struct PlayerFinishedMessage {
    GameMessageHeader header;
    const RaceFinishRecord* record;
    int32_t playerIndex; // the player's slot
    uint8_t didNotFinish;
};

class RaceManagerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceManagerSyst", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kMaxActiveSystems = 16;
    static constexpr uint32_t kRaceConditions = 5;
    static constexpr uint32_t kPlayerConditions = 3;
    static constexpr uint32_t kSlots = 12;

    // The systems a race uses; the game module's single instances unless a test sets them. Not owned.
    struct Links {
        RaceFlowSystem* raceFlow;
        PlayerSystem* players;
        KartModule* karts;
        KartSpawnSystem* kartSpawner;
        RaceStartSequenceGameSubsystem* gridStart;
        RaceStartSequenceGameSubsystem* rollingStart;
        RaceGameSubsystem* slipstream;
        RaceGameSubsystem* damage;
        RaceSystemPickup* pickup;
        RaceGameSubsystem* powerup;
        RaceGameSubsystem* racingLine;
        RaceGameSubsystem* weapons;
        RaceGameSubsystem* raceModifier;
        RaceGameSubsystem* elimination;
        RaceGameSubsystem* fuel;
        RaceGameSubsystem* catchTheTrophy;
        RaceGameSubsystem* polePosition;
        RaceGameSubsystem* pointsGate;
        RaceGameSubsystem* totalRacing;
        RaceGameSubsystem* ownTheCorners;
        RaceGameSubsystem* ghost;
        RaceGameSubsystem* timeTrial;
        RaceSystemTeam* team;
        RaceGameSubsystem* playModifiers;
        RaceGameSubsystem* hud;
        RaceGameSubsystem* effectSpawner;
        RaceGameSubsystem* objectSpawner;
        RaceGameSubsystem* nemesis;
        RaceGameSubsystem* postEventCamera;
    };

    RaceManagerSystem();
    ~RaceManagerSystem() override;

    // Binds the links, subscribes the eight race-flow listeners, registers the player-finished message. 0.
    qevo::QEerrno initialise() override;
    void onGameValuesChanged() override;
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;

    // Links set by a test; unset ones are filled from the game module at initialise.
    void setLinks(const Links& links) { this->links = links; }
    // The championship points the standings use (not owned); null: the game module's event
    // structure's.
    void setEventPoints(RaceEventPoints* points) { eventPoints = points; }
    RaceEventPoints* getEventPoints() const { return eventPoints; }
    const Links& getLinks() const { return links; }
    // Adds a local player's viewport (local index 0-3) to the finish line marker's, when the race
    // has a marker; other players change nothing.
    void showFinishLineFor(const Player& player);
    // 0 host, 1 client, 2 offline; the network system's unless a test sets one (-1: ask it).
    void setNetworkRoleOverride(int32_t role) { roleOverride = role; }
    int32_t getNetworkRole() const;

    // --- Set-up operations. Both appends: 12 (recorded) and no change when 16 are listed.
    qevo::QEerrno setModeSubsystem(RaceStartSequenceGameSubsystem* sequence);
    qevo::QEerrno addActiveSubsystem(RaceGameSubsystem* system);
    qevo::QEerrno activateRaceEndCondition(uint32_t index);   // 0-4; 12 when 5 are listed
    qevo::QEerrno activatePlayerEndCondition(uint32_t index); // 0-2; 12 when 3 are listed
    qevo::QEerrno activateEndCondition(uint32_t index) { return activatePlayerEndCondition(index); }

    typedef void (*SetupFunction)(RaceManagerSystem& manager);
    static void setupRaceMode(RaceManagerSystem& manager);
    static void setupElimination(RaceManagerSystem& manager);
    static void setupRefuel(RaceManagerSystem& manager);
    static void setupCatchTheTrophy(RaceManagerSystem& manager);
    static void setupPolePosition(RaceManagerSystem& manager);
    static void setupGates(RaceManagerSystem& manager);
    static void setupTotalRacing(RaceManagerSystem& manager);
    static void setupOwnTheCorners(RaceManagerSystem& manager);
    static void setupTimeTrial(RaceManagerSystem& manager);

    // --- Finishes.
    // Posts the player-finished message for the player (finish time = raceTime + extraTime); nothing without a kart.
    void sendPlayerFinished(Player& player, const PlayerRaceData& data, bool didNotFinish, float extraTime);
    void finishPlayer(Player& player); // a real finish, when the player has race data
    // Handler of the player-finished message on every machine. A record that names no kart, a player without race
    // data, or a player already recorded changes nothing.
    void onNetPlayerFinished(const network::NetPlayerFinishedMessage& record, int32_t fromPeer);
    // Estimated results for every player still racing when the race ends.
    void finishRemainingPlayers();

    // --- Race-flow handlers (also called by the listeners).
    void onRaceFlowInitialise();
    void onRaceFlowFinished();
    void onRaceFlowRestart();
    void onRaceFlowQuit();
    void onRaceFlowUninitialise();

    // --- State.
    uint32_t getActiveCount() const { return activeCount; }
    RaceGameSubsystem* getActive(uint32_t i) const { return i < activeCount ? activeSystems[i] : nullptr; }
    RaceStartSequenceGameSubsystem* getModeSubsystem() const { return modeSubsystem; }
    uint32_t getRaceConditionCount() const { return raceConditionCount; }
    IRaceEndCondition* getRaceCondition(uint32_t i) const { return i < raceConditionCount ? raceList[i] : nullptr; }
    uint32_t getPlayerConditionCount() const { return playerConditionCount; }
    IPlayerEndCondition* getPlayerCondition(uint32_t i) const
    {
        return i < playerConditionCount ? playerList[i] : nullptr;
    }
    RaceEndConditionOutOfTime& getOutOfTime() { return outOfTime; }
    RaceEndConditionForceFinish& getForceFinish() { return forceFinish; }
    RaceStandings& getStandings() { return standings; }
    RaceSetupManager& getSetupManager() { return setupManager; }
    const RaceSettings& getActiveSettings() const { return setupManager.active; }
    PlayerSystem* getPlayerSystem() const { return links.players; }
    uint32_t getPlayerCount() const; // players of the race, at most 12
    Player* getPlayer(uint32_t slot) const;
    bool isRaceActive() const { return raceActive; }
    // Sends a race message without payload on the game message bus.
    void sendRaceMessage(const char* name);
    // The track length the estimates and the final-lap mark use (m); the test's when set.
    void setTrackLengthOverride(float metres) { trackLengthOverride = metres; }
    float getTrackLength() const;

    int32_t startKind = 0;  // 0 grid, 1 rolling
    bool rankByScore = false;
    bool fillPlayerSlots = true;
    float raceTime = 0.0f; // s, written by the race flow while running
    // Written by the Elimination rules for the HUD: seconds left of the round (-1: none shown)
    // and the players still in.
    float eliminationCountdown = -1.0f;
    int32_t playersRemaining = 0;
    int32_t raceSession = 0; // 3: the back end records the race's results

    // --- The event fields the event structure applies before a race.
    static constexpr uint32_t kWorldNameBytes = 64;
    // The world the race world step starts: the front end's until a race names its track.
    const char* getWorldName() const { return worldName; }
    void setWorldName(const char* name); // cut to 63 characters
    bool eventInProgress = false; // a race of the event is set up; the front end passes through
    static constexpr uint32_t kModifierCount = 7;
    static constexpr uint32_t kPlayerCount = 12;
    char worldNameCopy[64] = "";
    int32_t raceMode = 0;       // 0 to 8; 8 time trial
    int32_t teamMode = 0;
    int32_t gridOrder = 0;
    int32_t damageOption = 0;
    char powerupOptions[16] = "";
    uint8_t wetWeatherSlowsNobody = 0; // a wet weather turns the track wet but slows no kart
    int32_t lapCount = 0;
    int32_t pointsToWin = 0;
    uint8_t modifiers[kModifierCount] = {};
    bool fixedDifficulty = false; // every computer driver at full ability, no difficulty assessed
    int32_t perPlayerValue[kPlayerCount] = {}; // reset to -1 at the end of an event
    // The race's results in finishing order: the running list and the final one. Not owned.
    const Player* results[kPlayerCount] = {};
    uint32_t resultCount = 0;
    const Player* finalResults[kPlayerCount] = {};
    uint32_t finalResultCount = 0;

private:
    RaceEventPoints* championshipPoints() const;
    void bindLinks();
    void activateRaceSystems();
    // A race named on the command line ("Race.karts"): the empty slots filled and the grid set.
    void fillCommandLineGrid();
    void fillMenuRaceGrid();
    void deactivateRaceSystems();
    SpawnerSystem* objectSpawners() const; // the linked object spawner system; null without one
    UnlockSystem* unlockSystem() const;    // the game module's; null without one
    void updatePlayers(float dt);
    void testEndConditions();
    void resetPlayersRaceState();
    void announceFinish(Player& player, int32_t racePosition);
    void announceFinalLap(Player& player);
    void onInitialiseMessage(const GameMessageHeader*);
    void onEnterMessage(const GameMessageHeader*);
    void onBeginMessage(const GameMessageHeader*);
    void onStartMessage(const GameMessageHeader*);
    void onRestartMessage(const GameMessageHeader*);
    void onFinishedMessage(const GameMessageHeader*);
    void onQuitMessage(const GameMessageHeader*);
    void onUninitialiseMessage(const GameMessageHeader*);
    void post(network::NetGameMessage& message);

    Links links = {};
    RaceEventPoints* eventPoints = nullptr;
    RaceGameSubsystem* activeSystems[kMaxActiveSystems] = {};
    uint32_t activeCount = 0;
    RaceStartSequenceGameSubsystem* modeSubsystem = nullptr;
    SetupFunction setupTable[eModeCount];

    RaceEndConditionForceFinish forceFinish;
    RaceEndConditionAllPlayersFinished allFinished;
    RaceEndConditionOnePlayerFinished oneFinished;
    RaceEndConditionOutOfTime outOfTime;
    RaceEndConditionLastManStanding lastManStanding;
    IRaceEndCondition* raceConditions[kRaceConditions];
    IRaceEndCondition* raceList[kRaceConditions] = {};
    uint32_t raceConditionCount = 0;
    PlayerEndConditionDeactivated deactivated;
    PlayerEndConditionLapsComplete lapsComplete;
    PlayerEndConditionScoreLimit scoreLimit;
    IPlayerEndCondition* playerConditions[kPlayerConditions];
    IPlayerEndCondition* playerList[kPlayerConditions] = {};
    uint32_t playerConditionCount = 0;

    RaceStandings standings;
    RaceSetupManager setupManager;
    bool raceActive = false;
    int32_t roleOverride = -1;
    float trackLengthOverride = -1.0f;
    bool netRegistered = false;
    MessageSubscription listeners[8];
    char worldName[kWorldNameBytes] = "frontend_world";
};

} // namespace game
