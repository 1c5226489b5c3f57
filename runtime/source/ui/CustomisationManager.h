// The shop of buyable cosmetic items for the front end's exclusive player: the seven item kinds
// and the items of the chosen kind as selections, one display text per item, buying with the
// player's balance or equipping into the player's loadout, and one text per kind naming the
// equipped item. The UI manager makes one at every change of the game values and publishes its
// selections, texts and slots.
#pragma once
#include "base/core/containers/QeArray.h"
#include "ui/OptionSelection.h"

#include <cstdint>

namespace game {
class DatabaseStore;
class Player;
} // namespace game

namespace ui {

class CustomisationManager {
public:
    static constexpr uint32_t kKinds = 7;
    static constexpr uint32_t kTextBytes = 256; // an item or loadout text, cut to 255 characters
    static constexpr uint32_t kKindNameBytes = 32;
    // The published names of the selections and of the seven loadout texts ("%s[%u]" by kind).
    static constexpr const char* kKindSelectionName = "customisation_type_collection";
    static constexpr const char* kItemSelectionName = "customisation_item_collection";
    static constexpr const char* kLoadoutTextName = "loadout_lookup";

    // The texts come from `pool`; `store` (not owned, may be null) holds the buyable records.
    CustomisationManager(qevo::QeIAllocPool& pool, const game::DatabaseStore* store);
    ~CustomisationManager();
    CustomisationManager(const CustomisationManager&) = delete;
    CustomisationManager& operator=(const CustomisationManager&) = delete;

    // The player acted for (not owned; null none).
    void setPlayer(game::Player* acting) { player = acting; }
    game::Player* getPlayer() const { return player; }

    // Lists the items of the selected kind: "name cost level description" and, when
    // `markBought`, " *BOUGHT* " for an item the player has bought, else " *UNLOCKED* ".
    void buildItems(bool markBought);
    // The selected item: equipped or unequipped when bought; else bought and equipped when its
    // level and cost are both within the player's balance (the cost paid). The loadout texts are
    // refreshed either way.
    void buyOrEquip();
    // Each kind's text: the equipped item's name and two spaces, or "default".
    void updateLoadoutTexts();

    ArraySelection& getKindSelection() { return kindSelection; }
    ArraySelection& getItemSelection() { return itemSelection; }
    uint32_t getItemCount() const { return itemIndices.size(); }
    const char* getItemText(uint32_t item) const;  // null past the items or for a text not made
    int32_t getItemIndex(uint32_t item) const;     // the item's position among all buyables; -1 past
    const char* getLoadoutText(uint32_t kind) const { return kind < kKinds ? loadoutTexts[kind] : nullptr; }
    static const char* kindName(uint32_t kind); // null above 6

private:
    struct ItemText {
        char text[kTextBytes];
    };
    void clearItems();

    qevo::QeIAllocPool* pool;
    const game::DatabaseStore* store;
    game::Player* player = nullptr;
    char kindNames[kKinds][kKindNameBytes] = {};
    qevo::QeArray<void*> kinds;      // the kind names, in kind order
    qevo::QeArray<void*> itemTexts;  // ItemText from pool, owned; null where one could not be made
    qevo::QeArray<int32_t> itemIndices;
    ArraySelection kindSelection;
    ArraySelection itemSelection;
    char loadoutTexts[kKinds][kTextBytes] = {};
};

} // namespace ui
