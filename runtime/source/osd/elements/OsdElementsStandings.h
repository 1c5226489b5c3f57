// The left pill ("hud_left_pill": the race position and its suffix), the right pill
// ("hud_right_pill": the lap counter and, in Time Trial, the running and best lap or, for three
// seconds after each lap against a ghost, the difference), the time-trial table
// ("hud_time_trial_bar": the player's best lap beside the next medal time, shown after each lap)
// and the on-screen messages ("hud_on_screen_message": the last message taken for the player and
// what the player sees of them, the current message and its queue). The time-trial parts take the
// best lap from "TIMETRIALLAP" and the difference from "OSDTIMETRIALDIFFERENCE".
#pragma once
#include "osd/elements/OsdElementsRace.h"
#include "osd/elements/OsdMessageQueue.h"
#include "osd/elements/OsdPillMotion.h"

namespace game {

class OsdElementScoringWidget;

struct GameMessage;

struct TextSeparators {
    const char* minute = ":";
    const char* decimal = ".";
};

// Phases of a pill: 0 idle, 1 starting, 2 running, 3 ending.
enum PillPhase : uint32_t {
    kPillIdle = 0,
    kPillStarting = 1,
    kPillRunning = 2,
    kPillEnding = 3,
};

// What both pills keep of their motion.
struct PillMotion {
    uint32_t phase = kPillIdle; // PillPhase
    HudPillAnimation animation;
    EliminationPulse pulse;
    HudShake shake;
};

struct LeftPillRecord {
    static constexpr uint32_t kTextBytes = 16;
    PillMotion motion;
    int32_t position = 0; // 1 the leader; 0 none
    char positionText[kTextBytes] = "";
    char suffixText[kTextBytes] = "";
};

// The pills' shared motion: the slide phases, the shake from the player's interference level and,
// in Elimination, the pulse its two kart messages drive.
class OsdPillElement : public OsdElement {
public:
    OsdPillElement(const char* name, void* record, uint32_t recordSize, PillMotion& motion,
                   const OsdElementLinks& links);
    ~OsdPillElement() override;
    void enter(const OsdRaceSetup& setup) override; // subscribes the pulse in Elimination
    void exit() override;
    // The interference level the shake follows (the HUD module's, 0..1; not owned, null: none).
    void setInterference(const float* level) { interference = level; }
    void onTrackPosition(const GameMessageHeader* message);
    void onKartEliminated(const GameMessageHeader* message);

protected:
    // One phase step; `starts` opens an idle pill, `ends` closes a running one. False while idle.
    bool stepPhases(bool starts, bool ends);
    // The running pill's pulse (Elimination) and shake.
    void runMotion(float dt, const HudShakeAxis* axes);
    PillMotion& motion;
    OsdElementLinks links;
    const float* interference = nullptr;
    MessageSubscription trackPosition, kartEliminated;
};

class OsdElementLeftPill : public OsdPillElement {
public:
    static constexpr const char* kName = "hud_left_pill";
    static constexpr uint32_t kSuffixes = 12;
    explicit OsdElementLeftPill(const OsdElementLinks& links);
    void resetState() override;
    void update(float dt) override;
    // The localised suffixes of positions 1 to 12 (the module's; not owned, null entries show none).
    void setSuffixes(const char* const* suffixes) { this->suffixes = suffixes; }
    LeftPillRecord record;

private:
    const char* const* suffixes = nullptr;
};

// No lap time to show: "--%s--%s--" with the separators.
void formatNoTime(char* out, uint32_t capacity, const TextSeparators& separators);

enum TimeTrialFlash : uint32_t {
    kTimeTrialFlashNone = 0,
    kTimeTrialFlashSlower = 1, // the lap did not become the new ghost
    kTimeTrialFlashBest = 2,
};

struct RightPillRecord {
    static constexpr uint32_t kTextBytes = 24;
    static constexpr float kFlashSeconds = 3.0f;
    PillMotion motion;
    const char* lapText = nullptr; // the localised "lng_hud_lap"; not owned
    char lapCount[kTextBytes] = "";
    char lapLimit[kTextBytes] = "";
    char raceTime[kTextBytes] = "";  // the race clock
    char eliminationCount[kTextBytes] = "";
    char eliminationCountdown[kTextBytes] = "";
    char scoreCount[kTextBytes] = "";
    char scoreLimit[kTextBytes] = "";
    char cornerTime[kTextBytes] = ""; // empty without the player's corner data
    int32_t cornerOwner = 0;          // 0 none, 1 the player, 2 another driver
    const char* cornerPortrait = nullptr; // the owner's driver portrait; null for none
    int32_t cornerGamerPicture = -1;      // a signed-in local owner's picture; -1 none
    uint32_t timeTrialState = kTimeTrialFlashNone; // TimeTrialFlash
    float flashLeft = 0.0f;  // s
    float difference = 0.0f; // s, the lap minus the ghost's
    float lapTime = 0.0f;    // s, the lap that made the difference
    char currentTime[kTextBytes] = "";
    char bestTime[kTextBytes] = "";
};

class OsdElementRightPill : public OsdPillElement {
public:
    static constexpr const char* kName = "hud_right_pill";
    explicit OsdElementRightPill(const OsdElementLinks& links);
    ~OsdElementRightPill() override;
    void attach(int32_t localPlayer, Player* player) override; // subscribes both time-trial messages
    void detach() override;
    void resetState() override;
    void update(float dt) override;
    void setSeparators(const TextSeparators& value) { separators = value; }
    void setLapText(const char* text) { lapText = text; } // shown from the next enter
    void enter(const OsdRaceSetup& setup) override;
    void onTimeTrialDifference(const GameMessageHeader* message);
    void onTimeTrialLap(const GameMessageHeader* message);
    uint32_t getBestLapMs() const { return bestLapMs; } // -1 none
    // The player's scoring widget, whose corner list gives the corner driven through; not owned.
    void setScoringWidget(const OsdElementScoringWidget* widget) { scoring = widget; }
    RightPillRecord record;

private:
    void formatLaps(int32_t highestLap);
    void formatCorner();
    void formatLapTime();
    void formatElimination();
    void formatScore();
    void formatTimeTrial(float dt);
    TextSeparators separators;
    const char* lapText = nullptr;
    uint32_t bestLapMs = uint32_t(-1);
    const OsdElementScoringWidget* scoring = nullptr;
    MessageSubscription difference, lap;
};

struct TimeTrialRow {
    static constexpr uint32_t kTagBytes = 32;
    static constexpr uint32_t kTimeBytes = 16;
    uint8_t active = 0;
    uint32_t mainState = kSlideOff; // OsdSlideState
    uint32_t subState = kSlideOff;
    uint8_t local = 0;
    char tag[kTagBytes] = "";
    int32_t timeMs = -1;
    char timeText[kTimeBytes] = "";
    float colourTime = 0.0f; // XAnim time of the pill's colour
    float focus = 0.0f;      // 0..1
};

struct TimeTrialRecord {
    static constexpr uint32_t kRows = 4;
    uint32_t phase = 0; // 0 hidden, 1-5 the rows focus, stay and unfocus
    float elapsed = 0.0f;
    TimeTrialRow rows[kRows];
};

class OsdElementTimeTrial : public OsdElement {
public:
    static constexpr const char* kName = "hud_time_trial_bar";
    // Pill colours: the player and the three medals.
    static constexpr float kColourPlayer = 10.0f / 60.0f;
    static constexpr float kColourMedal[3] = {80.0f / 60.0f, 90.0f / 60.0f, 100.0f / 60.0f};

    OsdElementTimeTrial(const OsdElementLinks& links, const OsdElementRightPill* pill);
    ~OsdElementTimeTrial() override;
    void attach(int32_t localPlayer, Player* player) override; // subscribes "OSDTIMETRIALTABLE"
    void detach() override;
    void resetState() override;
    void update(float dt) override;
    void setSeparators(const TextSeparators& value) { separators = value; }
    // The player's name and the three medal names (localised), copied bounded.
    void setTexts(const char* playerName, const char* const medals[3]);
    void onTable(const GameMessageHeader* message);
    TimeTrialRecord record;

private:
    void fillRows();
    uint32_t addLeaderboardRows(uint32_t bestMs);
    void insertMedalRow(uint32_t bestMs);
    void setPhase(uint32_t phase);
    bool anyState(uint32_t state) const;
    void setFocus(float value);
    OsdElementLinks links;
    const OsdElementRightPill* pill; // the same player's, for the best lap
    TextSeparators separators;
    char name[TimeTrialRow::kTagBytes] = "";
    char medalNames[3][TimeTrialRow::kTagBytes] = {};
    MessageSubscription table;
};

struct OnScreenMessageRecord {
    static constexpr uint32_t kTextBytes = 64;
    int32_t kind = -1; // the last message taken; -1 none
    uint8_t shown = 0;
    char text[kTextBytes] = "";
    uint32_t value = uint32_t(-1);
    uint32_t received = 0; // messages taken for this player
    OsdMessageDisplayRecord display; // what the player sees: the current message and the queue
    float wrongWayFlash = 0.0f; // radians, running while the wrong-way message is current
    int32_t localPlayer = -1;   // whose messages
};

// The finish message waits for the post-race clock: past "osd.results.positionDelay" its text
// turns into the finishing position, past "osd.results.resultsOff" it leaves. A pause stops the
// wrong-way and reverse loops, the resume starts them again.
class OsdElementOnScreenMessage : public OsdElement, private OsdMessageHost {
public:
    static constexpr const char* kName = "hud_on_screen_message";
    static constexpr uint32_t kMaxQuadrant = 11; // message values past it are no player
    explicit OsdElementOnScreenMessage(const OsdElementLinks& links);
    ~OsdElementOnScreenMessage() override;
    void attach(int32_t localPlayer, Player* player) override; // subscribes "OSDONSCREENMESSAGE"
    void detach() override;
    void enter(const OsdRaceSetup& setup) override;
    void resetState() override;
    void onPause() override;
    void onResume() override;
    void update(float dt) override;
    void onMessage(const GameMessageHeader* message);
    OnScreenMessageRecord record;

private:
    bool racing() const; // the race runs and the player has not finished
    void display(const GameMessage& message);
    void runFinish();
    void stopLoop();
    bool composeText(const OsdMessageRow& row, const char* text, uint32_t value, char* out,
                     uint32_t capacity) override;
    void playCue(uint32_t cue, uint32_t route) override;
    OsdElementLinks links;
    OsdMessageDisplay queue{record.display};
    MessageSubscription message;
};

} // namespace game
