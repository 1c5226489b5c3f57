// The event screens as their layouts read them: the card filled on "activate" with its
// modifier-count signal and the icons it shows, the event list's rows and the rows past it,
// and the current event's names on the pause and unlock screens.
#include "ui/controls/EventControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "databases/RaceEventSettings.h"
#include "gameplay/event_structure/EventDefinitionOptions.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// An event whose mode, track and modifiers are plain fields, so a test can change what the
// controls will read between one signal and the next.
struct TestEvent final : game::RaceEventSettings {
    int32_t getRaceMode() const override { return mode; }
    const char* getTrackName() const override { return track; }
    const game::EventModeRecord* getEventMode() const override { return nullptr; }
    int32_t getGridOrder() const override { return 0; }
    int32_t getDamageOption() const override { return 0; }
    game::PowerupOptionsName getPowerupOptions() const override { return {}; }
    // Modifier n is bit n of the mask: with modifiers at 1 << 3 only index 3 answers true. The
    // range check comes first because a shift by the full width of the type or more is undefined.
    bool hasModifier(uint32_t index) const override { return index < 7 && (modifiers >> index & 1u) != 0; }
    int32_t getLapCount() const override { return 3; }
    int32_t getPointsToWin() const override { return 50000; }
    int32_t getKartClass() const override { return 0; }
    int32_t mode = game::kRaceModeRace;
    const char* track = "oval";
    uint32_t modifiers = 0;
};

using Heard = std::vector<std::string>;

// A structure of `events` events at event `current`; keys come back in capitals.
class EventScreens : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        ASSERT_EQ(registry.init(pool), QE_OK);
        events[1].track = "figure8";
        events[1].mode = game::kRaceModeTimeTrial;
        services.context = this;
        // A lambda without captures converts to a plain function pointer, so the fixture travels
        // as the context and is cast back here.
        services.facts = [](void* self, ui::EventScreenFacts* out) {
            auto* rig = static_cast<EventScreens*>(self);
            // A count of zero plays the part of no current event: the answer is false and the
            // facts are left unfilled.
            if (rig->count == 0)
                return false;
            out->event = &rig->events[rig->current];
            out->eventCount = rig->count;
            out->currentEvent = rig->current;
            return true;
        };
        // A row at or past the count gets null, even though the array behind it has two elements
        // whatever count says.
        services.eventAt = [](void* self, uint32_t index) -> const game::RaceEventSettings* {
            auto* rig = static_cast<EventScreens*>(self);
            return index < rig->count ? &rig->events[index] : nullptr;
        };
        // Capitals let a test tell a text that went through localisation from a raw key. Four
        // static buffers take turns, so a result stays valid for the next three calls and the
        // fourth overwrites it.
        services.localise = [](void*, const char* key) -> const char* {
            static char upper[4][96];
            static int turn = 0;
            // Returned before the capitals are applied, since the placeholders [cur] and [total]
            // have to keep their exact spelling to be replaced.
            if (std::strcmp(key, "lng_champselect_eventnumber") == 0)
                return "Event [cur] of [total]";
            char* out = upper[turn++ % 4];
            std::snprintf(out, 96, "%s", key);
            for (char* c = out; *c != '\0'; ++c)
                *c = char(*c >= 'a' && *c <= 'z' ? *c - 32 : *c);
            return out;
        };
    }
    void TearDown() override
    {
        // The registry is shut down while its pool and the base rig are still alive.
        registry.shutdown();
        FrontEndRig::TearDown();
    }
    TestEvent events[2];
    uint32_t count = 2;
    uint32_t current = 0;
    qetest::QeTestPool pool;
    QeUIBoundDataRegistry registry;
    ui::EventScreenServices services;
};

} // namespace

TEST_F(EventScreens, TheCardShowsUpToThreeModifiersAndTheEventNumber)
{
    auto* control = make<ui::UIEventCardControl>();
    ASSERT_NE(control, nullptr);
    control->configure(services);
    // Bits 1, 4 and 6 are set, and the three titles below come out in rising bit order.
    events[0].modifiers = 1u << 1 | 1u << 4 | 1u << 6;
    send(*control, "activate");
    // Only the named signals are returned, and reading them also clears them: the next check finds
    // one "three_modifiers", not two.
    EXPECT_EQ(heard({"no_modifiers", "one_modifiers", "two_modifiers", "three_modifiers"}), Heard{"three_modifiers"});
    // A reference into the control, so later activations show through it without fetching the card
    // again. It is good until the control is destroyed.
    const game::EventCard& card = control->getCard();
    EXPECT_STREQ(card.texts[game::EventCard::kMod1Title], "LNG_RACEMOD_BOOST");
    EXPECT_STREQ(card.texts[game::EventCard::kMod2Title], "LNG_RACEMOD_NOHUD");
    EXPECT_STREQ(card.texts[game::EventCard::kMod3Title], "LNG_RACEMOD_HORNS");
    // Now bits 0, 1, 4 and 6 are set, four in all, while the card has room for three.
    events[0].modifiers |= 1u << 0;
    send(*control, "activate");
    EXPECT_EQ(heard({"three_modifiers"}), Heard{"three_modifiers"}) << "a fourth modifier is left off";
    EXPECT_EQ(control->getCard().modifierCount, 3u);
    events[0].modifiers &= ~1u;
    send(*control, "activate");
    // The number shown counts from one: current is 0 and count is 2.
    EXPECT_STREQ(card.texts[game::EventCard::kOptionsTitle], "Event 1 of 2");

    // The card is bound by address, so the marshal reads what the latest activation wrote. The
    // cast is there because add takes a pointer to non-const data.
    ASSERT_EQ(registry.add(ui::UIEventCardControl::kCardName, const_cast<game::EventCard*>(&card), sizeof(card)), QE_OK);
    QeUIDataBinding* binding = registry.getBinding(ui::UIEventCardControl::kCardName, nullptr);
    ASSERT_NE(binding, nullptr);
    ui::UIEventCardMarshal marshal;
    QeUIString text;
    marshal.getText(text, *binding, qeUIHashName("mod_2_title"));
    EXPECT_STREQ(text.c_str(), "LNG_RACEMOD_NOHUD");
    // One modifier fills the first slot alone, so the second and third icons must be hidden.
    events[0].modifiers = 1u << 3;
    send(*control, "activate");
    for (const char* icon : {"mod_1_icon", "mod_2_icon", "mod_3_icon"}) {
        // Starts true, so a hidden icon proves that the marshal wrote false.
        bool visible = true;
        marshal.adjustVisible(*binding, qeUIHashName(icon), &visible);
        EXPECT_EQ(visible, std::strcmp(icon, "mod_1_icon") == 0) << icon;
    }
    count = 1;
    send(*control, "activate");
    EXPECT_STREQ(card.texts[game::EventCard::kOptionsTitle], "LNG_RACEOPTIONS") << "one event has no number";
    destroy(control);
}

TEST_F(EventScreens, TheEventListShowsOneRowPerEvent)
{
    ui::UIMarshalEventList list;
    list.setServices(services);
    QeUIDataBinding binding("event_structure");
    EXPECT_EQ(list.getItemCount(binding), 2u);
    const auto text = [&](uint32_t row, const char* field) {
        // The row is kept in the marshal and applies to the calls that follow, so it has to be set
        // before the field is read.
        list.setIndex(binding, row);
        QeUIString out;
        list.getText(out, binding, qeUIHashName(field));
        return std::string(out.c_str());
    };
    EXPECT_EQ(text(1, "dev_name"), "figure8");
    EXPECT_EQ(text(1, "race_mode"), "Time Trial");
    EXPECT_EQ(text(1, "event_index"), "2");
    uint32_t picture = 0;
    list.getObject(&picture, binding, qeUIHashName("race_mode"));
    // The picture is the hash of "race_modes." joined to the mode's name, not of the field's own
    // name.
    EXPECT_EQ(picture, qeUIHashName("race_modes.Time Trial"));
    EXPECT_EQ(text(2, "dev_name"), "") << "past the events";
    // The row is still 2, left there by the text call just above, so both answers are about a row
    // past the events.
    bool visible = true, enabled = true;
    list.adjustVisible(binding, qeUIHashName("race_mode"), &visible);
    list.adjustEnabled(binding, qeUIHashName("pill"), &enabled);
    EXPECT_FALSE(visible);
    EXPECT_FALSE(enabled);
    count = 0;
    EXPECT_EQ(list.getItemCount(binding), 0u) << "no current structure";
}

TEST_F(EventScreens, TheCurrentEventNamesItsRestartAndQuit)
{
    ui::EventMarshal marshal;
    marshal.setServices(services);
    QeUIDataBinding binding("event");
    const auto text = [&](const char* field) {
        QeUIString out;
        marshal.getText(out, binding, qeUIHashName(field));
        return std::string(out.c_str());
    };
    EXPECT_EQ(text("pause_restart"), "lng_pausemenu_restart");
    EXPECT_EQ(text("unlocks_restart"), "lng_unlocks_replay");
    EXPECT_EQ(text("champ_name"), "lng_champselect_create_customevent_title");
    // Moving the fixture's current event is enough: the marshal asks the services again for each
    // text. Event 1 is the time trial, which has its own restart and quit keys.
    current = 1;
    EXPECT_EQ(text("pause_restart"), "lng_pausemenu_restart_timetrial");
    EXPECT_EQ(text("pause_finish"), "lng_pausemenu_quitevent_timetrial");
    EXPECT_EQ(text("track_name"), "figure8");
    count = 0;
    EXPECT_EQ(text("track_name"), "") << "no current event";
}
