// The career hub's texts: fixed buffers the published blocks point into, refilled in place so a
// binding never reads a freed text.
#include "ui/CareerBlocks.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/CareerChampionship.h"
#include "game_event_structure/CareerData.h"
#include "game_event_structure/ChampionshipRecords.h"
#include "game_event_structure/ProfileComponents.h"

#include <cstdio>

namespace ui {

namespace {

// Publishes the career hub's texts to the UI's bound-data registry and keeps them current. take
// copies names, medals and the tally into buffers of this object and resets the selection; refresh
// then points the slots at the rows around the selected one and has fillCard rebuild the event
// card when the selection has moved. The registry is given addresses of members, so the object
// must not move while published, and its destructor withdraws them. take also keeps a pointer to
// the championship list, which must stay alive as long as refresh can be called.
constexpr const char* kChampionshipList = "career_championships";
constexpr const char* kTally = "career_trophy_tally";
constexpr const char* kSlotBlocks[2] = {"career_name", "career_medal"};
constexpr const char* kCardBlocks[CareerBlocks::kCardFields] = {
    "card_race_mode", "card_lap_count", "card_cc_class", "card_damage_options", "card_powerups_type",
    "card_mod_1_title", "card_mod_2_title"};
// Entry i supplies the text for entry i of kCardBlocks, so both arrays must keep the same order.
constexpr game::EventCard::Field kCardFieldsShown[CareerBlocks::kCardFields] = {
    game::EventCard::kRaceMode,      game::EventCard::kLapCount,     game::EventCard::kCcClass,
    game::EventCard::kDamageOptions, game::EventCard::kPowerupsType, game::EventCard::kMod1Title,
    game::EventCard::kMod2Title};
// The slot of the selected championship, where the layout's highlight stands.
constexpr uint32_t kSelectedSlot = 1;
// By the championship's tally of 3: none, bronze, silver, gold.
constexpr const char* kMedalOfTally[4] = {"", "Bronze", "Silver", "Gold"};

void slotBlockName(uint32_t slot, uint32_t column, char* out, size_t size)
{
    std::snprintf(out, size, "%s_%u", kSlotBlocks[column], unsigned(slot));
}

} // namespace

CareerBlocks::CareerBlocks() : selection(names)
{
    selection.wrap = false;
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        slotNames[slot] = slotMedals[slot] = "";
    // These pointers are set once. fillCard refills card in place, so they go on showing the
    // current texts.
    for (uint32_t field = 0; field < kCardFields; ++field)
        cardShown[field] = card.texts[kCardFieldsShown[field]];
}

CareerBlocks::~CareerBlocks()
{
    withdraw();
}

qevo::QEerrno CareerBlocks::publish()
{
    if (published)
        return qevo::QE_OK;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Marked first: a refusal half-way still withdraws what went out.
    published = true;
    qevo::QEerrno err = registry.addBuffer(kChampionshipList, &selection);
    if (err == qevo::QE_OK)
        err = registry.add(kTally, &tallyShown, sizeof tallyShown);
    // The error is part of the loop condition: the first refusal stops the remaining blocks and is
    // the value returned.
    for (uint32_t field = 0; err == qevo::QE_OK && field < kCardFields; ++field)
        err = registry.add(kCardBlocks[field], &cardShown[field], sizeof cardShown[field]);
    if (err == qevo::QE_OK)
        err = publishSlotBlocks();
    if (err != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "The career hub's game values not all published (%d)\n", int(err));
    return err;
}

qevo::QEerrno CareerBlocks::publishSlotBlocks()
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        for (uint32_t column = 0; column < 2; ++column) {
            char name[qevo::QeUIBoundDataBlock::kMaxName + 1];
            slotBlockName(slot, column, name, sizeof name);
            // The block gets the address of the slot's pointer, not of the text, so refresh
            // changes what is shown by swapping the pointer, without publishing again.
            const char** shown = column == 0 ? &slotNames[slot] : &slotMedals[slot];
            const qevo::QEerrno err = registry.add(name, shown, sizeof *shown);
            if (err != qevo::QE_OK)
                return err;
        }
    }
    return qevo::QE_OK;
}

void CareerBlocks::withdraw()
{
    if (!published)
        return;
    published = false;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Absent names answer 22 and change nothing: the same walk serves a half-published set.
    registry.removeSelection(&selection);
    registry.remove(kTally);
    for (const char* block : kCardBlocks)
        registry.remove(block);
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        for (uint32_t column = 0; column < 2; ++column) {
            char name[qevo::QeUIBoundDataBlock::kMaxName + 1];
            slotBlockName(slot, column, name, sizeof name);
            registry.remove(name);
        }
    }
}

void CareerBlocks::take(const game::CareerChampionshipList& list, const game::CareerProfileComponent* career,
                        const game::ExperienceProfileComponent* experience, const game::EventCardSources& given)
{
    championships = &list;
    sources = given;
    names.rows = list.size() < kChampionships ? list.size() : kChampionships;
    for (uint32_t i = 0; i < names.rows; ++i) {
        const game::CareerChampionship* championship = list.getAt(i);
        qevo::qeStringCopy(names.texts[i], championship != nullptr ? championship->getName() : "", kNameBytes);
        const game::ChampionshipRecord* record = career != nullptr ? career->getRecord(i) : nullptr;
        // A championship without a record, as when there is no career component, counts as locked.
        locked[i] = record == nullptr || record->locked != 0;
        const uint32_t medal = game::CareerData::championshipTally(career, int32_t(i));
        // Locked wins over any medal. Otherwise a tally of 2 gives "Silver", and one above 3 falls
        // back to entry 0, the empty text.
        qevo::qeStringCopy(medals[i], locked[i] ? "Locked" : kMedalOfTally[medal < 4 ? medal : 0], kMedalBytes);
    }
    std::snprintf(tally, sizeof tally, "%u / 90", unsigned(game::CareerData::trophyTally(experience)));
    selection.setIndex(0);
    // No row has this number, so refresh fills the card even if the selection was already at 0;
    // without it a new list could leave the old card standing.
    carded = ~0u;
    refresh();
}

void CareerBlocks::refresh()
{
    const uint32_t selected = selection.getIndex();
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        // Unsigned: the slot before the first championship lands past them and stays empty.
        const uint32_t championship = selected + slot - kSelectedSlot;
        // With championship 4 selected, slot 0 shows 3 and slot 1 shows 4. With 0 selected, slot 0
        // asks for 4294967295, so textAt and getMedal have to accept an index past the rows.
        slotNames[slot] = names.textAt(championship);
        slotMedals[slot] = getMedal(championship);
    }
    if (carded != selected)
        fillCard();
}

void CareerBlocks::fillCard()
{
    // Recorded before the early return, so a championship without an event leaves a blank card
    // that is not rebuilt on each refresh.
    carded = selection.getIndex();
    card = game::EventCard();
    const game::CareerChampionship* championship = championships != nullptr && carded < names.rows ? championships->getAt(carded) : nullptr;
    const game::RaceEventSettings* event = championship != nullptr ? championship->getEvent(0) : nullptr;
    if (event == nullptr)
        return;
    // Works on a copy, so the event count of one championship does not stay behind in the sources
    // kept from take. The card describes the first event, index 0.
    game::EventCardSources shown = sources;
    shown.eventCount = championship->getEventCount();
    shown.currentEvent = 0;
    game::fillEventCard(*event, shown, card);
}

const char* CareerBlocks::getSlotText(uint32_t slot, bool medal) const
{
    // A slot out of range answers an empty text rather than null, so callers can use the result
    // unchecked.
    return slot < kSlots ? (medal ? slotMedals[slot] : slotNames[slot]) : "";
}

const char* CareerBlocks::getCardText(uint32_t field) const
{
    return field < kCardFields ? cardShown[field] : "";
}

} // namespace ui
