// What the unlock monitors read of the race, the karts and the players beyond the messages
// themselves. The unlock system owns this interface so the monitors never reach into the race
// systems' headers; the game's view (GameUnlockRaceView) answers from the game module's systems.
// Every answer has a neutral default ("none", 0, false), which is also what the game's view gives
// where the owning system does not keep the fact. Update thread only.
#pragma once
#include <cstdint>

namespace game {

class GameModule;
class Kart;
class Player;

class UnlockRaceView {
public:
    virtual ~UnlockRaceView();

    // --- Karts. A kart is never null here.
    virtual Player* driverOf(const Kart* kart) const;
    virtual int32_t racePosition(const Kart* kart) const; // 0 first; -1 unknown
    virtual float trackDistance(const Kart* kart) const;  // m along the track
    virtual float speed(const Kart* kart) const;          // m/s
    virtual uint32_t activeBoost(const Kart* kart) const; // 0 none
    virtual float distanceBetween(const Kart* a, const Kart* b) const; // m, world space
    virtual uint8_t stateByte(const Kart* kart) const;     // tested by "Boost" (non-zero: no boost time)
    virtual bool excludedThisFrame(const Kart* kart) const;
    virtual int32_t hitCounter(const Kart* kart) const;
    virtual int32_t hitModeWord(const Kart* kart) const;
    virtual int32_t finishValue(const Kart* kart) const;
    virtual bool finishFlag(const Kart* kart, uint32_t which) const; // which 0 or 1
    virtual uint32_t damageWord(const Kart* kart) const;

    // --- The race.
    virtual float raceTime() const;       // s since the start
    virtual int32_t raceMode() const;     // 0-8; 9 none
    virtual int32_t teamMode() const;     // 0 none, 1-4 team modes
    virtual int32_t raceFlowState() const;
    virtual int32_t kartClass() const;
    virtual int32_t networkRole() const;  // 0 host, 1 client, 2 offline
    virtual uint32_t localPlayerCount() const;
    virtual bool isHudVisible() const;    // "Hud.visible"
    // The finishing order so far; place 0 first. Null past the last.
    virtual uint32_t finisherCount() const;
    virtual const Player* finisher(uint32_t place, float* finishTime) const;
    virtual int32_t teamOf(const Player* player) const; // -1 without a team
    virtual int32_t currentEventIndex() const;          // -1 without a current event
    virtual bool isTimeTrialEvent() const;              // the current event is "time_trial"
    virtual const Player* primaryLocalPlayer() const;
    // The player system's winning-streak record; null without one.
    virtual const Player* winningStreak(uint32_t* consecutiveWins) const;
    virtual int32_t cornersCommonOwner() const;         // kart index; 12 none
    virtual uint32_t routeTotal(int32_t chain) const;   // open routes of a shortcut chain
    virtual int32_t raceStateWord(const Player* player) const;
    // The safety car's lead over the kart along the track; false while no safety car runs.
    virtual bool safetyCarLead(const Kart* kart, float* distance) const;
    // The first trap object (world group 5) at a distance matching `matches`; false for none.
    virtual bool trapNear(const float position[3], bool (*matches)(const void* context, float distance),
                          const void* context) const;
    // The second kart of a shared team pickup (the pickup object of a "PICKUP"); null for none.
    virtual const Kart* pickupPartner(const void* pickup) const;
    // Championships the player has finished; *stored: this one already has a result.
    virtual uint32_t championshipsFinished(const Player* player, int32_t championship, bool* stored) const;
};

// The game's answers, from the game module's race manager, race flow, karts and players.
class GameUnlockRaceView final : public UnlockRaceView {
public:
    explicit GameUnlockRaceView(GameModule* game) : game(game) {}
    void setGame(GameModule* module) { game = module; }

    Player* driverOf(const Kart* kart) const override;
    int32_t racePosition(const Kart* kart) const override;
    float trackDistance(const Kart* kart) const override;
    float speed(const Kart* kart) const override;
    uint32_t activeBoost(const Kart* kart) const override;
    float distanceBetween(const Kart* a, const Kart* b) const override;
    float raceTime() const override;
    int32_t raceMode() const override;
    int32_t teamMode() const override;
    int32_t raceFlowState() const override;
    int32_t networkRole() const override;
    uint32_t localPlayerCount() const override;
    uint32_t finisherCount() const override;
    const Player* finisher(uint32_t place, float* finishTime) const override;
    const Player* primaryLocalPlayer() const override;
    int32_t teamOf(const Player* player) const override;

private:
    GameModule* game; // not owned
};

} // namespace game
