// The ghost race system of Time Trial: records the lap player 0 drives into its ghost store,
// replays the best lap onto the ghost kart, compares laps as they complete, keeps the "Ghost"
// save collection whose one client reads and writes the store's save buffer, and answers the
// ghost queries of the time-trial screens. Everything acts only in race mode 8. Update thread,
// except the save client, which the save system calls on its own thread between races.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/race/RaceGameSubsystem.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class GhostComponent;
class GhostSaveCollection;
class GhostSaveClient;
class GhostStore;
class Kart;
class KartModule;
class Player;
class PlayerSystem;
class RaceSessionState;

class RaceSystemGhost : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceSystemGhost", parent RaceGameSubsystem
    static const GameSubsystemPools pools; // "GHOST"
    static constexpr int32_t kTimeTrialMode = 8;
    static constexpr uint32_t kMaxGhostKarts = 4;
    const qevo::QeObjectTypeInfo* getType() const override;
    ~RaceSystemGhost() override; // the store, the collection, the subscriptions and commands

    // The "GHOST" pool, the store (14, recorded, when either is missing: the system then records
    // and plays nothing), the subscriptions, the "Ghost" collection registered with the save
    // system, the console commands.
    qevo::QEerrno initialise() override;
    // The "GhostComponent" factory over the "GHOST" pool; nothing without the pool or a list.
    qevo::QEerrno registerComponentTypes() override;
    // Records player 0's kart, plays the ghost, advances both clocks (race mode 8, race running).
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override;
    // The reset; the current track's medal times.
    void activate() override;

    // Clocks at 0, play speed 1, the store's view reset, the ghost kart hidden.
    void reset();
    // The lap handler: kart `kart` began lap `newLap` (1 at the first crossing of the line).
    void onLapCountChanged(Kart* kart, uint32_t newLap);

    // The current track's medal times in ms (gold, silver, bronze; 0: that medal has none), taken
    // from the track database when the system activates; tests set them.
    static constexpr uint32_t kMedals = 3;
    void setMedalTimes(const uint32_t timesMs[kMedals]);
    const uint32_t* getMedalTimes() const { return medalTimesMs; }
    // The medal a lap of `lapMs` wins: the first whose time it beats; -1 none.
    static int32_t medalOfLap(uint32_t lapMs, const uint32_t timesMs[kMedals]);
    // The on-screen message a local player sees when its lap becomes the ghost.
    static constexpr uint32_t kMessageNewBestLap = 19;

    // The ghost file of the time trial just run ("TRA_%02d_%d.GHO"), cut to 15 characters; it
    // also names the "Ghost" collection's file.
    static constexpr uint32_t kGhostFileNameBytes = 16;
    void setGhostFileName(const char* name);
    const char* getGhostFileName() const { return ghostFileName; }
    // Before a new time trial: nothing played, recording from the start.
    void resetRecordingAndPlayback();

    // The ghost queries. The store of entry 0 whatever the player; null without one.
    GhostStore* getGhostStore(uint32_t player = 0) const;
    // The 65,536-byte save buffer of store `index` (0 only); null otherwise.
    const uint8_t* getSaveBuffer(uint32_t index) const;
    // The smaller of the session best and the stored best of the current class and track, in ms;
    // -1 when there is no session state or neither time.
    int32_t getBestLapTimeMs() const;
    GhostSaveCollection* getSaveCollection() const { return collection; }

    // The ghost karts, in activation order. 12 when the list is full.
    qevo::QEerrno addGhostKart(GhostComponent* ghost);
    void removeGhostKart(GhostComponent* ghost);
    GhostComponent* getGhostKart(uint32_t index) const { return index < ghostKartCount ? ghostKarts[index] : nullptr; }

    float getRecordTime() const { return recordTime; }
    float getPlayTime() const { return playTime; }
    float getPlaySpeed() const { return playSpeed; }
    void setPlayTime(float seconds) { playTime = seconds; }
    void restartRecordClock() { recordTime = 0.0f; }
    void setPlaySpeed(float speed) { playSpeed = speed; }

    // The eight "ghost_" console commands; again after the console starts.
    void registerCommands();
    void unregisterCommands();

    // What the system reads of the race; the game module's when none is set (tests set them).
    void setKartModule(KartModule* module) { kartModule = module; }
    void setPlayerSystem(PlayerSystem* players) { playerSystem = players; }
    // The laps' session: the net race coordinator's from initialise on, unless one was set.
    void setSessionState(RaceSessionState* state) { sessionState = state; }
    RaceSessionState* getSessionState() const { return sessionState; }
    void setRaceModeOverride(int32_t mode) { modeOverride = mode; }     // -1: the race manager's
    void setFlowStateOverride(int32_t state) { flowOverride = state; }  // -1: the race flow's
    int32_t getRaceMode() const;
    bool isRaceRunning() const;
    uint32_t countLocalProfilePlayers() const;
    KartModule* getKartModule() const;
    PlayerSystem* getPlayerSystem() const;
    // The display name of player 0 (the local player's), empty when none.
    const char* localOwnerName() const;

    // The ghost each player slot races beside: slot 0's follows the replay.
    static constexpr uint32_t kSlots = 12;
    struct Ghost {
        qevo::QeMatrix4 transform;
    };
    const Ghost* getGhost(uint32_t slot) const; // null without a ghost for the slot (or beyond 11)
    void setGhost(uint32_t slot, const qevo::QeMatrix4& transform);
    void clearGhost(uint32_t slot);

private:
    void onRestart(const GameMessageHeader*) { reset(); }
    void onLapMessage(const GameMessageHeader* record);
    void cancelSubscriptions();
    void registerCollection();
    void traceBeside(float dt);
    // A completed lap against the played, the saved and the target laps: the medal, then the
    // difference to the ghost, the lap result and, for a new best, the on-screen message.
    void completeLap(const Player& player);
    void takeTrackMedalTimes();
    static constexpr float kTraceInterval = 10.0f; // s of the played lap
    Kart* playerZeroKart() const;
    const qevo::QeMatrix4* playerZeroMatrix() const;

    qevo::QeIAllocPool* taken[1] = {};
    GhostStore* store = nullptr;             // from "GHOST"
    GhostSaveCollection* collection = nullptr; // from "GHOST"
    GhostSaveClient* client = nullptr;         // from "GHOST"
    MessageSubscription subscriptions[2];
    float recordTime = 0.0f;
    float playTime = 0.0f;
    float playSpeed = 1.0f;
    GhostComponent* ghostKarts[kMaxGhostKarts] = {};
    uint32_t ghostKartCount = 0;
    char ghostFileName[kGhostFileNameBytes] = "";
    Ghost ghosts[kSlots] = {};
    bool hasGhost[kSlots] = {};
    KartModule* kartModule = nullptr;
    PlayerSystem* playerSystem = nullptr;
    RaceSessionState* sessionState = nullptr;
    int32_t modeOverride = -1;
    int32_t flowOverride = -1;
    bool commandsRegistered = false;
    uint32_t medalTimesMs[kMedals] = {};
};

} // namespace game
