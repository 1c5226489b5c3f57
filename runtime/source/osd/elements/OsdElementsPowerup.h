// The power-up indicator ("hud_powerup_indicator": what the player's kart holds, a roulette over
// the race's enabled power-ups while it draws one, the use count, dimmed while it cannot be used,
// the bounce meter in Elimination) and the power-up warnings ("hud_powerup_warning", and each of
// its eight records as "hud_powerup_warning_%d" from 1: an icon with a flashing ring per threat
// coming at the kart, across the bottom of the view, flashing faster as it closes).
#pragma once
#include "osd/elements/OsdElementsBoard.h"

namespace qevo {
class QeRandom;
}

namespace game {

struct OsdKartState;

constexpr uint32_t kOsdPowerupKinds = 18;
// "PowerupIndicator.%s" and "PowerupIndicatorCar.%s" names by power-up id; null past 17.
const char* powerupIconName(uint32_t id);
// "PowerupWarningIcon.%s" names: the same except that id 4 is "RedBubble".
const char* powerupWarningIconName(uint32_t id);

enum PowerupIndicatorPhase : uint32_t {
    kIndicatorAboutToShow = 0,
    kIndicatorShown = 1,
    kIndicatorHidden = 3,
};

struct PowerupIndicatorRecord {
    enum Anchor : uint32_t { kAnchorStandard = 0, kAnchorKers = 1, kAnchorBubbleTrap = 2, kAnchors = 3 };
    uint32_t phase = kIndicatorHidden;
    float rouletteTimer = 0.0f; // s to the next roulette step
    uint32_t shownId = 0;
    uint32_t count = 0;
    uint32_t previousCount = 0;
    uint8_t overrideOn = 0;
    uint8_t landed = 0;
    uint8_t changed = 0; // cleared by the main animation once it plays
    uint8_t disabled = 0;
    uint8_t bounceActive = 0;
    float bounceMeter = 0.0f; // 0..1
    uint8_t anchorKnown[kAnchors] = {};
    OsdTransform anchors[kAnchors]; // written by the icon controls
    uint32_t kartFlags = 0;         // OsdKartState flags of the last update
    int32_t localPlayer = -1; // the element's, for the interference
};

// The indicator's picture name: "InfiniteKers", "HomingTrigger", "PurpleTrigger" or the id's.
const char* powerupIndicatorName(const PowerupIndicatorRecord& indicator);
// The count anchor of a power-up id.
uint32_t powerupCountAnchor(uint32_t id);

class OsdElementPowerup : public OsdElement {
public:
    static constexpr const char* kName = "hud_powerup_indicator";
    static constexpr int32_t kModeElimination = 1;
    // `random` draws the roulette (the HUD module's); not owned.
    OsdElementPowerup(const OsdElementLinks& links, qevo::QeRandom* random);
    void resetState() override;
    void update(float dt) override;
    PowerupIndicatorRecord record;

private:
    void showKart(const OsdKartState& kart, float dt);
    void stepRoulette(float dt);
    void followBounce(const OsdKartState& kart);
    void stepPhase(const OsdKartState& kart);
    OsdElementLinks links;
    qevo::QeRandom* random;
};

// One warning as its controls read it; the published part comes first.
struct PowerupWarning {
    static constexpr uint32_t kRingBlack = 0;
    static constexpr uint32_t kRingRed = 1;
    float x = 0.5f, y = 0.5f;
    float scale = 1.0f;
    float angle = 0.0f;
    float distance = 0.0f;
    float opacity = 0.0f;
    const char* iconName = nullptr;
    const char* ringName = nullptr;
    int32_t localPlayer = -1;
    uint32_t visible = 0;
    float fade = 0.0f;
    float rawX = 0.0f, rawY = 0.0f;
    int32_t order = -1;
    uint32_t threatId = 0;
    uint32_t ringIndex = kRingBlack;
    uint32_t otherRingIndex = kRingRed;
    float flashTimer = 0.0f;
};

// "BlackRing" or "RedRing"; null outside.
const char* powerupWarningRingName(uint32_t ring);

struct PowerupWarningRecord {
    static constexpr uint32_t kRecords = 8;
    uint32_t phase = 0;
    int32_t viewIndex = -1;
    float viewExtent[2] = {}; // half width and half height of the player's view
    PowerupWarning warnings[kRecords];
};

class OsdElementPowerupWarning : public OsdElement {
public:
    static constexpr const char* kName = "hud_powerup_warning";
    static constexpr const char* kWarningName = "hud_powerup_warning_%d";
    explicit OsdElementPowerupWarning(const OsdElementLinks& links);
    void enter(const OsdRaceSetup& setup) override; // also publishes each warning
    void exit() override;
    void resetState() override;
    void update(float dt) override;
    // The flash period of a warning for the tuning.
    static float flashPeriod(const PowerupWarning& warning, const OsdTuning& tuning);
    uint32_t activeCount() const { return activeWarnings; }
    uint32_t freeCount() const { return freeWarnings; }
    const PowerupWarning* active(uint32_t index) const { return index < activeWarnings ? activeList[index] : nullptr; }
    PowerupWarningRecord record;

private:
    void stepPhase();
    void takeView();
    void findThreats(const OsdKartState& kart);
    void fadeAndFlash(PowerupWarning& warning, float dt);
    void retire(uint32_t index);
    void rebuildLists();
    OsdElementLinks links;
    PowerupWarning* activeList[PowerupWarningRecord::kRecords] = {};
    PowerupWarning* freeList[PowerupWarningRecord::kRecords] = {};
    uint32_t activeWarnings = 0;
    uint32_t freeWarnings = 0;
};

} // namespace game
