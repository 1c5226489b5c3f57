// The smallest piece of the unlock machinery: one monitor watches one to four game messages and
// keeps, per player of the unlock system's list, short-lived entries for the events that
// qualified. A rule is satisfied for a player while each of its monitors counts an entry for it.
// Invariant: never more than kCapacity entries; an entry's player is a list index (0-11) or
// kAnyPlayer, its value 0-30 or kAnyValue. Update thread only (inside the bus's dispatch or the
// unlock system's update).
#pragma once
#include "gameplay/base/GameMessageBus.h"

#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

class Kart;
class Player;
class UnlockSystem;
class UnlockRaceView;

struct UnlockMonitorEntry {
    uint32_t key;       // bits 0-3 the player, bits 4-8 the value
    uint16_t remaining; // ms before it expires; kExpired: dropped at the next ageing
    uint16_t age;       // ms since made or last replaced

    uint32_t player() const { return key & 0xFu; }
    int32_t value() const { return int32_t(key >> 4 & 0x1Fu); }
};

// The message names a kind listens to, subscription 0 first.
struct UnlockMonitorMessages {
    const char* names[4];
    uint32_t count;
};

class UnlockMonitor {
public:
    static constexpr uint32_t kAnyPlayer = 12;
    static constexpr int32_t kAnyValue = 31;
    static constexpr uint32_t kCapacity = 96;
    static constexpr uint32_t kNeverExpires = 65535; // as a window: nothing ages
    static constexpr uint16_t kExpired = 65535;
    static constexpr uint16_t kPriority = 19;
    static constexpr uint32_t kPlayers = 12;
    static constexpr int32_t kNoEntry = -2; // entryValueAt past the counted entries

    // Comparison of a parameter: the text ">n", "<n" or "n".
    enum Direction : int32_t { eLessThan = -1, eEqualTo = 0, eGreaterThan = 1 };

    UnlockMonitor(UnlockSystem& owner, qevo::QeIAllocPool& pool, const UnlockMonitorMessages& messages);
    virtual ~UnlockMonitor(); // unsubscribes; the entries go back to the pool

    // --- Entries.
    // Records (on) or withdraws (off) an event of `player` (list index or kAnyPlayer).
    void mark(uint32_t player, bool on, int32_t value);
    uint32_t countEntries(uint32_t player) const;
    bool hasCountedEntry(uint32_t player) const; // countEntries(player) != 0, stopping at the first
    int32_t entryValueAt(uint32_t player, uint32_t n) const; // kNoEntry past the last
    bool hasEntry(uint32_t player, int32_t value) const;
    bool isClearPending(uint32_t player) const { return player < kPlayers && (pendingClear >> player & 1u) != 0; }
    uint32_t entryCount() const { return entries.size(); }
    bool hasMemory() const { return entries.getCapacity() == kCapacity; }
    const UnlockMonitorEntry* entryAt(uint32_t i) const { return entries.at(i); }

    // --- Operations the rules and the unlock system call.
    // Drops the player's own entries (with `values`: only those values); kinds with state reset it
    // when forced. In deferred-clear mode an unforced clear without values only marks it pending.
    virtual void clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t count);
    void activate();   // subscribes once
    void deactivate(); // unsubscribes when subscribed
    bool isActive() const { return subscribed; }
    virtual void clearAll() { entries.clear(); }
    virtual void raceArmedHook() {}
    virtual void raceFinishedHook() {}
    virtual void raceRestartHook() {}
    virtual void raceQuitHook() {}
    // dt in seconds since this monitor's last update.
    virtual void update(float dt) { ageEntries(dt); }
    // The three parameter texts (null reads as empty), then onConfigured.
    void configure(const char* const texts[3]);
    virtual void resetState() {}

    // Lifetime of a new entry in ms (kNeverExpires: no ageing) and the age an entry needs to count.
    uint32_t window = 0;
    uint32_t minimumHold = 0;

    int32_t parameter[3] = {};
    int32_t direction[3] = {};

    // x against parameter i by its direction.
    bool compareInt(uint32_t i, int32_t x) const;
    bool compareFloat(uint32_t i, float x) const;
    // One parameter text as configure reads it.
    static void parseParameter(const char* text, int32_t* value, int32_t* direction);

protected:
    virtual void onConfigured() {}
    virtual void onMessage(uint32_t index, const GameMessageHeader* record) = 0;
    void ageEntries(float dt);

    // The list index of a player, of a kart's driver; 12 when not followed.
    uint32_t listIndexOf(const Player* player) const;
    uint32_t listIndexOfKart(const Kart* kart) const;
    Player* driverOf(const Kart* kart) const;
    static int32_t idOf(const Player* player); // 0-11, kAnyValue for none
    int32_t idOfKart(const Kart* kart) const { return idOf(driverOf(kart)); }
    const UnlockRaceView& view() const;

    UnlockSystem& owner;
    bool deferredClear = false;
    uint32_t pendingClear = 0; // bit per list index

private:
    template <uint32_t Index>
    static void deliver(void* target, const GameMessageHeader* record);
    void appendOrReplace(uint32_t key);

    qevo::QeArray<UnlockMonitorEntry> entries; // owner's pool, at most kCapacity
    MessageSubscription subscriptions[4];
    uint32_t subscriptionCount = 0;
    bool subscribed = false;
};

} // namespace game
