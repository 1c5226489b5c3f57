// The race set-up's controls: the number list by race mode, the modifiers chosen and committed by
// number, the game-mode and race-mode answers the flow branches on, the custom or preset answer,
// and the marshals naming the number list and the modifiers.
#include "ui/controls/EventDefinitionControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "databases/CustomChampionship.h"
#include "databases/RaceEventSettings.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/event_structure/EventDefinitionOptions.h"
#include "gameplay/players/PlayerSystems.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"
#include "ui/ManagerData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using game::EventDefinitionOptions;
using game::Player;
using qevo::qeUIHashName;

namespace {

using Heard = std::vector<std::string>;

// The lists, the player system, the manager data and the custom championship are members, and
// services points at them. A test changes a member, sends a signal to a control, then checks the
// signals heard and the members the control wrote.
class EventDefinitionControls : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        // The order fixes the positions the tests use: "oval" is 0 and "figure8" is 1.
        for (const char* track : {"oval", "figure8"})
            tracks.list.append(track);
        // Added in order of mode number, so a position in this list is also the race mode's
        // number.
        for (uint32_t mode = 0; mode < game::kRaceModeCount; ++mode)
            raceModes.list.append(game::raceModeName(mode));
        services.data = data.get();
        services.players = &players;
        services.tracks = &tracks;
        services.raceModes = &raceModes;
        services.kartClass = &kartClass;
        services.context = this;
        // Only "oval" has a lap count, 5. "figure8" is in the track list but unknown here, which
        // is how the tests get a track that can be chosen but not looked up.
        services.trackLaps = [](void*, const char* track, int32_t* laps) {
            if (track == nullptr || std::strcmp(track, "oval") != 0)
                return false;
            *laps = 5;
            return true;
        };
        // Total Racing alone has limits. From these four values the tests expect the list 500,
        // 1000, 1500, 2000 with 1500 selected.
        services.pointLimits = [](int32_t mode, game::PointLimits* out) {
            if (mode != game::kRaceModeTotalRacing)
                return false; // the other points modes have no values here
            *out = game::PointLimits{500, 2000, 1500, 500};
            return true;
        };
        // The championship that "commit" writes its event into and "query" reads the first event
        // from.
        services.leadChampionship = [](void* self) -> game::CustomChampionship* {
            return static_cast<EventDefinitionControls*>(self)->leadOwn ? &static_cast<EventDefinitionControls*>(self)->own
                                                                         : nullptr;
        };
    }
    // Reads the signals this file mostly cares about, in the order they came. It hides the base
    // class's version, so a test that listens for other names has to call FrontEndRig::heard in
    // full.
    Heard heard()
    {
        return FrontEndRig::heard({"enable_laps", "disable_laps", "added", "removed", "invalid_action", "custom",
                                   "custom_enter", "preset", "preset_enter", "pressed"});
    }
    Player* addLead()
    {
        // setLeadPlayer takes no argument and must choose among the players already present, so
        // the player is added and given its local index first.
        Player* lead = players.addPlayer(Player::eTypeProfile, nullptr);
        lead->setLocalIndex(0);
        players.setLeadPlayer();
        return lead;
    }
    // Selects by name, which has to be one that SetUp put in the list.
    void chooseRaceMode(const char* name) { raceModes.selection.setIndex(uint32_t(raceModes.list.indexOf(name))); }
    // Copies the number list's texts out in order, so the result can be compared whole and does
    // not depend on what a later refresh does to the list.
    std::vector<std::string> numbers() const
    {
        std::vector<std::string> all;
        const game::EventTextOption& list = data->eventDefinition.numbers;
        for (uint32_t i = 0; i < list.list.count(); ++i)
            all.push_back(list.list.textAt(i));
        return all;
    }

    std::unique_ptr<ui::ManagerData> data = std::make_unique<ui::ManagerData>();
    game::PlayerSystem players;
    game::EventTextOption tracks;
    game::EventTextOption raceModes;
    int32_t kartClass = 1;
    // Declared before the championship built on it: members are initialised in this order and
    // destroyed in reverse, so the pool is there for the championship's whole life.
    qetest::QeTestPool pool;
    game::CustomChampionship own{pool};
    bool leadOwn = true;
    ui::EventDefinitionServices services;
};

} // namespace

// Laps for the lap modes (the track's own count selected, two without a track), laps without a
// choice in Elimination, points to win in the points modes and nothing for a points mode whose
// values are all missing.
TEST_F(EventDefinitionControls, TheNumberListFollowsTheRaceMode)
{
    auto* define = make<ui::DefineEventControl>();
    ASSERT_NE(define, nullptr);
    define->configure(services);
    const std::vector<std::string> laps = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    struct Case {
        const char* mode;
        const char* track; // null: no track list
        std::vector<std::string> numbers;
        int32_t selected;
        Heard answer;
    };
    // Lap modes offer 1 to 9; "oval" brings its own 5, while "figure8" and no track fall back to
    // 2. Elimination has the same list and selection but answers "disable_laps". Gates gets no
    // limits, so it sends no answer and stays at 2 even on "oval".
    const Case cases[] = {
        {"Race", "oval", laps, 5, {"enable_laps"}},
        {"Refuel", "figure8", laps, 2, {"enable_laps"}}, // a track the collection lacks
        {"Race", nullptr, laps, 2, {"enable_laps"}},
        {"Elimination", "oval", laps, 5, {"disable_laps"}},
        {"Total Racing", "oval", {"500", "1000", "1500", "2000"}, 1500, {"enable_laps"}},
        {"Gates", "oval", laps, 2, {}}, // the lists refreshed, the number list left as the refresh made it
    };
    for (const Case& c : cases) {
        services.tracks = c.track != nullptr ? &tracks : nullptr;
        if (c.track != nullptr)
            tracks.selection.setIndex(uint32_t(tracks.list.indexOf(c.track)));
        // Configured again because services.tracks has just changed for this case.
        define->configure(services);
        chooseRaceMode(c.mode);
        send(*define, "refresh");
        // Also empties what was heard, so the next case sees only its own answer.
        EXPECT_EQ(heard(), c.answer) << c.mode;
        EXPECT_EQ(numbers(), c.numbers) << c.mode;
        // The selection is checked as the number it stands for, 1500 for instance, not as a
        // position in the list.
        EXPECT_EQ(data->eventDefinition.selectedNumber(), c.selected) << c.mode;
    }

    services.tracks = &tracks;
    define->configure(services);
    // Elimination is neither the first mode nor one that enables laps. Both the move to position 0
    // and two "enable_laps" answers therefore show that the reset changed the mode before
    // answering.
    chooseRaceMode("Elimination");
    send(*define, "reset");
    EXPECT_EQ(raceModes.selection.getIndex(), 0u) << "reset goes back to the first race mode";
    EXPECT_EQ(heard(), (Heard{"enable_laps", "enable_laps"})) << "the reset's own answer, then the refresh's";
    destroy(define);
}

// An unlock set of {0, 2, 5}: the positions offered are modifiers 0, 2 and 5, and those are what
// the commit applies and the marshal pictures.
TEST_F(EventDefinitionControls, ModifiersAreChosenAndCommittedByNumber)
{
    Player* lead = addLead();
    // Four modifiers are unlocked, one more than can be chosen, so that the last toggle has
    // something to refuse. Positions 0 to 3 stand for modifiers 0, 2, 5 and 6.
    for (int32_t modifier : {0, 2, 5, 6})
        ASSERT_EQ(lead->addUnlockable(2, modifier), qevo::QE_OK);
    auto* define = make<ui::DefineEventControl>();
    auto* toggle = make<ui::RaceModifierControl>();
    ASSERT_NE(define, nullptr);
    ASSERT_NE(toggle, nullptr);
    define->configure(services);
    toggle->configure(services);
    tracks.selection.setIndex(0);
    chooseRaceMode("Race");
    send(*define, "refresh");
    // Throws away the refresh's own answer so that the next check sees only the toggles.
    heard();
    EventDefinitionOptions& definition = data->eventDefinition;
    ASSERT_EQ(definition.modifiers.list.count(), 4u);
    for (uint32_t position = 0; position < 4; ++position) {
        // The toggle acts on whichever position is selected, so the selection has to be moved
        // before each signal.
        definition.modifiers.selection.setIndex(position);
        send(*toggle, "toggle");
    }
    EXPECT_EQ(heard(), (Heard{"added", "added", "added", "invalid_action"})) << "a fourth is refused";
    // Position 1 is modifier 2, already chosen, so the same signal now takes it out and leaves 0
    // and 5.
    definition.modifiers.selection.setIndex(1);
    send(*toggle, "toggle");
    EXPECT_EQ(heard(), Heard{"removed"});
    EXPECT_EQ(definition.chosenModifier(0), 0);
    EXPECT_EQ(definition.chosenModifier(1), 5) << "the others keep their order";
    // Chosen again, modifier 2 joins at the end, so the order is now 0, 5, 2. The marshal's rows
    // further down depend on this.
    definition.modifiers.selection.setIndex(1);
    send(*toggle, "toggle");
    heard();

    // Set to something other than 0 so that the commit's own write can be seen.
    data->customChampionshipType = 1;
    send(*define, "commit");
    ASSERT_EQ(own.getEventCount(), 1u);
    const game::RaceEventSettings* event = own.getEvent(0);
    ASSERT_NE(event, nullptr);
    EXPECT_STREQ(event->getTrackName(), "oval");
    EXPECT_EQ(event->getLapCount(), 5) << "the track's own laps";
    EXPECT_EQ(event->getKartClass(), 1);
    // Goes by modifier number. If the commit used list positions instead, the event would carry 0,
    // 1 and 2.
    for (uint32_t modifier = 0; modifier < EventDefinitionOptions::kModifiers; ++modifier)
        EXPECT_EQ(event->hasModifier(modifier), modifier == 0 || modifier == 2 || modifier == 5) << modifier;
    EXPECT_EQ(data->customChampionshipType, 0) << "the definition is a custom championship";

    // The second track has no lap count, so this commit is refused and the event from the first
    // one stays in place.
    tracks.selection.setIndex(1);
    send(*define, "commit");
    EXPECT_STREQ(own.getEvent(0)->getTrackName(), "oval") << "a track the collection lacks commits nothing";

    qetest::QeTestPool registryPool;
    qevo::QeUIBoundDataRegistry registry;
    ASSERT_EQ(registry.init(registryPool), qevo::QE_OK);
    // Only the selection is bound. The list and the chosen modifiers belong to the definition,
    // which the marshal is given through its services.
    ASSERT_EQ(registry.add("modifiers", &definition.modifiers.selection, sizeof(qevo::QeSelection)), qevo::QE_OK);
    qevo::QeUIDataBinding* binding = registry.getBinding("modifiers", nullptr);
    ASSERT_NE(binding, nullptr);
    ui::UIMarshalRaceModifier marshal;
    marshal.setServices(services);
    // Counts the modifiers chosen, three, and not the four on offer.
    EXPECT_EQ(marshal.count(*binding), 3);
    // The description and the "current" picture follow this selection, while the "icon" pictures
    // below follow the row given to setIndex.
    definition.modifiers.selection.setIndex(1);
    qevo::QeUIString text;
    marshal.getText(text, *binding, qeUIHashName("description"));
    EXPECT_STREQ(text.c_str(), "lng_racemod_reversecontrols_desc");
    uint32_t picture = 0;
    marshal.getObject(&picture, *binding, qeUIHashName("current"));
    EXPECT_EQ(picture, qeUIHashName("RaceModifiers.punch_drunk")) << "position 1 is modifier 2";
    struct Row {
        uint32_t row;
        const char* icon;
        bool shown;
    };
    // Rows follow the order of choosing, 0, 5, 2, which is why modifier 5's picture comes before
    // modifier 2's.
    const Row rows[] = {{0, "RaceModifiers.mirror_mode", true}, {1, "RaceModifiers.the_professor", true},
                        {2, "RaceModifiers.punch_drunk", true}};
    for (const Row& r : rows) {
        marshal.setIndex(*binding, r.row);
        marshal.getObject(&picture, *binding, qeUIHashName("icon"));
        EXPECT_EQ(picture, qeUIHashName(r.icon)) << r.row;
        // Starts false, so a pass means the marshal wrote true.
        bool shown = false;
        marshal.adjustVisible(*binding, qeUIHashName("icons"), &shown);
        EXPECT_EQ(shown, r.shown) << r.row;
    }
    // Clears the chosen modifiers, so even row 0 has nothing to picture and its icons are hidden.
    definition.resetSelections();
    marshal.setIndex(*binding, 0);
    marshal.getObject(&picture, *binding, qeUIHashName("icon"));
    EXPECT_EQ(picture, qeUIHashName("")) << "no modifier chosen at the row";
    bool shown = true;
    marshal.adjustVisible(*binding, qeUIHashName("icons"), &shown);
    EXPECT_FALSE(shown);
    // Shut down here, while the pool and the bound selection both still exist.
    registry.shutdown();
    destroy(toggle);
    destroy(define);
}

// Needs no fixture: both answers depend only on the arguments passed in.
TEST(GameModeAnswer, TheFlowBranchesOnTheSessionTheInviteAndTheMode)
{
    struct Case {
        const char* mode;
        int32_t sessionStatus;
        int32_t role;
        bool signInChanged;
        uint32_t invite;
        bool quitFlag;
        const char* answer;
    };
    // The quit flag ends the online modes but not a career. Without it, status 3 abandons the
    // event, and status 12 does so with role 1 but not with role 2. When a sign-in change and an
    // invite come together the sign-in change is answered first. An empty mode name gives an empty
    // answer.
    const Case cases[] = {
        {"online_public", -1, 0, false, 0, true, "event_abandoned"},
        {"online_private", -1, 0, false, 0, true, "event_abandoned"},
        {"career", -1, 2, false, 0, true, "career"},
        {"online_public", -1, 0, false, 0, false, "online_public"},
        {"freeplay", 3, 2, false, 0, false, "event_abandoned"},
        {"freeplay", 12, 2, false, 0, false, "freeplay"},
        {"freeplay", 12, 1, false, 0, false, "event_abandoned"},
        {"freeplay", 5, 0, false, 0, false, "freeplay"},
        {"career", 0, 2, true, 3, false, "signin_state_changed"},
        {"career", 0, 2, false, 3, false, "invite_accepted"},
        {"", -1, 2, false, 0, false, ""},
    };
    for (const Case& c : cases) {
        ui::GameModeFacts facts;
        // The longest name here has 14 characters, so strncpy fills the rest of the 16 with zeros
        // and the text stays terminated.
        std::strncpy(facts.modeName, c.mode, 16);
        facts.sessionStatus = c.sessionStatus;
        facts.networkRole = c.role;
        facts.signInChanged = c.signInChanged;
        facts.inviteState = c.invite;
        EXPECT_STREQ(ui::gameModeAnswer(facts, c.quitFlag), c.answer) << c.mode << " " << c.sessionStatus;
    }
    EXPECT_STREQ(ui::raceModeAnswer(0), "race");
    // The answer goes by mode number. Numbers outside the named ones, on either side, share one
    // fallback answer.
    EXPECT_STREQ(ui::raceModeAnswer(3), "catch_the_trophy");
    EXPECT_STREQ(ui::raceModeAnswer(8), "time_trial");
    EXPECT_STREQ(ui::raceModeAnswer(9), "unknown_race_mode");
    EXPECT_STREQ(ui::raceModeAnswer(-1), "unknown_race_mode") << "no current event";
}

// The decision reads the quit flag and clears it on request; the game-mode button starts the
// chosen mode's set-up from the default choices.
TEST_F(EventDefinitionControls, GameModeControlsUseTheQuitFlagAndTheChosenMode)
{
    // Static, so that the lambda below can reach it without a capture and still become a plain
    // function pointer.
    static std::string selected;
    services.gameModeFacts = [](void*, ui::GameModeFacts* out) { std::strncpy(out->modeName, "online_public", 16); };
    services.selectGameMode = [](void*, const char* name) { selected = name; };
    auto* decision = make<ui::GameModeDecision>();
    auto* button = make<ui::GameModeButton>();
    ASSERT_NE(decision, nullptr);
    ASSERT_NE(button, nullptr);
    decision->configure(services);
    button->configure(services);
    // This is the quit flag the decision reads. The mode is an online one, so while the flag is
    // set the event counts as abandoned; once it is cleared, the same facts give the mode's name.
    data->sessionLost = true;
    send(*decision, "activate");
    EXPECT_EQ(count("event_abandoned"), 1);
    send(*decision, "clear_quit_flag");
    EXPECT_FALSE(data->sessionLost);
    send(*decision, "activate");
    EXPECT_EQ(count("online_public"), 1);

    data->eventDefinition.refreshAll(nullptr);
    // One modifier is chosen beforehand so that the button has something to undo; the count of 0
    // at the end shows that it did.
    data->eventDefinition.modifiers.selection.setIndex(2);
    ASSERT_EQ(data->eventDefinition.toggleModifier(), EventDefinitionOptions::kToggleAdded);
    // Cut after the sixteenth character, which is the "m" of "more".
    button->setGameMode("time_trial_and_more_than_sixteen");
    EXPECT_STREQ(button->getGameMode(), "time_trial_and_m") << "a short name of 16 characters";
    button->setGameMode("freeplay");
    // Setting the name only stores it; this signal is what passes it to selectGameMode and sends
    // "pressed".
    send(*button, "set_game_mode");
    EXPECT_EQ(selected, "freeplay");
    EXPECT_EQ(heard(), Heard{"pressed"});
    EXPECT_EQ(data->eventDefinition.chosenModifierCount(), 0u) << "the new mode starts from the default choices";
    destroy(button);
    destroy(decision);
}

TEST_F(EventDefinitionControls, RaceModeDecisionNamesTheCurrentEventsMode)
{
    // Static for the same reason as in the test above: the lambda reads it without a capture, and
    // the loop changes it between signals.
    static int32_t current = -1;
    services.currentRaceMode = [](void*) { return current; };
    auto* decision = make<ui::RaceModeDecision>();
    ASSERT_NE(decision, nullptr);
    decision->configure(services);
    // 1 and 6 are real modes; -1 and 12 lie outside them on either side and both give the unknown
    // answer.
    for (int32_t mode : {-1, 1, 6, 12}) {
        current = mode;
        send(*decision, "activate");
    }
    // One read after four signals, so the order of the answers is checked too. The full name is
    // needed because the fixture's heard() hides this one and does not listen for these signals.
    EXPECT_EQ(FrontEndRig::heard({"unknown_race_mode", "elimination", "total_racing"}),
              (Heard{"unknown_race_mode", "elimination", "total_racing", "unknown_race_mode"}));
    destroy(decision);
}

// "custom" and "preset" only set the unlock panel's value; "query" answers from the type bound
// to the control: a custom championship moves the track list to its first event's track, a
// preset one shows the lead's current career championship.
TEST_F(EventDefinitionControls, CustomOrPresetAnswersFromTheBoundType)
{
    // The lead's career supplies the championship that the preset answer looks up near the end.
    Player* lead = addLead();
    auto* choice = make<ui::CustomOrPreset>();
    ASSERT_NE(choice, nullptr);
    choice->configure(services);
    // "preset" is sent before "custom" so that the 0 written second is seen as a change from 1.
    send(*choice, "preset");
    EXPECT_EQ(data->dummy, 1);
    send(*choice, "custom");
    EXPECT_EQ(data->dummy, 0);
    // Sent before setBoundData, so the control has no type to answer from and stays silent.
    send(*choice, "query");
    EXPECT_EQ(heard(), Heard{}) << "nothing bound: no answer";

    qetest::QeTestPool registryPool;
    qevo::QeUIBoundDataRegistry registry;
    ASSERT_EQ(registry.init(registryPool), qevo::QE_OK);
    game::EventTextOption type;
    // The answer depends on position, "custom" at 0 and "preset" at 1, so the two are added in
    // that order.
    type.list.append("custom");
    type.list.append("preset");
    ASSERT_EQ(registry.add("type", &type.selection, sizeof(qevo::QeSelection)), qevo::QE_OK);
    qevo::QeUIDataBinding* binding = registry.getBinding("type", nullptr);
    ASSERT_NE(binding, nullptr);
    ASSERT_EQ(choice->setBoundData(binding, 0), qevo::QE_OK);

    // The event is on "figure8", position 1, while the track list is put at 0 below, so the query
    // has to move it.
    ASSERT_EQ(own.addEvent("figure8", 0, 3, 0, "Standard", nullptr, 0, 2, 0), qevo::QE_OK);
    tracks.selection.setIndex(0);
    send(*choice, "query");
    EXPECT_EQ(heard(), Heard{"custom"});
    EXPECT_EQ(tracks.selection.getIndex(), 1u) << "the first event's track";

    // Changed directly in the bound selection; the control picks it up at the next query with no
    // new binding.
    type.selection.setIndex(1);
    ASSERT_NE(lead->getCareer(), nullptr);
    lead->getCareer()->setCurrentChampionship(4);
    send(*choice, "query");
    EXPECT_EQ(heard(), Heard{"preset"});
    // The query brings the lead's current championship, 4, into the manager data.
    EXPECT_EQ(data->championshipLookup, 4);
    // Puts the bound selection itself back to "custom".
    send(*choice, "reset");
    EXPECT_EQ(type.selection.getIndex(), 0u);
    // The control goes first, since it still holds a binding that belongs to the registry.
    destroy(choice);
    registry.shutdown();
}

TEST_F(EventDefinitionControls, TheNumberListIsNamedLapsOrPoints)
{
    ui::DefineEventMarshal marshal;
    marshal.setServices(services);
    qetest::QeTestPool registryPool;
    qevo::QeUIBoundDataRegistry registry;
    ASSERT_EQ(registry.init(registryPool), qevo::QE_OK);
    // Bound only so that there is a binding to pass; the names checked here follow the race mode
    // chosen in the services.
    int32_t unused = 0;
    ASSERT_EQ(registry.add("define", &unused, sizeof(unused)), qevo::QE_OK);
    qevo::QeUIDataBinding* binding = registry.getBinding("define", nullptr);
    ASSERT_NE(binding, nullptr);
    struct Case {
        const char* mode;
        const char* field;
        const char* text;
    };
    // Race and Own The Corners count laps; Catch The Trophy and Total Racing count points. The
    // Gates row asks for a different field, "title", and expects an empty text.
    const Case cases[] = {{"Race", "laps_or_points", "lng_raceoption_laps"},
                          {"Catch The Trophy", "laps_or_points", "lng_raceoption_points"},
                          {"Total Racing", "laps_or_points", "lng_raceoption_points"},
                          {"Own The Corners", "laps_or_points", "lng_raceoption_laps"},
                          {"Gates", "title", ""}};
    for (const Case& c : cases) {
        chooseRaceMode(c.mode);
        qevo::QeUIString text;
        // Filled beforehand so that the empty answer for "title" has to be written by the marshal
        // and is not just the string's starting state.
        text.assign("untouched");
        marshal.getText(text, *binding, qeUIHashName(c.field));
        EXPECT_STREQ(text.c_str(), c.text) << c.mode;
    }
    registry.shutdown();
}
