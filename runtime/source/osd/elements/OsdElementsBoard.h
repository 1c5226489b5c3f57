// The race-wide boards of the HUD: the live-position column ("hud_live_position", per local
// player: in the score modes the teams or drivers in order of score, four slots on screen, the
// others moving off) and the race progress bar ("hud_progress_bar", one for all local players:
// every driver's marker along the current lap). Transforms are row-major 4 x 4 floats with the
// translation in the fourth row, as the UI's; the layout's node controls write the slot and bar
// transforms, the element reads them.
#pragma once
#include "osd/elements/OsdElementsRace.h"

namespace game {

struct OsdTransform {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// ---- Live positions

struct LivePositionChange {
    int16_t change = 0; // 0: free
    float timer = 0.0f; // s since the change
};

struct LivePositionRow {
    static constexpr uint32_t kChanges = 3;
    static constexpr uint8_t kNoParticipant = 12;
    static constexpr uint8_t kNoSlot = 255;
    uint8_t active = 0;
    int32_t previousScore = 0;
    int32_t score = 0;
    int32_t team = -1;             // the team the row stands for; -1 a driver's row
    Player* participant = nullptr; // a driver's row: its driver (not owned)
    uint8_t participantIndex = kNoParticipant;
    uint8_t position = 0; // 0-based, by score
    LivePositionChange changes[kChanges];
    float textScale = 1.0f;
    float pulsePhase = 0.0f;
    uint8_t slot = kNoSlot;
    uint8_t previousSlot = kNoSlot;
    float moveLeft = 0.0f; // s
    float startPosition[3] = {}, targetPosition[3] = {};
    float startOpacity = 0.0f, targetOpacity = 0.0f;
    float startScale = 1.0f, targetScale = 1.0f;
    float screenPosition[4] = {0, 0, 0, 1};
    float scale = 1.0f;
    float opacity = 0.0f; // 0..1
};

struct LivePositionRecord {
    static constexpr uint32_t kRows = 12;
    static constexpr uint32_t kSlots = 8;        // 0-3 on screen, 4-7 off it
    static constexpr uint32_t kVisibleSlots = 4;
    uint32_t phase = 0; // 0 idle, 1 starting, 2 running, 3 ending
    LivePositionRow rows[kRows];
    OsdTransform slots[kSlots];
    uint8_t slotKnown[kSlots] = {};
    int32_t ownRow = -1; // the row of the local player or of the player's team
};

// The four on-screen slots for `rowCount` rows with the player at `ownPosition`: the position each
// slot shows, -1 for an empty slot.
void livePositionVisibleSlots(uint32_t rowCount, uint32_t ownPosition, int32_t out[LivePositionRecord::kVisibleSlots]);
// The slot of the row at `position` given the visible slots: its own, else the off-screen slot of
// the gap it lies in (4 before slot 1's position, 5 before slot 2's, 6 before slot 3's, else 7).
uint8_t livePositionSlotOf(uint32_t position, const int32_t visible[LivePositionRecord::kVisibleSlots]);
// "+%d" for a gain, "%d" for a loss, nothing for 0 (false).
bool formatScoreChange(int32_t change, char* out, uint32_t capacity);

class OsdElementLivePosition : public OsdElement {
public:
    static constexpr const char* kName = "hud_live_position";
    explicit OsdElementLivePosition(const OsdElementLinks& links);
    void resetState() override;
    void update(float dt) override;
    LivePositionRecord record;

private:
    bool runPhases();
    void fillRows();
    void trackScoreChanges(float dt);
    void rankRows();
    void placeRows();
    void moveRows(float dt);
    void pulseNearTheLimit(float dt);
    uint32_t activeRows() const;
    OsdElementLinks links;
};

// ---- Progress bar

enum ProgressBarKind : int32_t {
    kProgressNone = -1,
    kProgressBigHead = 0,
    kProgressSmallHead = 1,
    kProgressAiDot = 2,
};

enum ProgressBarStatus : int32_t {
    kStatusFree = -1,
    kStatusPlain = 0,
    kStatusKingOfScreen = 1,
    kStatusKeyHolder = 2,
};

// Up to three statuses; the first is shown and they take turns each second.
struct ProgressBarStatusList {
    static constexpr uint32_t kCount = 3;
    int32_t ids[kCount] = {kStatusFree, kStatusFree, kStatusFree};
    float timer = 0.0f; // s since the last turn
    void add(int32_t id);
    void remove(int32_t id);
    void rotate();
    bool has(int32_t id) const;

private:
    void pack();
};

struct ProgressBarRow {
    uint8_t active = 0;
    int32_t kind = kProgressNone; // ProgressBarKind
    float progress = 0.0f;        // 0..1 along the bar
    uint8_t local = 0;
    uint8_t position = 0;
    const char* arrowName = nullptr;    // null for AI dots
    const char* headName = nullptr;     // a status icon or an AI dot; null: the portrait
    const char* portraitName = nullptr; // not owned
    int32_t gamerPicture = -1;
    ProgressBarStatusList statuses;
};

struct ProgressBarRecord {
    static constexpr uint32_t kRows = 13; // 0-11 the drivers, 12 the Time Trial ghost
    static constexpr uint32_t kGhostRow = 12;
    OsdTransform barStart, barEnd;
    ProgressBarRow rows[kRows];
    uint8_t safetyCar = 0;
    float safetyCarFraction = 0.0f;
    float flashPhase = 0.0f;
    float flashValue = 0.0f;
};

// The marker's transform: start x (1 - p) + end x p element by element, its depth raised by
// 0.01 per place behind the twelfth and 0.15 more for a local player's row.
void progressBarPosition(const ProgressBarRecord& bar, const ProgressBarRow& row, OsdTransform* out);

class OsdElementProgressBar : public OsdElement {
public:
    static constexpr const char* kName = "hud_progress_bar";
    static constexpr float kFlashRate = 10.0f; // radians per second
    explicit OsdElementProgressBar(const OsdElementLinks& links);
    void enter(const OsdRaceSetup& setup) override; // collects the participants, publishes once
    void resetState() override;
    void update(float dt) override;
    uint32_t getParticipantCount() const { return participantCount; }
    ProgressBarRecord record;

private:
    void collectParticipants();
    void fillRow(ProgressBarRow& row, Player& player, float dt);
    void fillGhostRow();
    void followSafetyCar(float dt);
    float lapProgress(const Player& player) const;
    OsdElementLinks links;
    Player* participants[12] = {}; // local players first, then the others, in slot order
    uint32_t participantCount = 0;
};

} // namespace game
