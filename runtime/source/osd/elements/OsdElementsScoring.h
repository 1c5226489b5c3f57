// The scoring widget ("hud_scoring_widget", per local player) of the race modes that score all
// the time (Elimination, Pole Position, Total Racing, Gates, Own The Corners): a small display
// anchored near the player's kart on screen that pops in when something scores, shows an orbit
// text, spins its orbit ring, lights gate markers, fills a ramp timer and launches flying score
// texts. The element owns one mode object chosen by the race mode, which listens to the game's
// messages and writes the published record the widget's controls read. Update thread only.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "gameplay/race/RaceSystemOwnTheCorners.h"
#include "osd/OsdTuning.h"
#include "osd/elements/OsdElementsBoard.h"
#include "osd/elements/OsdFlyingText.h"

#include <variant>

namespace game {

class HudPlayerView;
class Kart;
using CornerSectionTiming = RaceSystemOwnTheCorners::KartTiming;

enum ScoringWidgetKind : int32_t {
    kScoringElimination = 0,
    kScoringPolePosition = 1,
    kScoringTotalRacing = 2,
    kScoringGates = 3,
    kScoringOwnTheCorners = 4,
    kScoringNone = 5,
};
// The kind of a race mode (0 Race ... 8 Time Trial); kScoringNone for the modes without a widget.
ScoringWidgetKind scoringWidgetKindOf(int32_t raceMode);
// Only Gates lights gate markers.
bool scoringWidgetHasGateMarkers(int32_t kind);

// A clip of a control's animation: frames at 60 a second.
struct OsdClip {
    uint32_t loop = 0;
    float start = 0.0f, end = 0.0f;
};

enum ScoringWidgetClip : int32_t { kWidgetClipNone = 0, kWidgetClipIn = 1, kWidgetClipHeld = 2, kWidgetClipOut = 3 };
enum OrbitTextClip : int32_t {
    kOrbitClipNone = 0,
    kOrbitClipIn = 1,
    kOrbitClipShown = 2,
    kOrbitClipOut = 3,
    kOrbitClipSwapOut = 4,
    kOrbitClipSwapIn = 5,
};
enum GateMarkerClip : int32_t { kGateClipNone = 0, kGateClipLight = 1, kGateClipOff = 3 };

// The clip tables of the widget, its orbit text, its gate markers and the flying texts.
extern const OsdClip kScoringWidgetClips[4];
extern const OsdClip kOrbitTextClips[6];
extern const OsdClip kGateMarkerClips[4];
extern const OsdClip kFlyingTextClips[4];

// The published record.
struct ScoringWidgetData {
    static constexpr uint32_t kGateMarkers = 5;
    static constexpr uint32_t kTextBytes = 24;
    int32_t kind = kScoringNone;
    int32_t localPlayer = -1;
    OsdClipRequest widgetClip;
    float position[4] = {0, 0, 0, 1}; // normalised device coordinates and depth of the anchor
    float rotation = 0.0f;
    float scale = 1.0f;
    uint8_t raceStateVisible = 0; // the race runs and the player is still in it
    uint8_t widgetVisible = 0;    // the widget is not hidden
    char orbitText[kTextBytes] = "";
    OsdClipRequest orbitTextClip;
    float orbitAngle = 0.0f; // degrees
    OsdClipRequest gateMarkers[kGateMarkers];
    int32_t gateColour = 0; // 0..2
    FlyingTextInstanceData flyingTexts[FlyingTextPool::kInstances];
    float rampFraction = 0.0f; // 0..1
};

// What the anchor follows: the kart's world transform, its side flag and the player's view.
struct ScoringAnchorInput {
    const OsdTransform* kart = nullptr; // null: the anchor stays where it is
    bool mirrored = false;
    const HudPlayerView* view = nullptr;
    const float (*attachPoints)[3] = nullptr; // four points in the kart's frame
};

// The widget's screen anchor and its show and hide timer: appearing, shown, hiding, hidden and
// hiding to restart. Requests the widget's in and out clips as it goes.
class ScoringWidgetPresence {
public:
    enum State : uint32_t { kAppearing = 0, kShown = 1, kHiding = 2, kHidden = 3, kHidingToRestart = 4, kStates = 5 };
    static constexpr float kFollowLimit = 0.002f; // per update and axis
    static constexpr uint32_t kAttachPoints = 4;
    typedef void (*Handler)(void* context);
    struct Callback {
        Handler handler = nullptr; // unbound: nothing
        void* context = nullptr;
        void operator()() const
        {
            if (handler != nullptr)
                handler(context);
        }
    };

    void update(float dt, const ScoringAnchorInput& input);
    void show();
    void hide();
    void hideForRestart();
    void reset();
    void advanceAttachPoint() { attachIndex = (attachIndex + 1) % kAttachPoints; }

    uint8_t stayShown = 0;
    OsdClipRequest* clip = nullptr; // the widget's, in the record
    uint32_t state = kHidden;
    float timer = 0.0f;
    float durations[kStates] = {};
    uint32_t afterShown = kHiding; // the state that follows shown
    Callback onShown, onHidden;
    float position[4] = {0, 0, 0, 1};
    float target[4] = {0, 0, 0, 1};
    uint32_t attachIndex = 0;

private:
    bool elapsed() const { return timer >= durations[state < kStates ? state : kHidden]; }
    void enter(uint32_t next, int32_t clipIndex);
    void follow(const ScoringAnchorInput& input);
};

// The orbit ring's angle: eased towards its target and spun a turn at a time.
struct ScoringWidgetOrbit {
    float current = 0.0f, target = 0.0f; // degrees
    float phase = 0.0f;                  // turns
    float output = 0.0f;                 // degrees
    void update(float dt, const OsdResponseCurve& curve, float maxSpeed);
    void spin() { phase -= 1.0f; }
};

// The orbit text: swaps its text out and in when it changes.
struct ScoringWidgetOrbitText {
    static constexpr uint32_t kIdle = 6;
    static constexpr float kDurations[7] = {0.2f, 0.1f, 0.12f, 0.0f, 0.12f, 0.2f, 0.0f};
    OsdClipRequest* clip = nullptr; // in the record
    uint32_t state = kIdle;
    float timer = 0.0f;
    char current[ScoringWidgetData::kTextBytes] = "";
    char pending[ScoringWidgetData::kTextBytes] = "";
    uint8_t changed = 0;
    void update(float dt);
    void setPending(const char* text); // bounded, terminated; marks the text changed
    void reset();

private:
    void enter(uint32_t next, int32_t clipIndex);
};

// The ramp timer's fill, smoothed each way at its own rate when that way is switched on.
struct ScoringWidgetRamp {
    uint8_t active = 0;
    float current = 0.0f, target = 0.0f;
    uint8_t smoothDown = 0, smoothUp = 0;
    float downRate = 0.0f, upRate = 0.0f; // per second
    void update(float dt);
};

// The Gates row of five markers lit one at a time.
struct GateSequence {
    static constexpr uint32_t kMarkers = ScoringWidgetData::kGateMarkers;
    static constexpr uint32_t kClearing = 10;
    static constexpr uint32_t kIdle = 11;
    static constexpr float kStepSeconds = 0.1f;
    uint32_t wanted = 0, lit = 0;
    uint32_t state = kIdle;
    float timer = 0.0f;
    int32_t colour = 0, pendingColour = 0;
    uint8_t pendingFullRow = 0, fullRow = 0, taken = 0;
    OsdClipRequest* markers = nullptr; // five, in the record
    ScoringWidgetPresence::Callback onStep, onFinished;
    void update(float dt);
    void takePending();
    void reset();
    void clearMarkers();

private:
    float duration(uint32_t s) const { return s % 2 == 0 && s < kClearing ? kStepSeconds : 0.0f; }
    void light();
};

class OsdElementScoringWidget;

// A mode object: listens to its kind's messages from start to stop and writes the record.
class ScoringWidgetMode {
public:
    static constexpr uint32_t kSubscriptions = 3;
    explicit ScoringWidgetMode(OsdElementScoringWidget& element);
    virtual ~ScoringWidgetMode(); // cancels what is still subscribed
    ScoringWidgetMode(const ScoringWidgetMode&) = delete;
    ScoringWidgetMode& operator=(const ScoringWidgetMode&) = delete;
    virtual void start() {}
    virtual void update(float dt) { time += dt; }
    virtual void reset(); // the presence hidden, the texts free, the time 0
    virtual void stop();
    const OsdTuning& tuning() const;

    ScoringWidgetPresence presence;
    FlyingTextPool texts;
    float time = 0.0f;

protected:
    void subscribe(uint32_t slot, const char* name);
    void updatePresence(float dt);
    bool isOwnKart(const Kart* kart) const;
    // The position text "%d%s" of a 0-based position and its ordinal suffix.
    void positionText(int32_t position, char* out, uint32_t capacity) const;
    // A flying text, acquired, set and triggered; null when none is free.
    FlyingTextInstance* launch(float from, float to, int32_t format, int32_t style);
    void publish(const ScoringWidgetOrbit* orbit, const ScoringWidgetOrbitText* text, const ScoringWidgetRamp* ramp,
                 int32_t gateColour);
    OsdElementScoringWidget& element;
    MessageSubscription subscriptions[kSubscriptions];
};

class EliminationScoringMode final : public ScoringWidgetMode {
public:
    explicit EliminationScoringMode(OsdElementScoringWidget& element);
    void start() override;
    void update(float dt) override;
    void reset() override;
    void onTrackPosition(const GameMessageHeader* message);
    void onKartEliminated(const GameMessageHeader* message);
    ScoringWidgetRamp ramp;
    uint8_t danger = 0;
};

class PolePositionScoringMode final : public ScoringWidgetMode {
public:
    static constexpr float kHoldSeconds = 0.05f;
    static constexpr float kSpinSeconds = 4.0f;
    static constexpr uint32_t kTickSound = 0xAC1ED9CDu;
    explicit PolePositionScoringMode(OsdElementScoringWidget& element);
    void start() override;
    void update(float dt) override;
    void reset() override;
    void onRaceStart(const GameMessageHeader* message);
    void onTrackPosition(const GameMessageHeader* message);
    void onLapChanged(const GameMessageHeader* message);
    // The points a second at a 0-based position and lap (1 the first); 0 outside the tables.
    float rateAt(int32_t position, int32_t lap) const;
    float intervalAt(int32_t position) const;
    ScoringWidgetOrbit orbit;
    ScoringWidgetOrbitText orbitText;
    uint8_t active = 0;
    int32_t position = 0, lap = 1;
    float rate = 0.0f, interval = 0.0f;
    float hold = 0.0f, spinTimer = 0.0f, tickTimer = 0.0f;

private:
    void recompute();
};

class TotalRacingScoringMode final : public ScoringWidgetMode {
public:
    static constexpr uint32_t kQueue = 8;
    static constexpr float kPauseSeconds = 0.5f;
    explicit TotalRacingScoringMode(OsdElementScoringWidget& element);
    void start() override;
    void update(float dt) override;
    void reset() override;
    void onPoints(const GameMessageHeader* message);
    ScoringWidgetOrbit orbit;
    ScoringWidgetOrbitText orbitText;
    float queue[kQueue] = {}; // the oldest last
    uint32_t queued = 0;
    float pause = 0.0f;
};

class GatesScoringMode final : public ScoringWidgetMode {
public:
    explicit GatesScoringMode(OsdElementScoringWidget& element);
    void start() override;
    void update(float dt) override;
    void reset() override;
    void onGateCollision(const GameMessageHeader* message);
    void onMultiplierLost(const GameMessageHeader* message);
    ScoringWidgetOrbit orbit;
    ScoringWidgetRamp ramp;
    GateSequence gates;
    float scoreBefore = 0.0f, scoreAfter = 0.0f;

private:
    static void shown(void* self);
    static void hidden(void* self);
    void launchScore();
};

class OwnTheCornersScoringMode final : public ScoringWidgetMode {
public:
    static constexpr uint32_t kSections = 4;
    explicit OwnTheCornersScoringMode(OsdElementScoringWidget& element);
    void start() override;
    void update(float dt) override;
    void reset() override;
    void onEnterSection(const GameMessageHeader* message);
    void onExitSection(const GameMessageHeader* message);
    void onOwnerChanged(const GameMessageHeader* message);
    ScoringWidgetOrbit orbit;
    ScoringWidgetOrbitText orbitText;
    const CornerSectionTiming* sections[kSections] = {};
    uint32_t sectionCount = 0;
    const CornerSectionTiming* shown = nullptr;
    uint32_t step = 0;
    float stepTimer = 0.0f;
    uint8_t owned = 0;
    int32_t rank = 0;
    float cornerTime = 0.0f, bonus = 0.0f;
    FlyingTextInstance* text = nullptr;

private:
    void runSteps(float dt);
};

// The links the element needs beyond its race and tuning.
struct OsdScoringLinks {
    const HudPlayerView* views = nullptr; // four, the module's
};

class OsdElementScoringWidget : public OsdElement {
public:
    static constexpr const char* kName = "hud_scoring_widget";
    OsdElementScoringWidget(const OsdElementLinks& links, const OsdScoringLinks& scoring);
    ~OsdElementScoringWidget() override;
    // The kind of the race mode; its mode object, started; then the record is published.
    void enter(const OsdRaceSetup& setup) override;
    // The record withdrawn; the mode reset, stopped and destroyed.
    void exit() override;
    void resetState() override;
    void update(float dt) override;

    ScoringWidgetMode* getMode() const { return mode; }
    const OsdElementLinks& getLinks() const { return links; }
    const OsdScoringLinks& getScoringLinks() const { return scoring; }
    // What the anchor follows this frame (no kart: the anchor stays).
    ScoringAnchorInput anchorInput();
    ScoringWidgetData record;

private:
    void destroyMode();
    OsdElementLinks links;
    OsdScoringLinks scoring;
    ScoringWidgetMode* mode = nullptr;
    std::variant<std::monostate, EliminationScoringMode, PolePositionScoringMode, TotalRacingScoringMode,
                 GatesScoringMode, OwnTheCornersScoringMode>
        storage;
    OsdTransform kartTransform;
};

} // namespace game
