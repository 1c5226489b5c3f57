// Item positions count over every buyable record together (the bought flags are kept by
// position), so a kind's list keeps each record's position beside its text.
#include "ui/CustomisationManager.h"

#include "base/core/memory/QePoolNew.h"
#include "databases/BuyableDatabaseEntry.h"
#include "databases/DatabaseStore.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "game_values/GameValue.h"

#include <cstdio>
#include <cstring>

namespace ui {

namespace {

// Lists the store's buyable records of one kind and turns the selected row back into a record to
// buy or equip. Two parallel arrays carry this: itemTexts holds what a row shows and itemIndices
// the record's position in the store, which is also the key for the loadout's bought flags and
// slots. buildItems must run after the selected kind or the player changes, since buyOrEquip acts
// on the list as last built. Without a player the list can still be built, but nothing can be
// bought or equipped.
const char* const kKindNames[CustomisationManager::kKinds] = {"Kart", "Headwear", "Boost VFX", "Horn",
                                                             "HUD Backdrop", "Banner Set", "Skidmarks"};

// A record's unsigned value; 0 when it has none.
uint32_t unsignedValue(const game::GameValue* value)
{
    // A record without a cost is therefore free, and one without a level passes any balance.
    return value != nullptr ? uint32_t(value->asInt()) : 0;
}

// Positions are signed because -1 stands for no item, both in a loadout slot and past the list's
// end. It gives null here, so callers need only test the record.
const game::BuyableDatabaseEntry* buyableAt(const game::DatabaseStore* store, int32_t position)
{
    if (store == nullptr || position < 0)
        return nullptr;
    return static_cast<const game::BuyableDatabaseEntry*>(
        store->getAt(&game::BuyableDatabaseEntry::typeInfo, uint32_t(position)));
}

// A missing loadout, a negative position or a failed lookup all count as not bought.
bool isBought(const game::LoadoutComponent* loadout, int32_t position)
{
    bool bought = false;
    return loadout != nullptr && position >= 0 && loadout->isBought(uint32_t(position), &bought) == qevo::QE_OK &&
           bought;
}

} // namespace

CustomisationManager::CustomisationManager(qevo::QeIAllocPool& from, const game::DatabaseStore* content)
    : pool(&from), store(content), kinds(from), itemTexts(from), itemIndices(from), kindSelection(&kinds),
      itemSelection(&itemTexts)
{
    for (uint32_t kind = 0; kind < kKinds; ++kind) {
        // The array takes non-const pointers, so the names are copied into this object's own
        // buffers. These are not pool memory and are never freed one by one.
        snprintf(kindNames[kind], kKindNameBytes, "%s", kKindNames[kind]);
        kinds.pushBack(kindNames[kind]);
    }
    kindSelection.setIndex(0);
}

CustomisationManager::~CustomisationManager()
{
    clearItems();
}

const char* CustomisationManager::kindName(uint32_t kind)
{
    return kind < kKinds ? kKindNames[kind] : nullptr;
}

void CustomisationManager::clearItems()
{
    // The array holds untyped pointers and does not free what they point at, so each text is cast
    // back to the type it was allocated as before the array is emptied.
    for (uint32_t i = 0; i < itemTexts.size(); ++i)
        qevo::qeDeleteFromPool(pool, static_cast<ItemText*>(itemTexts[i]));
    itemTexts.clear();
    itemIndices.clear();
}

const char* CustomisationManager::getItemText(uint32_t item) const
{
    if (item >= itemTexts.size() || itemTexts[item] == nullptr)
        return nullptr;
    return static_cast<const ItemText*>(itemTexts[item])->text;
}

int32_t CustomisationManager::getItemIndex(uint32_t item) const
{
    return item < itemIndices.size() ? itemIndices[item] : -1;
}

void CustomisationManager::buildItems(bool markBought)
{
    clearItems();
    const uint32_t count = store != nullptr ? store->count(&game::BuyableDatabaseEntry::typeInfo) : 0;
    const game::LoadoutComponent* loadout = player != nullptr ? player->getLoadout() : nullptr;
    for (uint32_t position = 0; position < count; ++position) {
        const game::BuyableDatabaseEntry* record = buyableAt(store, int32_t(position));
        // The selection's index is compared directly with the record's kind, so the order of
        // kKindNames must match the kind numbers.
        if (record == nullptr || record->getBuyableKind() != kindSelection.getIndex())
            continue;
        const char* description = record->description != nullptr ? record->description->asText() : nullptr;
        // With markBought, an item not yet bought gets no mark. For example, a bought "Flag" with
        // cost 50, level 2 and description "Red" reads "Flag 50 2 Red *BOUGHT* ".
        const char* mark = !markBought ? " *UNLOCKED* " : isBought(loadout, int32_t(position)) ? " *BOUGHT* " : "";
        ItemText* text = qevo::qeNewFromPool<ItemText>(pool);
        if (text != nullptr)
            snprintf(text->text, kTextBytes, "%s %u %u %s%s", record->getName(), unsignedValue(record->cost),
                     unsignedValue(record->level), description != nullptr ? description : "", mark);
        // A text that cannot be made still holds its row: the positions stay in step.
        if (itemIndices.pushBack(int32_t(position)) != qevo::QE_OK) {
            // The text is not in the array yet, so clearItems would not find it and it has to be
            // freed here.
            qevo::qeDeleteFromPool(pool, text);
            break;
        }
        if (itemTexts.pushBack(text) != qevo::QE_OK) {
            qevo::qeDeleteFromPool(pool, text);
            // Takes back the position just added so that both arrays stay the same length. The
            // list then ends at the last complete row.
            itemIndices.popBack();
            break;
        }
    }
    itemSelection.setArray(&itemTexts);
    // The selection stays put while its row still exists, so after a purchase it remains on the
    // item just bought.
    if (itemSelection.getIndex() >= itemTexts.size())
        itemSelection.setIndex(0);
}

void CustomisationManager::buyOrEquip()
{
    if (player == nullptr)
        return;
    const int32_t position = getItemIndex(itemSelection.getIndex());
    const game::BuyableDatabaseEntry* record = buyableAt(store, position);
    game::LoadoutComponent* loadout = player->getLoadout();
    if (record == nullptr || loadout == nullptr)
        return;
    const uint32_t kind = record->getBuyableKind();
    if (isBought(loadout, position)) {
        int32_t equipped = -1;
        loadout->getSlot(kind, &equipped);
        // Choosing the equipped item again empties the slot: with position 12 equipped, choosing
        // 12 stores -1, while choosing 5 replaces it.
        loadout->setSlot(kind, equipped == position ? -1 : position);
    } else {
        const uint32_t level = unsignedValue(record->level);
        const uint32_t cost = unsignedValue(record->cost);
        // The level is measured against the balance too, but only the cost is paid: a balance of
        // 100 with level 20 and cost 60 leaves 40. setBought comes last, so nothing is recorded
        // unless both tests pass, and nothing is paid unless the recording succeeds. The cost test
        // also keeps the subtraction from going below zero.
        if (level <= player->shopBalance && cost <= player->shopBalance &&
            loadout->setBought(uint32_t(position)) == qevo::QE_OK) {
            player->shopBalance -= cost;
            loadout->setSlot(kind, position);
            // The bought flag has changed, so the list is rebuilt to show the new mark.
            buildItems(true);
        }
    }
    updateLoadoutTexts();
}

void CustomisationManager::updateLoadoutTexts()
{
    const game::LoadoutComponent* loadout = player != nullptr ? player->getLoadout() : nullptr;
    // Without a loadout the texts keep whatever they last showed.
    if (loadout == nullptr)
        return;
    for (uint32_t kind = 0; kind < kKinds; ++kind) {
        // Reset for each kind, so an empty slot or a failed read ends as "default" and not as the
        // previous kind's item.
        int32_t equipped = -1;
        loadout->getSlot(kind, &equipped);
        const game::BuyableDatabaseEntry* record = buyableAt(store, equipped);
        if (record != nullptr)
            snprintf(loadoutTexts[kind], kTextBytes, "%s  ", record->getName());
        else
            snprintf(loadoutTexts[kind], kTextBytes, "default");
    }
}

} // namespace ui
