// What the HUD elements read of the race, behind one interface so that the elements run the same
// over the game's systems (the HUD module's own view) and over a test's scripted race.
#pragma once
#include <cstdint>

namespace game {

class Player;

// A Time Trial leaderboard entry as downloaded for the track.
struct OsdLeaderboardEntry {
    const char* name = nullptr; // not owned; valid while the view's data stays
    uint32_t timeMs = 0;
    bool own = false; // the player's own entry
};

class OsdRaceView {
public:
    virtual ~OsdRaceView() = default;
    // 0 inactive, 1 starting, 2 running, 3 finished, 4 shut down (the race flow's states).
    virtual int32_t raceFlowState() const = 0;
    virtual uint32_t localPlayerCount() const = 0;
    // The local profile player of a quadrant (0-3); null when none.
    virtual Player* localPlayer(uint32_t quadrant) const = 0;
    virtual int32_t raceMode() const = 0; // 0 Race ... 8 Time Trial
    // The grid start's light step (1 to 6 once the lights run, 0 before); -1 without a grid start.
    virtual int32_t startLightStep() const = 0;
    virtual bool isSafetyCarOut() const = 0;
    // The local player's running lap in milliseconds and its lap (0 before the first); the race's
    // lap count (0: no limit).
    virtual uint32_t currentLapMs(int32_t localPlayer) const = 0;
    virtual int32_t currentLap(int32_t localPlayer) const = 0;
    virtual int32_t lapCount() const = 0;
    // The local player's race position, 0 the leader; -1 without a kart.
    virtual int32_t racePosition(int32_t localPlayer) const = 0;
    // The track's bronze, silver and gold lap times in milliseconds; false without any.
    virtual bool parTimesMs(uint32_t out[3]) const = 0;
    // The track's leaderboard times, at most `capacity`, in any order; 0 without a board.
    virtual uint32_t timeTrialLeaderboard(OsdLeaderboardEntry*, uint32_t) const { return 0; }

    // The standings' view of every driver; a race without them shows none.
    // The race's players in the race manager's slot order; null for an empty slot or past 11.
    virtual Player* participant(uint32_t) const { return nullptr; }
    // Teams in play (0 without a team race) and the members of one, at most `capacity`.
    virtual uint32_t teamCount() const { return 0; }
    virtual uint32_t teamMembers(uint32_t, Player**, uint32_t) const { return 0; }
    virtual int32_t scoreLimit() const { return 0; } // 0: none
    virtual float raceTime() const { return 0.0f; }  // s since the start
    // Elimination: seconds left of the round (below 0: none runs) and the karts still in.
    virtual float eliminationCountdown() const { return -1.0f; }
    virtual int32_t kartsRemaining() const { return 0; }
    virtual float eliminationInterval() const { return 0.0f; } // s of a round; 0: unknown
    virtual float trackLength() const { return 0.0f; } // m; 0 without a track
    // The Time Trial ghost's and a running safety car's distance along the race (m).
    virtual bool ghostDistance(float*) const { return false; }
    virtual bool safetyCarDistance(float*) const { return false; }
    virtual bool isKingOfScreen(const Player&) const { return false; }
    virtual bool isKeyHolder(const Player&) const { return false; }
    // The driver's portrait name (null: none) and a signed-in player's profile picture (-1: none).
    virtual const char* portraitName(const Player&) const { return nullptr; }
    virtual int32_t gamerPicture(const Player&) const { return -1; }

    // What the banners show of a player: its online name (false: none), whether any power-up
    // kind is on, the race modifier of its driver (name and label key, false: none) and the
    // localised text of a key (null: none).
    virtual bool playerName(const Player&, char*, uint32_t) const { return false; }
    virtual bool powerupsEnabled() const { return false; }
    virtual bool raceModifierOf(const Player&, const char**, const char**) const { return false; }
    virtual const char* localise(const char*) const { return nullptr; }
};

} // namespace game
