// The monitor's entry memory, its ageing, the parameter texts and the message subscriptions.
#include "gameplay/players/unlocks/UnlockMonitor.h"

#include "game_event_structure/Player.h"
#include "gameplay/players/unlocks/UnlockRaceView.h"
#include "gameplay/players/unlocks/UnlockSystem.h"

#include <cctype>
#include <cstdlib>

namespace game {

namespace {

// Each part is masked to its field: player 3 with value 5 gives 3 | 5 << 4 = 83. A value of -1
// becomes 31, which is kAnyValue, and values from 32 up wrap round, so 33 is stored as 1.
uint32_t makeKey(uint32_t player, int32_t value)
{
    return (player & 0xFu) | (uint32_t(value) & 0x1Fu) << 4;
}

bool playerMatches(const UnlockMonitorEntry& e, uint32_t player)
{
    return e.player() == player || e.player() == UnlockMonitor::kAnyPlayer;
}

// The wanted value is masked as in makeKey, so both sides compare in five bits. The wildcard
// counts on either side.
bool valueMatches(const UnlockMonitorEntry& e, int32_t value)
{
    const int32_t wanted = int32_t(uint32_t(value) & 0x1Fu);
    return e.value() == wanted || e.value() == UnlockMonitor::kAnyValue || wanted == UnlockMonitor::kAnyValue;
}

} // namespace

UnlockMonitor::UnlockMonitor(UnlockSystem& system, qevo::QeIAllocPool& pool, const UnlockMonitorMessages& messages)
    : owner(system), entries(pool)
{
    // A full memory replaces entries, so the array never needs more than this.
    entries.setCapacity(kCapacity, kCapacity);
    subscriptionCount = messages.count < 4 ? messages.count : 4;
    for (uint32_t i = 0; i < subscriptionCount; ++i) {
        subscriptions[i].name = messages.names[i];
        subscriptions[i].priority = kPriority;
        subscriptions[i].target = this;
    }
    // The message index is built into each handler as its template argument, since a handler
    // receives only the target and the record. All four are set, but activate subscribes just the
    // first subscriptionCount.
    subscriptions[0].handler = &deliver<0>;
    subscriptions[1].handler = &deliver<1>;
    subscriptions[2].handler = &deliver<2>;
    subscriptions[3].handler = &deliver<3>;
}

UnlockMonitor::~UnlockMonitor()
{
    // The bus was given pointers to the subscriptions inside this object, so they have to be
    // cancelled before the members are destroyed.
    deactivate();
}

template <uint32_t Index>
void UnlockMonitor::deliver(void* target, const GameMessageHeader* record)
{
    static_cast<UnlockMonitor*>(target)->onMessage(Index, record);
}

void UnlockMonitor::activate()
{
    if (subscribed)
        return;
    subscribed = true;
    GameMessageBus* bus = GameMessageBus::get();
    if (bus == nullptr)
        return;
    for (uint32_t i = 0; i < subscriptionCount; ++i)
        bus->subscribe(subscriptions[i].name, &subscriptions[i]);
}

void UnlockMonitor::deactivate()
{
    if (!subscribed)
        return;
    subscribed = false;
    for (uint32_t i = 0; i < subscriptionCount; ++i)
        subscriptions[i].cancel();
}

void UnlockMonitor::appendOrReplace(uint32_t key)
{
    const UnlockMonitorEntry fresh = {key, uint16_t(window), 0};
    if (entries.size() < kCapacity && entries.pushBack(fresh) == qevo::QE_OK)
        return;
    if (entries.isEmpty())
        return;
    // Full: the entry closest to expiry gives way (the first of equals).
    uint32_t victim = 0;
    for (uint32_t i = 1; i < entries.size(); ++i)
        if (entries[i].remaining < entries[victim].remaining)
            victim = i;
    entries[victim] = fresh;
}

// A repeated event refreshes its entry instead of adding a second for the same player and value.
// Withdrawing one may also carry out a clear that clearPlayer put off.
void UnlockMonitor::mark(uint32_t player, bool on, int32_t value)
{
    const uint32_t key = makeKey(player, value);
    if (on) {
        // While a clear is waiting, this player's new events are refused; fresh entries could
        // otherwise keep hasCountedEntry true and hold the clear off indefinitely.
        if (player != kAnyPlayer && isClearPending(player))
            return;
        for (UnlockMonitorEntry& e : entries)
            if (e.key == key) {
                e.remaining = uint16_t(window); // a held condition keeps its age and goes on counting
                return;
            }
        appendOrReplace(key);
        return;
    }
    for (uint32_t i = 0; i < entries.size(); ++i)
        if (entries[i].key == key) {
            entries.eraseAt(i);
            break;
        }
    if (player == kAnyPlayer || !isClearPending(player) || hasCountedEntry(player))
        return;
    // The waiting clear is due once no entry counts for the player. It is forced, because an
    // unforced one would only set the pending bit again.
    pendingClear &= ~(1u << player);
    clearPlayer(player, true, nullptr, 0);
}

uint32_t UnlockMonitor::countEntries(uint32_t player) const
{
    uint32_t n = 0;
    // An expired entry holds 65535 and so fails remaining <= window, except under kNeverExpires,
    // where the same number is the ordinary lifetime.
    for (const UnlockMonitorEntry& e : entries)
        if (playerMatches(e, player) && e.remaining <= window && e.age >= minimumHold)
            ++n;
    return n;
}

bool UnlockMonitor::hasCountedEntry(uint32_t player) const
{
    for (const UnlockMonitorEntry& e : entries)
        if (playerMatches(e, player) && e.remaining <= window && e.age >= minimumHold)
            return true;
    return false;
}

int32_t UnlockMonitor::entryValueAt(uint32_t player, uint32_t n) const
{
    // n is decremented last in the condition, so only counted entries use it up: n = 1 passes over
    // the first and returns the second one's value.
    for (const UnlockMonitorEntry& e : entries)
        if (playerMatches(e, player) && e.remaining <= window && e.age >= minimumHold && n-- == 0)
            return e.value();
    return kNoEntry;
}

bool UnlockMonitor::hasEntry(uint32_t player, int32_t value) const
{
    for (const UnlockMonitorEntry& e : entries)
        if (playerMatches(e, player) && valueMatches(e, value))
            return e.remaining <= window && e.age >= minimumHold;
    return false;
}

void UnlockMonitor::clearPlayer(uint32_t player, bool force, const int32_t* values, uint32_t count)
{
    if (deferredClear && !force && values == nullptr) {
        if (player < kPlayers)
            pendingClear |= 1u << player;
        return;
    }
    for (uint32_t i = 0; i < entries.size();) {
        const UnlockMonitorEntry& e = entries[i];
        bool listed = values == nullptr;
        for (uint32_t k = 0; k < count && !listed; ++k)
            listed = e.value() == int32_t(uint32_t(values[k]) & 0x1Fu);
        // An exact comparison, unlike playerMatches: entries made for kAnyPlayer survive the
        // clearing of a single player.
        if (e.player() == player && listed)
            entries.eraseAt(i);
        else
            ++i;
    }
    if (player < kPlayers)
        pendingClear &= ~(1u << player);
}

void UnlockMonitor::ageEntries(float dt)
{
    // This has to come first: under this window new entries start at 65535, the same number as
    // kExpired, and the loop would erase them.
    if (window == kNeverExpires)
        return;
    const uint32_t d = dt > 0.0f ? uint32_t(dt * 1000.0f) : 0;
    for (uint32_t i = 0; i < entries.size();) {
        UnlockMonitorEntry& e = entries[i];
        if (e.remaining == kExpired) {
            entries.eraseAt(i);
            continue;
        }
        // Expiry takes two calls, one to mark and one to erase. With 20 ms left and steps of 16,
        // the first call leaves 4, the second marks the entry expired and the third erases it.
        // Exactly 0 left still counts as alive.
        if (e.remaining < d)
            e.remaining = kExpired;
        else
            e.remaining = uint16_t(e.remaining - d);
        // Ages saturate: a long-held entry must not wrap back below its minimum hold.
        const uint32_t aged = uint32_t(e.age) + d;
        e.age = e.remaining == kExpired || aged > 65535u ? 65535u : uint16_t(aged);
        ++i;
    }
}

void UnlockMonitor::parseParameter(const char* text, int32_t* value, int32_t* dir)
{
    *dir = eEqualTo;
    if (text == nullptr)
        text = "";
    const char* digits = text;
    // The sign needs something after it: ">5" gives eGreaterThan and 5, "<-12" gives eLessThan and
    // -12, while a lone ">" reads as equal to 0.
    if ((text[0] == '>' || text[0] == '<') && text[1] != '\0') {
        *dir = text[0] == '>' ? eGreaterThan : eLessThan;
        digits = text + 1;
    }
    // An optional sign and the leading digits; anything else reads as 0. Saturates rather
    // than overflowing on absurd texts.
    bool negative = false;
    if (*digits == '+' || *digits == '-')
        negative = *digits++ == '-';
    int64_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*digits)) != 0) {
        n = n * 10 + (*digits++ - '0');
        if (n > int64_t(INT32_MAX))
            n = int64_t(INT32_MAX);
    }
    *value = int32_t(negative ? -n : n);
}

void UnlockMonitor::configure(const char* const texts[3])
{
    for (uint32_t i = 0; i < 3; ++i)
        parseParameter(texts != nullptr ? texts[i] : nullptr, &parameter[i], &direction[i]);
    // Called after all three texts are parsed, so an override can work from the complete
    // parameters and directions.
    onConfigured();
}

bool UnlockMonitor::compareInt(uint32_t i, int32_t x) const
{
    if (direction[i] == eGreaterThan)
        return x > parameter[i];
    if (direction[i] == eLessThan)
        return x < parameter[i];
    return x == parameter[i];
}

bool UnlockMonitor::compareFloat(uint32_t i, float x) const
{
    const float p = float(parameter[i]);
    if (direction[i] == eGreaterThan)
        return x > p;
    if (direction[i] == eLessThan)
        return x < p;
    return x == p;
}

uint32_t UnlockMonitor::listIndexOf(const Player* player) const
{
    return owner.findPlayer(player);
}

Player* UnlockMonitor::driverOf(const Kart* kart) const
{
    return kart != nullptr ? view().driverOf(kart) : nullptr;
}

uint32_t UnlockMonitor::listIndexOfKart(const Kart* kart) const
{
    return owner.findPlayer(driverOf(kart));
}

int32_t UnlockMonitor::idOf(const Player* player)
{
    // This is the player's slot number, not the list index that listIndexOf returns, so the two
    // must not be mixed. No player, or a slot of 12 or more, gives 31, which as an entry value
    // matches any.
    return player != nullptr && player->slotIndex < kPlayers ? int32_t(player->slotIndex) : kAnyValue;
}

const UnlockRaceView& UnlockMonitor::view() const
{
    return owner.getRaceView();
}

} // namespace game
