// The post-race unlock stamps: what each local player unlocked in the race (championships,
// accessory packs, banner packs; in a real event "nothing" for a player without any), stamped
// one a step at a pace the screen sets, eight to a page. The signals and slot indices name the
// player by local index + 1 and the slots of the page being shown.
#pragma once
#include <cstdint>

namespace game {

class Player;
class UnlockSystem;
struct UnlockLogEntry;

class UnlockStamps {
public:
    static constexpr uint32_t kLocalPlayers = 4;
    static constexpr uint32_t kPerPage = 8;
    static constexpr uint32_t kMaxStamps = 64;
    static constexpr int32_t kNothingUnlocked = -1;
    enum State : uint32_t { kIdle = 0, kActivated = 1, kStamping = 2, kDone = 3 };
    // A signal for the screen: "hide_player_%d", "show_unlock_%d_%d", "finished".
    typedef void (*Emit)(void* context, const char* signal);

    // Idle or done: starts over at the stamping pace.
    void activate();
    // While stamping the rest come at the rapid pace; false otherwise (the screen moves on).
    bool proceed();
    void stop() { state = kDone; }

    // `local[i]` the local player of index i (null when absent); `realEvent` false for the
    // placeholder structure of no event. Collects on the first update after activation, then
    // stamps one step each time the interval has passed.
    void update(float timeStep, const UnlockSystem& unlocks, const Player* const local[kLocalPlayers], bool realEvent,
                Emit emit, void* context);

    uint32_t countOf(uint32_t localIndex) const { return localIndex < kLocalPlayers ? counts[localIndex] : 0; }
    // The log entry index of slot 0-7 on the player's page shown; kNothingUnlocked for the
    // "nothing" stamp; false past the player's stamps.
    bool entryAtSlot(uint32_t localIndex, uint32_t slot, int32_t* entry) const;
    // The stamp's title (a localisation key) and badge picture name; "" for a kind not stamped.
    static const char* titleOf(const UnlockSystem& unlocks, int32_t entry);
    static const char* badgeOf(const UnlockSystem& unlocks, int32_t entry);

    float stampingTime = 1.0f;
    float rapidStampTime = 0.25f;
    uint32_t getState() const { return state; }
    uint32_t getStampIndex() const { return stampIndex; }

private:
    void collect(const UnlockSystem& unlocks, const Player* const local[kLocalPlayers], bool realEvent);
    void stampStep(const Player* const local[kLocalPlayers], Emit emit, void* context);
    uint32_t pageOffsetOf(uint32_t localIndex) const;

    uint32_t state = kIdle;
    uint32_t counts[kLocalPlayers] = {};
    int32_t lists[kLocalPlayers][kMaxStamps] = {};
    uint32_t stampIndex = 0;
    float elapsed = 0.0f;
    float interval = 1.0f;
};

} // namespace game
