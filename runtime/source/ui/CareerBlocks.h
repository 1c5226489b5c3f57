// The career hub's game values, published under the names its package binds:
// "career_championships" (a selection over the career's championships), each slot's
// "career_name_N" and "career_medal_N" (N 0 to 7: the selected championship in slot 1, where the
// layout's highlight stands, the one before it in slot 0 and the next ones after it),
// "career_trophy_tally" ("%u / 90") and the selected championship's first event as the card's
// "card_race_mode", "card_lap_count", "card_cc_class", "card_damage_options",
// "card_powerups_type", "card_mod_1_title" and "card_mod_2_title". A slot's medal is "Gold",
// "Silver", "Bronze", "Locked" or "" (open, no medal yet). Every block points into this object,
// so it withdraws them before it goes. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "gameplay/event_structure/EventCard.h"

#include <cstdint>

namespace game {
class CareerChampionshipList;
class CareerProfileComponent;
class ExperienceProfileComponent;
} // namespace game

namespace ui {

class CareerBlocks {
public:
    static constexpr uint32_t kSlots = 8;
    static constexpr uint32_t kChampionships = 32; // the career's records
    static constexpr uint32_t kNameBytes = 32;
    static constexpr uint32_t kMedalBytes = 8;
    static constexpr uint32_t kCardFields = 7;

    CareerBlocks();
    ~CareerBlocks(); // withdraw()
    CareerBlocks(const CareerBlocks&) = delete;
    CareerBlocks& operator=(const CareerBlocks&) = delete;

    // 0 once every block is published; else the first refusal's code. Publishing twice publishes
    // nothing new.
    qevo::QEerrno publish();
    void withdraw();

    // The championships (at most 32) with the lead's locks and medals, on the first; a missing
    // career leaves every championship locked, a missing experience shows no medal and a tally
    // of 0. The card's texts come through `sources`.
    void take(const game::CareerChampionshipList& championships, const game::CareerProfileComponent* career,
              const game::ExperienceProfileComponent* experience, const game::EventCardSources& sources);
    // The slots and the card from the selection as it stands.
    void refresh();

    uint32_t getCount() const { return names.rows; }
    uint32_t getSelected() const { return selection.getIndex(); }
    bool isLocked(uint32_t championship) const { return championship >= names.rows || locked[championship]; }
    const char* getName(uint32_t championship) const { return names.textAt(championship); }
    const char* getMedal(uint32_t championship) const { return championship < names.rows ? medals[championship] : ""; }
    const char* getTally() const { return tally; }
    const char* getSlotText(uint32_t slot, bool medal) const; // "" past the slots
    const char* getCardText(uint32_t field) const;            // in the order the header lists them

private:
    class NameList final : public qevo::QeBoundList {
    public:
        uint32_t count() const override { return rows; }
        const char* textAt(uint32_t index) const override { return index < rows ? texts[index] : ""; }
        char texts[kChampionships][kNameBytes] = {};
        uint32_t rows = 0;
    };
    qevo::QEerrno publishSlotBlocks();
    void fillCard();

    NameList names;
    qevo::QeSelection selection;
    char medals[kChampionships][kMedalBytes] = {};
    bool locked[kChampionships] = {};
    const game::CareerChampionshipList* championships = nullptr;
    game::EventCardSources sources;
    game::EventCard card;
    uint32_t carded = ~0u; // the championship the card shows
    const char* slotNames[kSlots] = {};
    const char* slotMedals[kSlots] = {};
    char tally[16] = "0 / 90";
    const char* tallyShown = tally;
    const char* cardShown[kCardFields] = {};
    bool published = false;
};

} // namespace ui
