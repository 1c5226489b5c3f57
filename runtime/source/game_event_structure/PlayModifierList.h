// A player's play modifiers: three lists of (modifier, key) entries, at most five each. The own
// list takes positive and negative modifiers and makes room for a sixth by removing its oldest;
// the pinned list and the global list (modifiers for every player) refuse a sixth. Keys: 0 for
// the next race, 1 for the event; a removed entry's modifier is taken off the player's handling
// modifiers. The modifiers themselves belong to the play-modifier system above this library,
// which they reach through PlayModifierBase. Update thread.
#pragma once
#include <cstdint>

namespace game {

class KartHandlingModifiers;
class Player;

// What the list needs of a modifier. Category 0 positive, 1 negative, 2 global.
class PlayModifierBase {
public:
    enum Category : uint32_t { kPositive = 0, kNegative = 1, kGlobal = 2, kAny = 3 };

    virtual ~PlayModifierBase() = default;
    virtual void apply(KartHandlingModifiers& modifiers) = 0;
    virtual void remove(KartHandlingModifiers& modifiers) = 0;
    virtual void updateForPlayer(Player& player, float dt) { (void)player, (void)dt; }

    uint32_t category = kPositive;
};

class PlayModifierList {
public:
    static constexpr uint32_t kCapacity = 5;
    enum Key : uint32_t { kNextRace = 0, kEvent = 1, kRemoved = 3 };
    enum Which : uint32_t { kOwn = 0, kPinned = 1, kGlobalList = 2, kListCount = 3 };

    struct Entry {
        PlayModifierBase* modifier; // not owned; the play-modifier system's
        uint32_t key;
    };

    // A global modifier into the global list (false when full); any other into the own list,
    // whose oldest entry is removed (its modifier taken off `owner`'s handling modifiers) to make
    // room for a sixth.
    bool add(PlayModifierBase& modifier, uint32_t key, KartHandlingModifiers& owner);
    bool addPinned(PlayModifierBase& modifier, uint32_t key); // false when full
    // Takes the first entry of the modifier out of every list; false when none held it.
    bool remove(PlayModifierBase& modifier, KartHandlingModifiers& owner);
    // Removes every entry of that key from the three lists.
    void removeByKey(uint32_t key, KartHandlingModifiers& owner);
    void applyAll(KartHandlingModifiers& owner);
    void update(Player& player, float dt);
    void clear() { counts[0] = counts[1] = counts[2] = 0; }

    uint32_t count(Which which) const { return counts[which]; }
    const Entry& at(Which which, uint32_t index) const { return entries[which][index]; }
    bool holds(const PlayModifierBase& modifier) const;

    bool choosesNext = false; // this player chooses the next modifiers (read by the front end)

private:
    void removeAt(uint32_t which, uint32_t index, KartHandlingModifiers& owner);

    Entry entries[kListCount][kCapacity] = {};
    uint32_t counts[kListCount] = {};
};

} // namespace game
