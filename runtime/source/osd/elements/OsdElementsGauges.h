// The per-player gauges of the HUD: the fuel pump of the Refuel mode ("hud_fuel_pump": the tank
// in twelve steps, blended, a red blink near empty and a white flash on refuelling), the king of
// the screen's marks ("hud_king_of_screen") and the racing line's corner banner
// ("hud_racing_line_message": the next corner's distance and shape, in Own The Corners the corner
// ahead with its owner's flag). The banner's animation states are driven by its controls.
#pragma once
#include "osd/elements/OsdElementsRace.h"
#include "osd/kart/RacingLineMessage.h"

namespace game {


struct FuelPumpRecord {
    static constexpr float kSteps = 12.0f;
    uint32_t phase = 0;
    float flashLeft = 0.0f; // s of the white flash
    float level = 0.0f;     // 0..1 as shown
    float blink = 0.0f;     // 0..1 of the red blink
    uint8_t blinkFalling = 0;
    float blinkSpeed = 0.0f;
    int32_t localPlayer = -1; // the element's, for the interference
};

// The shown level a fuel fraction blends to: whole twelfths, rounded up.
float fuelStepLevel(float fuel);

class OsdElementFuel : public OsdElement {
public:
    static constexpr const char* kName = "hud_fuel_pump";
    explicit OsdElementFuel(const OsdElementLinks& links);
    ~OsdElementFuel() override;
    // Subscribes "FUELCHANGE" (the kart's record): a rising change of the player's kart flashes.
    void attach(int32_t localPlayer, Player* player) override;
    void detach() override;
    void resetState() override;
    void update(float dt) override;
    void onFuelChange(const GameMessageHeader* message);
    FuelPumpRecord record;

private:
    float kartFuel() const;
    void blendLevel(float dt);
    void runBlink(float dt);
    OsdElementLinks links;
    MessageSubscription fuelChange;
};

struct KingOfScreenRecord {
    static constexpr uint32_t kMarks = 12;
    uint32_t phase = 0;
    int32_t level = -1; // -1: the player is not the king of the screen
};

class OsdElementKingOfScreen : public OsdElement {
public:
    static constexpr const char* kName = "hud_king_of_screen";
    explicit OsdElementKingOfScreen(const OsdElementLinks& links);
    void enter(const OsdRaceSetup& setup) override; // takes the level
    void resetState() override;
    void update(float dt) override;
    KingOfScreenRecord record;

private:
    int32_t trackerLevel() const;
    OsdElementLinks links;
};

enum RacingLineMainState : uint32_t {
    kLineIdle = 0,
    kLineShowRequested = 1,
    kLineShowing = 2,
    kLineShown = 4,
    kLineHideRequested = 5,
    kLineHiding = 6,
};

enum RacingLineSubState : uint32_t {
    kPulseIdle = 0,
    kPulseRequested = 1,
    kPulsing = 2,
};

struct RacingLineEntry {
    int32_t kind;
    const char* key; // null for kind 0
};
// The entry of a kind 0-5; null outside.
const RacingLineEntry* racingLineEntry(int32_t kind);
// The approach arrow of a corner shape (null outside 0-9) and whether it turns the "right" way
// in a race that is not mirrored.
const char* racingLineArrow(int32_t shape);
bool racingLineTurnsRight(int32_t shape);

struct RacingLineRecord {
    static constexpr uint32_t kTextBytes = 128;
    const RacingLineEntry* message = nullptr;
    int32_t value = 0;
    uint32_t mainState = kLineIdle;
    uint32_t subState = kPulseIdle;
    float timer = 0.0f;
    char text[kTextBytes] = "";
    uint8_t cornerOwned = 0;
    uint8_t ownedByPlayer = 0;
    uint8_t mirrored = 0; // the race's; the arrows change sides
    int32_t localPlayer = -1; // the element's, for the interference
};

class OsdElementRacingLine : public OsdElement {
public:
    static constexpr const char* kName = "hud_racing_line_message";
    explicit OsdElementRacingLine(const OsdElementLinks& links);
    ~OsdElementRacingLine() override;
    void attach(int32_t localPlayer, Player* player) override; // subscribes OSDRACINGLINEMESSAGE
    void detach() override;
    void resetState() override;
    void update(float dt) override;
    void onRacingLine(const GameMessageHeader* message);
    RacingLineRecord record;

private:
    bool racing() const;
    bool takeCorner(int32_t cornerId);
    void followCornerOwner();
    OsdElementLinks links;
    MessageSubscription racingLine;
};

} // namespace game
