// The unlocked banner and slogan lists of a player's unlockables and the names they are
// published under. A name is only ever re-pointed while it still shows this component's
// selection, so a player that moved away never clears the lists of the player now on its pad.
#include "game_event_structure/ProfileComponents.h"

#include <cstdio>

namespace game {

// What a pad's names show once the player they showed has moved on.
static qevo::QeSelection noLists;

bool ContentIndexList::append(int32_t value)
{
    if (size == kCapacity)
        return false;
    items[size++] = value;
    return true;
}

int32_t ContentIndexList::positionOf(int32_t value) const
{
    // With duplicates the first position wins.
    for (uint32_t i = 0; i < size; ++i)
        if (items[i] == value)
            return int32_t(i);
    return -1;
}

UnlockablesProfileComponent::~UnlockablesProfileComponent()
{
    // The registry was given the addresses of this component's selections, so they are withdrawn
    // before the members go. The flag stays set after a pad is left, since the exclusive and lead
    // names may still point here.
    if (!published)
        return;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    registry.removeSelection(&slogans.selection);
    registry.removeSelection(&banners.selection);
}

// Makes the selection follow the chosen number after the list has changed. With 4, 7, 9 listed, a
// selected 7 sets index 1; a selected 5 is not listed, so index 0 is set and selected becomes 4.
// An empty list changes neither, so the number can be found again once the list is filled.
void UnlockablesProfileComponent::reselect(UnlockedChoice& choice, int32_t& selected)
{
    if (choice.list.count() == 0)
        return;
    const int32_t position = choice.list.positionOf(selected);
    if (position >= 0) {
        choice.selection.setIndex(uint32_t(position));
        return;
    }
    choice.selection.setIndex(0);
    selected = choice.list.numberAt(0);
}

// The reverse of reselect: the selection's index decides and the number follows. An empty list has
// no number to give, so the old one stays.
void UnlockablesProfileComponent::refreshSelected(const UnlockedChoice& choice, int32_t& selected)
{
    if (choice.list.count() != 0)
        selected = choice.list.numberAt(choice.selection.getIndex());
}

void UnlockablesProfileComponent::rebuildBannerSloganLists(uint32_t packCount, BannerPackReader readPack, void* context)
{
    slogans.list.clear();
    banners.list.clear();
    for (uint32_t j = 0; j < packCount; ++j) {
        BannerPackContent pack;
        // The reader is called only for packs this component holds; a pack it cannot read adds
        // nothing.
        if (!contains(kBannerPacks, j) || !readPack(context, j, &pack))
            continue;
        // A full list drops the rest of the pack's entries; the ones listed stay selectable.
        for (uint32_t k = 0; k < pack.sloganCount; ++k)
            slogans.list.append(pack.slogans[k]);
        for (uint32_t k = 0; k < pack.pictureCount; ++k)
            banners.list.append(pack.pictures[k]);
    }
    reselect(slogans, selectedSlogan);
    reselect(banners, selectedBanner);
}

// The argument is a content number as the list stores it, not a position in the list.
void UnlockablesProfileComponent::selectSlogan(int32_t index)
{
    selectedSlogan = index;
    reselect(slogans, selectedSlogan);
}

void UnlockablesProfileComponent::selectBanner(int32_t index)
{
    selectedBanner = index;
    reselect(banners, selectedBanner);
}

// Has to run after a selection was moved and before the next rebuild, as reselect would otherwise
// return to the old number.
void UnlockablesProfileComponent::refreshSelectedFromLists()
{
    refreshSelected(slogans, selectedSlogan);
    refreshSelected(banners, selectedBanner);
}

static void formatPadName(char (&out)[qevo::QeUIBoundDataRegistry::kMaxName + 1], const char* format, int32_t pad)
{
    snprintf(out, sizeof(out), format, int(pad));
}

void UnlockablesProfileComponent::publish(const char* sloganName, const char* bannerName)
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    registry.addBuffer(sloganName, &slogans.selection);
    registry.addBuffer(bannerName, &banners.selection);
    published = true;
}

void UnlockablesProfileComponent::publishLists(int32_t newPadSlot)
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    char sloganName[qevo::QeUIBoundDataRegistry::kMaxName + 1];
    char bannerName[qevo::QeUIBoundDataRegistry::kMaxName + 1];
    if (padSlot != -1) {
        formatPadName(sloganName, "unlocked_slogans_%d", padSlot);
        formatPadName(bannerName, "unlocked_banners_%d", padSlot);
        // If another player has published on the old pad since, the name shows that player's
        // selection and is left alone.
        if (registry.find(sloganName) == &slogans.selection)
            registry.addBuffer(sloganName, &noLists);
        if (registry.find(bannerName) == &banners.selection)
            registry.addBuffer(bannerName, &noLists);
    }
    // The old names are formed from the old slot, so it is replaced only after they are released.
    padSlot = newPadSlot;
    if (padSlot == -1)
        return;
    formatPadName(sloganName, "unlocked_slogans_%d", padSlot);
    formatPadName(bannerName, "unlocked_banners_%d", padSlot);
    publish(sloganName, bannerName);
}

void UnlockablesProfileComponent::publishExclusive()
{
    publish("exclusive_player_slogan", "exclusive_player_banner");
}

void UnlockablesProfileComponent::publishLead()
{
    publish("lead_player_slogan", "lead_player_banner");
}

} // namespace game
