// The holding pen's event feed: players waiting in the lobby while a race runs follow it through
// the race's noteworthy events. On a racing machine the event log turns game messages into
// events and hands them to the waiting peers; on a waiting machine it keeps the six newest
// received events for the lobby's list. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "gameplay/base/GameMessageBus.h"
#include "osd/holding_pen/HoldingPenRecords.h"

#include <cstdint>

namespace qevo {
struct QeConsoleArgList;
}

namespace game {

// The character flag of a player record: 0 with an override loaded, else 1 for the selections
// 24 to 26.
int32_t holdingPenCharacterFlag(const Player& player);

// A holding-pen debug switch: "enable" or "1" sets `flag`, "disable" or "0" clears it, each
// saying so for `system`; any other word changes nothing and answers 88.
qevo::QEerrno holdingPenDebugSwitch(const qevo::QeConsoleArgList& args, uint8_t* flag, const char* system);

// The three game values the feed reads; an unbound value counts as 0.
struct HoldingPenTuning {
    float trophyDropThreshold = 0.0f;     // "catch_the_trophy.holding_pen_drop_threshold"
    float lostMultiplierThreshold = 0.0f; // "gates.holding_pen_lost_multiplier_threshold"
    float minTimeDisplayed = 0.0f;        // "network.holding_pen.min_time_message_displayed", s
};

class HoldingPenEventLog {
public:
    static constexpr uint32_t kMaxEvents = 6;
    static constexpr uint32_t kSources = 17;
    static constexpr float kHitInterval = 2.0f; // one hit event per hit kart in this time

    // Subscribes the sources on the bus (when one exists) and registers "hpel_debug_render".
    explicit HoldingPenEventLog(HoldingPenGame& game);
    ~HoldingPenEventLog();
    HoldingPenEventLog(const HoldingPenEventLog&) = delete;
    HoldingPenEventLog& operator=(const HoldingPenEventLog&) = delete;

    // Every stored event gone and the hit times reset.
    void clear();
    // A received event: dropped while six are held and the oldest has been shown for less than
    // the minimum time; else inserted newest first (after equal times) and the oldest beyond six
    // removed.
    void add(const HoldingPenEvent& event);
    // The common path of the finish events: builds and sends when the filters pass.
    void reportEvent(int32_t type, const Player* actor, const Player* other, int32_t kind, const char* name);

    float now() const { return game.gameTime(); }
    uint32_t getEventCount() const { return count; }
    // No bounds test: callers test the index against getEventCount().
    const HoldingPenEvent& getEvent(uint32_t index) const { return events[index]; }

    HoldingPenTuning tuning;
    uint8_t debugRender = 0;

    // Delivery of one source message (index in the source table); the bus calls it.
    void onSourceMessage(uint32_t source, const GameMessageHeader* record);

private:
    static void deliverSource(void* target, const GameMessageHeader* record);
    static qevo::QEerrno onDebugRenderCommand(const qevo::QeConsoleArgList& args, void* self);
    // The filters every source passes: a kart in the race with a human player still racing.
    const Player* eventActor(const Kart* kart, bool finishEvent) const;
    void build(int32_t type, const Player& actor, const Player* other, int32_t kind, const char* name = nullptr);
    bool hitAllowed(const Kart& victim);
    void insert(const HoldingPenEvent& event);

    struct Source {
        MessageSubscription subscription;
        HoldingPenEventLog* log;
        uint32_t index;
    };
    HoldingPenGame& game;
    Source sources[kSources];
    HoldingPenEvent events[kMaxEvents + 1]; // room for the one added before the oldest goes
    uint32_t count = 0;
    float lastHitTime[12];
};

} // namespace game
