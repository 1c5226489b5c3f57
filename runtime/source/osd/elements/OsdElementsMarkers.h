// The HUD's markers placed over the race in a player's view: the in-game identification tags
// ("hud_ingameid": a pin and name over every other kart in view, the king of the screen's and
// the nemesis's icons, one more tag for the Time Trial ghost or the safety car; only the two
// nearest names at full strength) and the pit warning ("hud_pitwarning": an icon over the pit
// while the kart's pit stop is requested, held inside the screen, scaled by distance).
#pragma once
#include "osd/elements/OsdElementsBoard.h"

namespace game {

class HudPlayerView;
struct OsdKartState;

enum IngameIdMark : int32_t {
    kMarkNone = -1,
    kMarkKingOfScreen = 0,
    kMarkNemesis = 1,
};

struct IngameIdTarget {
    static constexpr uint32_t kMarks = 3;
    static constexpr float kHidden = 10.0f; // the screen position of a hidden tag
    int8_t quadrant = -1;
    Player* target = nullptr;           // not owned
    const char* labelKey = nullptr;     // the safety car's
    const char* labelText = nullptr;    // the ghost's name
    uint8_t visible = 0;
    float x = kHidden, y = kHidden;
    float size = 1.0f;
    float depth = 0.0f;  // m from the camera
    float radius = 0.0f; // of the projected point from the screen centre
    float pinAngle = 0.0f;
    float pinScale = 0.0f;
    float labelScale = 0.0f;
    float alpha = 0.0f, alphaTarget = 0.0f;
    uint8_t team = 0, teamIndex = 0;
    const char* iconName = nullptr;
    int32_t marks[kMarks] = {kMarkNone, kMarkNone, kMarkNone};
    float markTimer = 0.0f; // s
};

// Up to three marks kept at the front in order.
void ingameIdAddMark(IngameIdTarget& tag, int32_t mark);
void ingameIdRemoveMark(IngameIdTarget& tag, int32_t mark);
void ingameIdRotateMarks(IngameIdTarget& tag);

// The label scale of a tag at `depth` whose point lies `radius` from the screen centre: the near,
// cone and far fades multiplied; each zero range from absent values gives its first end.
float ingameIdLabelScale(float depth, float radius, const OsdTuning& tuning);
// The tag's size at `depth`, not clamped.
float ingameIdSize(float depth, const OsdTuning& tuning);

struct IngameIdRecord {
    static constexpr uint32_t kPlayers = 12;
    static constexpr uint32_t kSpecial = 12; // the ghost or the safety car
    static constexpr uint32_t kTargets = 13;
    int32_t showState = 0; // 0 hidden, 1 showing, 2 shown, 3 hiding
    IngameIdTarget targets[kTargets];
    float fade = 1.0f;
    uint8_t mirrored = 0; // the race's; the pins turn the other way
};

class OsdElementIngameId : public OsdElement {
public:
    static constexpr const char* kName = "hud_ingameid";
    static constexpr float kMarkSeconds = 2.0f;
    static constexpr float kAlphaRate = 2.0f; // per second
    // `views` are the HUD module's four; not owned.
    OsdElementIngameId(const OsdElementLinks& links, const HudPlayerView* views);
    void enter(const OsdRaceSetup& setup) override; // fills the targets, then publishes
    void resetState() override;
    void update(float dt) override;
    IngameIdRecord record;

private:
    const HudPlayerView* view() const;
    void runFade(float dt);
    void followMarks(IngameIdTarget& tag, float dt);
    void hide(IngameIdTarget& tag);
    bool place(IngameIdTarget& tag, const OsdTransform& object);
    void emphasiseNearest();
    void fadeLabels(float dt);
    void followSpecial();
    OsdElementLinks links;
    const HudPlayerView* views;
};

struct PitWarningRecord {
    float x = 0.0f, y = 0.0f; // normalised screen coordinates
    float scale = 0.0f;
    float roll = 0.0f;    // radians
    float opacity = 0.0f; // 0..1
    uint8_t mirrored = 0;
    int32_t localPlayer = -1;
    uint8_t pulse = 0; // the request is open (status 1 or 2)
};

struct PitWarningState {
    OsdTransform pitPoint;
    int32_t status = 0; // 0 none, 1 requested, 2 active, 3 ending
    uint8_t urgent = 0;
    float urgentTimer = 0.0f;
    float distance = 0.0f;
    uint32_t phase = 0; // 0 off, 1 starting, 2 running, 3 stopping
    float visibility = 0.0f;
    uint8_t outsideCone = 0;
};

class OsdElementPitWarning : public OsdElement {
public:
    static constexpr const char* kName = "hud_pitwarning";
    OsdElementPitWarning(const OsdElementLinks& links, const HudPlayerView* views);
    void resetState() override;
    void update(float dt) override;
    PitWarningRecord record;
    PitWarningState state;

private:
    void readKart(const OsdKartState& kart, float dt);
    bool showingAllowed(const OsdKartState& kart) const;
    void place(const HudPlayerView& view);
    void fadeTowards(float target, float dt);
    OsdElementLinks links;
    const HudPlayerView* views;
};

} // namespace game
