// The grandstand crowds' messages: which message (type 0 to 59, 60 none) the crowds show and
// when, from race messages, timers, the real calendar date and idle fidgets. Each type's
// parameters are a record of the game-value collection "crowds.crowdmessages" named after the
// type. Raises within a frame keep the one of highest priority (the later one on a tie), and at
// most one message reaches the crowds per frame. Update thread only.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/presentation/CrowdAnimationRequests.h"

namespace game {

class CrowdComponent;
class EnvironmentSubSystem;
class GameEventStructureFacade;
class KartModule;
class Player;
class PlayerSystem;
class RaceFlowSystem;
class RaceManagerSystem;
class RaceSystemGhost;
class RaceSystemTeam;
class TrackSpace;
struct GameValue;

// The race's systems the crowd system reads; any left null is looked up in the owner when used
// (track space 0 in the track-space system). Not owned.
struct CrowdRaceServices {
    RaceManagerSystem* raceManager = nullptr; // race mode and race time
    RaceSystemTeam* teams = nullptr;
    RaceSystemGhost* ghosts = nullptr;
    GameEventStructureFacade* events = nullptr; // the current championship
    const TrackSpace* trackSpace = nullptr;
};

struct CrowdMessageParams {
    int32_t from;
    int32_t to;
    bool repeatable;
    float delayMin, delayMax;
    float timeStillMin, timeStillMax;
    float noiseScaleMin, noiseScaleMax;
    float frameDurationMin, frameDurationMax;
    float swipeDurationMin, swipeDurationMax;
    float occupyingTimeMin, occupyingTimeMax;
    float animationMin[4]; // x, y, z, w
    float animationMax[4];
    int32_t force;
};

struct CrowdDate {
    int32_t day;   // 1 to 31
    int32_t month; // 1 to 12
    int32_t year;
};
// Today's date in UTC; false when the clock cannot say.
typedef bool (*CrowdDateSource)(void* context, CrowdDate* out);

// A message waiting for the crowds, or aimed at one player.
struct CrowdPendingMessage {
    int32_t type = 60;
    int32_t priority = -1;
    float lifetime = 0.0f;
};

class CrowdSystem : public GameSubsystem, public CrowdAnimationRequests {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CrowdSystem", parent GameSubsystem
    static const GameSubsystemPools pools;        // none
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr int32_t kTypeCount = 60;
    static constexpr int32_t kNone = 60;
    static constexpr uint32_t kPlayerSlots = 12;
    enum Type : int32_t {
        eCountdown = 0, eStartRace = 1, eHalloween = 2, eChristmas = 3, eValentine = 4, eChineseNewYear = 5,
        eOver = 6, eCorner = 7, eElimination = 8, ePole = 9, eTimetrialGood = 10, eTimetrialBad = 11,
        eTeam = 12, eLapRecord = 18, eCredits = 19, eTrackSpecific = 20, eIdle = 40,
    };

    CrowdSystem(); // everything cleared; the generator seeded with 305419896
    ~CrowdSystem() override;
    // Subscribes to the race messages and registers "forceCrowdMessage"; 0 (a missing bus or
    // console is traced).
    qevo::QEerrno initialise() override;
    void onGameValuesChanged() override; // the date and parameter handles; active
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;

    // The name of a type ("Countdown" ... "Idle 20"); "" beyond 59.
    static const char* typeName(int32_t type);

    void raiseMessage(int32_t type);
    void raisePlayerMessage(uint32_t slot, int32_t type);
    // False when the type has no record.
    bool readMessage(int32_t type, CrowdMessageParams* out);
    void showMessage(CrowdComponent& crowd, int32_t type);
    void showIdleMessage(CrowdComponent& crowd);
    // What a crowd asks: a message type's animation (none for a type without a record), an idle one.
    void requestMessage(CrowdComponent& crowd, int32_t type) override { showMessage(crowd, type); }
    void requestIdle(CrowdComponent& crowd) override { showIdleMessage(crowd); }
    // Reads the type and shows it on every crowd with its record's force; pending untouched.
    void forceMessage(int32_t type);
    // Time trial only: the kart's human or computer player gets "Timetrial Good" when the kart is
    // further along the lap than the player's ghost, else "Timetrial Bad"; nothing without a ghost.
    void checkTimeTrialLap(int32_t kartIndex);

    // A date inside [start, end] by month and day; a range ending in an earlier month never is.
    static bool dateInRange(const CrowdDate& date, int32_t startMonth, int32_t startDay, int32_t endMonth, int32_t endDay);
    // The event-date record of the Chinese new year for `year`: "chinesenewyear_default" outside
    // ["chinesenewyear_first", "chinesenewyear_last"], else "chinesenewyear_<year>".
    void chineseNewYearRecord(int32_t year, char* out, uint32_t capacity) const;
    // The type the idle fidget of this draw shows: 40 + r, 0 <= r < "idle_number" - 1, at most
    // type 59; 40 when "idle_number" is missing or at most 1.
    int32_t drawIdleType();

    // Not owned. The crowds of the loaded track, bound at race initialise (the environment's
    // list); the race flow whose running state lets the timers count; the track's index in its
    // collection, shown as the track-specific message.
    void setCrowdList(CrowdComponent* const* list, uint32_t count);
    void setRaceFlow(RaceFlowSystem* flow) { raceFlow = flow; }
    void setTrackIndex(int32_t index) { currentTrack = index; }
    void setDateSource(CrowdDateSource source, void* context);
    void setRaceServices(const CrowdRaceServices& services) { race = services; }
    // Not owned: the karts by index and the players by slot, for messages aimed at one player.
    // The player system defaults to the owner's at initialise.
    void setKartServices(KartModule* kartModule, PlayerSystem* playerSystem);
    // The player driving the kart of that index and its slot (0-11); null without a kart, a
    // player or a slot.
    const Player* playerOfKart(int32_t kartIndex, uint32_t* slot) const;

    const CrowdPendingMessage& getPending() const { return pending; }
    const CrowdPendingMessage& getPlayerMessage(uint32_t slot) const { return perPlayer[slot < kPlayerSlots ? slot : 0]; }
    uint32_t getCrowdCount() const { return crowdCount; }

    // Race messages (also called directly by tests).
    void onRaceInitialise(const GameMessageHeader* record);
    void onRaceUninitialise(const GameMessageHeader* record);
    void onRaceBegin(const GameMessageHeader* record);
    void onRaceStart(const GameMessageHeader* record);
    void onRaceRestart(const GameMessageHeader* record);
    void onPlayerFinished(const GameMessageHeader* record);
    // Payloads after the 8-byte header; a record too short for its payload is ignored.
    void onCornerOwnerChanged(const GameMessageHeader* record); // corner, old owner, new owner (kart index), time
    void onEliminationStarted(const GameMessageHeader* record); // eliminated count, seconds until the elimination
    void onTrackPositionChanged(const GameMessageHeader* record); // kart, old position, new position (0 first)
    void onTimeTrialLap(const GameMessageHeader* record); // slot, lap ms, beat byte, record byte, medal

private:
    struct EventDate {
        GameValue* startMonth = nullptr;
        GameValue* startDay = nullptr;
        GameValue* endMonth = nullptr;
        GameValue* endDay = nullptr;
    };
    enum Parameter : uint32_t {
        eTrackStart, eTrackRefresh, eRealWorldStart, eRealWorldRefresh, eTeamStart, eTeamRefresh, eCreditsStart,
        eEliminationTime, eIdleNumber, ePoleStartDelay, eParameterCount
    };
    enum EventIndex : uint32_t { eEventChristmas, eEventHalloween, eEventValentine, eEventChineseNewYear, eEventCount };

    int32_t recordOf(int32_t type);
    void raiseInto(CrowdPendingMessage& slot, int32_t type);
    void showOnAll(int32_t type, const int32_t* forceOverride);
    void show(CrowdComponent& crowd, int32_t type, const CrowdMessageParams& params, int32_t force);
    void restart();
    float parameter(Parameter p) const;
    int32_t realWorldEventToday();
    // In the game: the environment's crowds, the karts and the current event's track.
    void bindFromOwner();
    RaceManagerSystem* raceManager();
    int32_t raceMode();
    bool raceRunning() const;
    void teamTimerFired();
    bool lastEventOfLongChampionship();
    static bool clockDate(void* context, CrowdDate* out);

    CrowdComponent* const* crowdSource = nullptr; // the environment's list
    uint32_t crowdSourceCount = 0;
    CrowdComponent* const* crowds = nullptr;      // bound for the race
    uint32_t crowdCount = 0;
    RaceFlowSystem* raceFlow = nullptr;
    int32_t currentTrack = -1;
    int32_t recordIndex[kTypeCount];
    CrowdPendingMessage pending;
    CrowdPendingMessage perPlayer[kPlayerSlots];
    float trackTimer = 0.0f;
    int32_t trackMessage = -1;
    float realWorldTimer = 0.0f;
    int32_t realWorldEvent = -1;
    float teamTimer = 0.0f;
    int32_t leadingTeam = -1;
    float creditsTimer = 0.0f;
    float eliminationTimer = 0.0f;
    bool overShown = false;
    EventDate eventDates[eEventCount];
    GameValue* parameters[eParameterCount] = {};
    GameValue* chineseNewYearFirst = nullptr;
    GameValue* chineseNewYearLast = nullptr;
    CrowdDateSource dateSource;
    void* dateContext = nullptr;
    qevo::QeRandom random;
    KartModule* karts = nullptr;
    PlayerSystem* players = nullptr;
    CrowdRaceServices race;
    EnvironmentSubSystem* environment = nullptr;
    MessageSubscription subscriptions[10];
    bool subscribed = false;
};

} // namespace game
