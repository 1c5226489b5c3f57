// A computer driver's decisions: once a frame, between the path follower and the driving
// controller, they pick the route mode, the spline to follow and the speed cap. Progress is
// measured on the kart's race distance; while it does not grow by more than 0.5 m the recovery
// timers run: 2 s (or 60 m off the line) chooses the route again, 3 s reverses out for up to 3 s,
// 10 s respawns ahead. Modes change only here. One per driver, update thread only.
#pragma once
#include <cstdint>

namespace qevo {
class QeRandom;
}

namespace game {

class AISpline;
class AISplineSet;
class TrackVolume;

class AIDecisions {
public:
    static constexpr float kProgressStep = 0.5f;  // m of race distance that counts as progress
    static constexpr double kRechooseTime = 2.0;  // s without progress
    static constexpr double kStallTime = 3.0;     // s without progress before reversing
    static constexpr double kReverseTime = 3.0;   // s a reverse-out lasts at most
    static constexpr double kStuckTime = 10.0;    // s without progress before respawning
    static constexpr float kReverseSpeedCap = 10.0f;
    static constexpr float kFarFromLineSq = 3600.0f; // m²: 60 m from the line
    static constexpr float kAirborneTime = 0.25f;    // s in the air before the jump mode

    // What the decisions read of the driver and its kart for the frame.
    struct Inputs {
        float raceDistance;        // m, the kart's laps × length + distance in the lap
        float airTime;             // s
        const TrackVolume* volume; // the kart's; null: none
        const AISplineSet* splines;
        float baseSpeed;           // m/s
        float routeSpeed;          // m/s, the cap for the frame a route changes
        float lineDistanceSq;      // m², the kart from its point on the followed line
        bool timeTrial;
        float shortcutAbility;     // the shortcuts curve at the driver's skill
        float pittingAbility;
        int32_t pitValue;          // the kart's pit need: 0 needs a stop
        qevo::QeRandom* random;    // the decisions' draws
    };

    // Mode 2 on the racing line to be chosen, the timers cleared, the mark at `raceDistance`.
    void reset(float raceDistance);
    void update(const Inputs& in, float dt);

    // The steps, for the tests.
    void measureProgress(float raceDistance, float dt);
    void checkProgress(const Inputs& in, float dt);
    bool isRecovering() const;
    void chooseRoute(const Inputs& in);
    void raceOn(const Inputs& in);
    void onShortcut(const Inputs& in);
    void onPitLane(const Inputs& in);
    void considerShortcuts(const Inputs& in);
    void considerPitLanes(const Inputs& in);
    bool wantsShortcut(const Inputs& in, float weight) const;
    bool wantsPit(const Inputs& in) const;
    // The route spline is the one followed and less than 5 m of it remains past `distance`.
    bool nearRouteEnd(float distance) const;

    int32_t mode = 2;       // AIRouteMode
    AISpline* routeSpline = nullptr;
    float speedCap = 0.0f;  // m/s
    float progressMark = 0.0f;
    double reverseTime = 0.0, stallTime = 0.0, stuckTime = 0.0;
    int32_t powerupAction = 0;
    bool rechoose = true;
    float followedDistance = 0.0f; // m along the route spline, the controller's kart sample
    const TrackVolume* lastVolume = nullptr;
    // The successors of the kart's volume that start a shortcut or a pit lane, refreshed when
    // the kart changes volume and spent once considered.
    const TrackVolume* shortcutBranch = nullptr;
    const TrackVolume* pitBranch = nullptr;

private:
    void rebuildBranches(const TrackVolume* volume);
    void backToRacingLine(const Inputs& in);
};

} // namespace game
