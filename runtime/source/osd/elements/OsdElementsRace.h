// The starting lights (one for all local players, not published), the safety-car banner
// ("hud_safety_car") and the screen fade ("hud_screen_fade"). Each keeps its record for the
// controls; the race and the tuning come from the HUD module.
#pragma once
#include "gameplay/base/GameMessageBus.h"
#include "osd/OsdElement.h"

namespace game {

class OsdRaceView;
struct OsdTuning;

// What the HUD elements share: the race as the HUD sees it and the osd.* values. Not owned.
struct OsdElementLinks {
    const OsdRaceView* race = nullptr;
    const OsdTuning* tuning = nullptr;
};

// Slide states of a light, of the safety-car banner and of the time-trial rows.
enum OsdSlideState : uint32_t {
    kSlideOff = 0,
    kSlideInRequested = 1,
    kSlidingIn = 2,
    kSlideShown = 3,
    kSlideOutRequested = 4,
    kSlidingOut = 5,
};

struct StartingLight {
    uint32_t state = kSlideOff; // OsdSlideState
    uint8_t lit = 0;
};

struct StartingLightsRecord {
    static constexpr uint32_t kLights = 5;
    StartingLight lights[kLights];
    uint8_t running = 0;
    float elapsed = 0.0f; // s since RACE_FLOW_BEGIN
    uint8_t delayActive = 0;
    float delayLeft = 0.0f; // s the lights stay after the start
};

class OsdElementStartingLights : public OsdElement {
public:
    explicit OsdElementStartingLights(const OsdElementLinks& links);
    ~OsdElementStartingLights() override;
    void attach(int32_t localPlayer, Player* player) override; // subscribes the race flow
    void detach() override;
    void resetState() override;
    void update(float dt) override;

    // The race starts: the lights go out (at once, or after the delay), "go" goes to each local
    // player.
    void onRaceStart(const GameMessageHeader* message);
    void onRaceBegin(const GameMessageHeader* message);
    void onRaceRestart(const GameMessageHeader* message);
    StartingLightsRecord record;

private:
    void slideLightsIn();
    void lightFromStartStep();
    void runDelay(float dt);
    OsdElementLinks links;
    MessageSubscription begin, start, restart;
};

struct SafetyCarRecord {
    uint32_t phase = kSlideOff; // OsdSlideState
    float lightTime = 0.0f;     // s into the warning lights' cycle
    float ledTime = 0.0f;
    float rightLightTime = 0.0f; // XAnim times the node controls hold
    float leftLightTime = 0.0f;
    float ledAnimTime = 0.0f;
};

class OsdElementSafetyCar : public OsdElement {
public:
    static constexpr const char* kName = "hud_safety_car";
    explicit OsdElementSafetyCar(const OsdElementLinks& links);
    void resetState() override;
    void update(float dt) override;
    SafetyCarRecord record;

private:
    void runLights(float dt);
    OsdElementLinks links;
};

// "SCREENFADE": the view of `quadrant` fades from `startOpacity` (-1: where it stands) to
// `endOpacity` over `duration` seconds in `colour` (alpha in the top byte), and back afterwards
// when `fadeBack` is set, after `holdTime` seconds.
struct ScreenFadeMessage {
    GameMessageHeader header;
    int32_t quadrant;
    float startOpacity;
    float endOpacity;
    float duration;
    uint32_t colour;
    uint32_t fadeBack;
    float holdTime;
};
static_assert(sizeof(ScreenFadeMessage) == 36, "the HUD reads 36-byte records");

struct ScreenFadeRecord {
    static constexpr uint32_t kDefaultColour = 0xFF000000u;
    float timeLeft = 0.0f;
    float opacity = 0.0f;
    float duration = 0.0f;
    float from = 0.0f;
    float to = 0.0f;
    uint8_t fadeBack = 0;
    float holdTime = 0.0f;
    uint32_t holding = 0;
    uint32_t colour = kDefaultColour;
};

class OsdElementScreenFade : public OsdElement {
public:
    static constexpr const char* kName = "hud_screen_fade";
    OsdElementScreenFade();
    ~OsdElementScreenFade() override;
    void attach(int32_t localPlayer, Player* player) override; // subscribes SCREENFADE
    void detach() override;
    void resetState() override;
    void update(float dt) override;
    void onScreenFade(const GameMessageHeader* message);
    ScreenFadeRecord record;

private:
    MessageSubscription fade;
};

} // namespace game
