// The award badges ("hud_award_badges"): each "OSDAWARDBADGE" for the player puts a badge into
// one of three on-screen slots, the newest on top pushing the older ones down; awards that find
// every slot busy wait in a queue of twenty. A badge holds 3 s, or, naming another player, shows
// its name and then that player's for 1.5 s each. The slots' animation states are shared with
// the controls, which advance the in and out states.
#pragma once
#include "osd/elements/OsdElementsBoard.h"

namespace game {

// The states the badge slots share with their animation controls.
enum BadgeState : int32_t {
    kBadgeIdle = 0,
    kBadgeEntering = 1,
    kBadgeStartIn = 2, // the short text's in (award text)
    kBadgeIn = 3,
    kBadgeShown = 4,
    kBadgeHolding = 5,
    kBadgeStartOut = 6,
    kBadgeStartShortOut = 7,
    kBadgeOut = 8,
    kBadgeOutDone = 9,
};

struct AwardBadgeSlot {
    static constexpr int32_t kNoPlayer = 12;
    float mainTimer = 0.0f, textTimer = 0.0f; // s
    int32_t badge = 0;
    int32_t count = 0;
    uint8_t hideCount = 0;
    int32_t relatedPlayer = kNoPlayer;
    int32_t position = 0; // 0 the newest
    OsdTransform layout;
    uint32_t shortText = 0; // the text names the related player
    const char* image = nullptr; // the badge record's; valid while the game values stay
    const char* name = nullptr;
    int32_t mainState = kBadgeIdle;
    int32_t textState = kBadgeIdle;
    int32_t localPlayer = -1; // the element's, for the interference
};

struct AwardBadgeQueued {
    int32_t badge = -1; // -1 empty
    int32_t count = 0;
    uint8_t hideCount = 0;
    int32_t relatedPlayer = AwardBadgeSlot::kNoPlayer;
};

struct AwardBadgesRecord {
    static constexpr uint32_t kSlots = 3;
    static constexpr uint32_t kQueue = 20;
    static constexpr int32_t kPositionLimit = 19;
    uint32_t slotCount = kSlots;
    AwardBadgeSlot slots[kSlots];
    AwardBadgeQueued queue[kQueue];
    OsdTransform positions[kSlots]; // written by the layout's node controls
};

class OsdElementAwardBadges : public OsdElement {
public:
    static constexpr const char* kName = "hud_award_badges";
    static constexpr uint32_t kAwardCue = 139;
    static constexpr uint32_t kCueCategory = 3;
    static constexpr float kHoldSeconds = 3.0f;
    static constexpr float kShortSeconds = 1.5f;
    explicit OsdElementAwardBadges(const OsdElementLinks& links);
    ~OsdElementAwardBadges() override;
    void attach(int32_t localPlayer, Player* player) override; // subscribes "OSDAWARDBADGE"
    void detach() override;
    void resetState() override;
    void update(float dt) override;
    void onAwardBadge(const GameMessageHeader* message);
    AwardBadgesRecord record;

private:
    bool award(int32_t badge, int32_t count, uint8_t hideCount, int32_t relatedPlayer);
    bool fill(AwardBadgeSlot& slot, const AwardBadgeQueued& award);
    void makeNewest(AwardBadgeSlot& slot);
    void runSlot(AwardBadgeSlot& slot, float dt);
    void runText(AwardBadgeSlot& slot, float dt);
    void takeQueued(AwardBadgeSlot& slot);
    OsdElementLinks links;
    MessageSubscription awards;
};

// The badge results ("hud_badge_result"): once the race is finished, the player's title and up to
// three badges of the race, revealed one after another on the HUD's post-race clock.
struct BadgeResultEntry {
    int32_t state = kBadgeIdle;
    int32_t badge = -1; // -1 none
    int32_t count = 0;
    int32_t position = -1; // -1: where the layout put it
    const char* name = nullptr;
    const char* image = nullptr;
};

struct BadgeResultRecord {
    static constexpr uint32_t kEntries = 3;
    int32_t mainState = kBadgeIdle;
    const char* titleName = nullptr;
    BadgeResultEntry entries[kEntries];
    uint8_t positionCaptured[kEntries] = {};
    OsdTransform positions[kEntries]; // "pos2_1", "pos2_2", "pos1_1"
};

// A player's title and badges of the race, best first; -1 for none.
struct OsdBadgeResult {
    int32_t title = -1;
    int32_t badges[BadgeResultRecord::kEntries] = {-1, -1, -1};
    int32_t counts[BadgeResultRecord::kEntries] = {};
};

class OsdElementBadgeResult : public OsdElement {
public:
    static constexpr const char* kName = "hud_badge_result";
    explicit OsdElementBadgeResult(const OsdElementLinks& links);
    ~OsdElementBadgeResult() override;
    void attach(int32_t localPlayer, Player* player) override; // subscribes "RACE_FLOW_FINISHED"
    void detach() override;
    void resetState() override;
    void update(float dt) override;
    void onRaceFinished(const GameMessageHeader* message);
    BadgeResultRecord record;

private:
    bool takeResult(const OsdBadgeResult& result);
    void assignPositions();
    OsdElementLinks links;
    MessageSubscription finished;
};

} // namespace game
