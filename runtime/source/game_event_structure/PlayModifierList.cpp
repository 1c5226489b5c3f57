// The player's play-modifier lists: kept in order of arrival, removal shifts the rest down.
#include "game_event_structure/PlayModifierList.h"

#include "game_event_structure/KartHandlingModifiers.h"

namespace game {

// Keeps three fixed arrays of entries packed from index 0, with a count per list telling how much
// is in use. add and addPinned append at the count, while remove, removeByKey and an add to a full
// own list take entries out through this function, which closes the gap and then lets the modifier
// undo itself on the owner. Adding applies nothing; applyAll does that, walking the own, pinned
// and global lists in turn.
void PlayModifierList::removeAt(uint32_t which, uint32_t index, KartHandlingModifiers& owner)
{
    // The pointer is taken first because the shift overwrites this slot: removing index 1 of 4
    // moves entries 2 and 3 down to 1 and 2.
    PlayModifierBase* modifier = entries[which][index].modifier;
    for (uint32_t i = index + 1; i < counts[which]; ++i)
        entries[which][i - 1] = entries[which][i];
    --counts[which];
    modifier->remove(owner);
}

bool PlayModifierList::add(PlayModifierBase& modifier, uint32_t key, KartHandlingModifiers& owner)
{
    if (modifier.category == PlayModifierBase::kGlobal) {
        if (counts[kGlobalList] >= kCapacity)
            return false;
        entries[kGlobalList][counts[kGlobalList]++] = {&modifier, key};
        return true;
    }
    if (counts[kOwn] >= kCapacity)
        removeAt(kOwn, 0, owner);
    entries[kOwn][counts[kOwn]++] = {&modifier, key};
    return true;
}

bool PlayModifierList::addPinned(PlayModifierBase& modifier, uint32_t key)
{
    if (counts[kPinned] >= kCapacity)
        return false;
    entries[kPinned][counts[kPinned]++] = {&modifier, key};
    return true;
}

bool PlayModifierList::remove(PlayModifierBase& modifier, KartHandlingModifiers& owner)
{
    bool found = false;
    for (uint32_t which = 0; which < kListCount; ++which)
        for (uint32_t i = 0; i < counts[which]; ++i)
            if (entries[which][i].modifier == &modifier) {
                removeAt(which, i, owner);
                found = true;
                // Ends the search of this list only, so a second entry of the modifier in the same
                // list stays.
                break;
            }
    return found;
}

void PlayModifierList::removeByKey(uint32_t key, KartHandlingModifiers& owner)
{
    // Each list is walked from its end because removeAt shifts later entries down; a forward walk
    // would skip the entry moved into the freed index.
    for (uint32_t which = 0; which < kListCount; ++which)
        for (uint32_t i = counts[which]; i-- > 0;)
            if (entries[which][i].key == key)
                removeAt(which, i, owner);
}

void PlayModifierList::applyAll(KartHandlingModifiers& owner)
{
    for (uint32_t which = 0; which < kListCount; ++which)
        for (uint32_t i = 0; i < counts[which]; ++i)
            entries[which][i].modifier->apply(owner);
}

void PlayModifierList::update(Player& player, float dt)
{
    for (uint32_t which = 0; which < kListCount; ++which)
        for (uint32_t i = 0; i < counts[which]; ++i)
            entries[which][i].modifier->updateForPlayer(player, dt);
}

bool PlayModifierList::holds(const PlayModifierBase& modifier) const
{
    for (uint32_t which = 0; which < kListCount; ++which)
        for (uint32_t i = 0; i < counts[which]; ++i)
            if (entries[which][i].modifier == &modifier)
                return true;
    return false;
}

} // namespace game
