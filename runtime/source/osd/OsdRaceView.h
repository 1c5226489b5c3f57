// What the HUD elements read of the race, behind one interface so that the elements run the same
// over the game's systems (the HUD module's own view) and over a test's scripted race.
#pragma once
#include <cstdint>

namespace game {

class Player;
struct OsdBadgeResult;
struct OsdTransform;

// A power-up coming at a kart, nearest first in the kart's list.
struct OsdThreat {
    uint32_t powerupId = 0;
    uint32_t threatId = 0;
    float x = 0.0f, y = 0.0f; // where it shows across the view, -1..1
    float distance = 0.0f;    // 0 at the kart .. 1 at the edge of the warning range
};

// What the HUD reads of a player's kart each frame.
struct OsdKartState {
    static constexpr uint32_t kThreats = 8;
    static constexpr uint32_t kFlagHomingTrigger = 0x10;
    static constexpr uint32_t kFlagInfiniteKers = 0x20;
    uint32_t powerupState = 0; // 0 none, 1 roulette running, 2 held
    uint32_t heldId = 0;
    uint32_t heldCount = 0;
    uint8_t overrideOn = 0; // the kart forces a display
    uint32_t overrideId = 0;
    uint32_t overrideCount = 0;
    uint32_t flags = 0;    // kFlag*
    uint8_t cannotUse = 0; // the held power-up cannot be used now
    uint8_t bounceActive = 0;
    float powerupRespawnTimer = 0.0f; // s, Elimination
    float fuel = 1.0f;                // 0..1 of a tank
    uint8_t fadeFlag = 0;             // a race-wide fade holds the kart's HUD down
    uint8_t mirrored = 0;
    OsdThreat threats[kThreats];
    uint32_t threatCount = 0;
    // The pit-warning point: 0 none (also without a point), 1 requested, 2 active, 3 ending.
    int32_t pitStatus = 0;
    float pitPoint[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float speedFraction = 0.0f; // of the kart's top speed
    uint8_t pitBlocked = 0;     // the kart-state record holds the warning down
    int32_t kartMode = 0;
    uint8_t held = 0;
};

// A local player's camera as the HUD projects with it: the world transform (row-major, the
// translation in the fourth row, looking along minus the third axis), the vertical field of view
// (radians), the clip range and the viewport as fractions of the screen.
struct OsdViewData {
    float camera[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float fovY = 1.0f;
    float nearClip = 0.1f, farClip = 1000.0f;
    float lensOffset = 0.0f; // m from the camera to the lens point along the view
    float viewport[4] = {0, 0, 1, 1}; // left, top, width, height
};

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
    virtual bool isFemale(const Player&) const { return false; } // the player's driver, or the chosen gender
    virtual bool powerupsEnabled() const { return false; }
    virtual bool raceModifierOf(const Player&, const char**, const char**) const { return false; }
    virtual const char* localise(const char*) const { return nullptr; }

    // The power-up display, markers and gauges. A kart's state (false: no kart), whether a
    // power-up kind is enabled in the race, the king of the screen's level, the nemesis test, a
    // corner of Own The Corners (its name and owner; false when the race has none of that id),
    // the local player's camera, a kart's world transform (row-major, the translation in the
    // fourth row) and the Time Trial ghost or an active safety car to tag.
    virtual bool kartState(const Player&, OsdKartState*) const { return false; }
    virtual bool powerupEnabled(uint32_t) const { return false; }
    virtual float eliminationPowerupRespawnTime() const { return 0.0f; } // s; 0: unknown
    virtual int32_t kingOfScreenLevel() const { return 0; }
    virtual bool isNemesis(const Player&, const Player&) const { return false; } // (local, other)
    virtual bool corner(int32_t, const char**, const Player**) const { return false; }
    virtual bool playerView(int32_t, OsdViewData*) const { return false; }
    virtual bool kartTransform(const Player&, OsdTransform*) const { return false; }
    virtual bool ghostTransform(int32_t, OsdTransform*, const char**) const { return false; }
    virtual bool safetyCarTransform(OsdTransform*) const { return false; }

    // Award badges: a badge record's image and name (false: no such badge) and a cue on a local
    // player's channel.
    virtual bool badgeRecord(int32_t, const char**, const char**) const { return false; }
    virtual void playPlayerCue(uint32_t, int32_t, uint32_t) const {}
    // Badge results: the player's title and badges of the race (false: none), a title record's
    // name (false: no such title).
    virtual bool badgeResult(const Player&, OsdBadgeResult*) const { return false; }
    virtual bool badgeTitle(int32_t, const char**) const { return false; }

    // The scoring widget: the Elimination system's state (3 eliminating), the karts out and the
    // race time of the last elimination (s); a kart's Gates chain: when it ends on the race clock
    // and how long a chain lasts (false: no chain); a sound event by its hash on a local player's
    // game audio channel.
    virtual int32_t eliminationState() const { return 0; }
    virtual int32_t eliminatedCount() const { return 0; }
    virtual float lastEliminationTime() const { return 0.0f; }
    virtual bool gateChain(const Player&, float*, float*) const { return false; }
    virtual void playPlayerSound(uint32_t, int32_t) const {}
};

} // namespace game
