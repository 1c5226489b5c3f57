// The team icon ("hud_team_icon": in a team race the player's team colour and picture at one of
// four layout positions) and the team modifier ("hud_team_modifier": the banner over the kart at
// the start, first the player's name, then the race modifier that applies to the player, gone
// once the race starts).
#pragma once
#include "osd/HudPlayerView.h"
#include "osd/elements/OsdElementsBoard.h"

namespace game {

// The XAnim time (s) a team colour block is held at; 10/60 without a team.
float teamColourTime(int32_t team);

struct TeamIconRecord {
    enum Layout : int32_t {
        kLayoutNone = -1,
        kLayoutStandard = 0,
        kLayoutTable = 1,      // one local player in a score mode
        kLayoutTableThree = 2, // ... of three teams
        kLayoutTableTwo = 3,   // ... of two teams
        kLayoutCount = 4,
    };
    uint32_t shown = 0;
    int32_t layout = kLayoutNone;
    OsdTransform positions[kLayoutCount]; // written by the node controls
    int32_t teamIndex = 0;
    const char* portraitName = nullptr; // not owned
    int32_t gamerPicture = -1;
};

class OsdElementTeamIcon : public OsdElement {
public:
    static constexpr const char* kName = "hud_team_icon";
    explicit OsdElementTeamIcon(const OsdElementLinks& links);
    void resetState() override;
    void update(float dt) override;
    TeamIconRecord record;

private:
    void clear();
    OsdElementLinks links;
};

enum TeamModifierPhase : uint32_t {
    kBannerIdle = 0,
    kBannerNameIn = 1,
    kBannerName = 2,
    kBannerNameOut = 3,
    kBannerModifierIn = 4,
    kBannerModifier = 5,
    kBannerModifierOut = 6,
};

struct TeamModifierRecord {
    static constexpr uint32_t kNameBytes = 64;
    static constexpr uint32_t kModifierBytes = 256;
    static constexpr float kFadeSeconds = 0.5f;
    static constexpr float kHoldSeconds = 1.5f;
    uint32_t phase = kBannerIdle; // TeamModifierPhase
    float elapsed = 0.0f;         // s in the phase
    uint8_t startReceived = 0;
    float opacity = 0.0f;
    // Where the banner floats: the point over the player's kart in its view and the screen angle
    // of the kart's up axis; placed only while the kart projects into a valid view.
    HudScreenPoint point;
    float angle = 0.0f;
    float scale = 1.0f;
    uint8_t placed = 0;
    uint8_t mirrored = 0; // the race's; the banner's offset turns the other way
    int32_t localPlayer = -1;
    char name[kNameBytes] = "";
    char modifier[kModifierBytes] = "";
    uint32_t team = 0; // set in a team race with a team
    int32_t teamIndex = 0;
};

class OsdElementTeamModifier : public OsdElement {
public:
    static constexpr const char* kName = "hud_team_modifier";
    // `views` are the HUD module's four; not owned.
    OsdElementTeamModifier(const OsdElementLinks& links, const HudPlayerView* views);
    ~OsdElementTeamModifier() override;
    void attach(int32_t localPlayer, Player* player) override; // subscribes the race flow
    void detach() override;
    void resetState() override;
    void update(float dt) override;
    void onRaceBegin(const GameMessageHeader* message);
    void onRaceStart(const GameMessageHeader* message);
    void onRaceRestart(const GameMessageHeader* message);
    TeamModifierRecord record;

private:
    void runPhase(float dt);
    void setPhase(uint32_t phase);
    void fillName();
    void fillModifier();
    void placeOverKart();
    OsdElementLinks links;
    const HudPlayerView* views;
    bool begunThisFrame = false; // RACE_FLOW_BEGIN started the banner since the last update
    MessageSubscription begin, start, restart;
};

} // namespace game
