// The HUD module over a scripted race: "Hud.visible", the element blocks per local player, the
// deferred messages, the interference level and the console commands; the HUD controls reading
// the blocks; the starting lights, the screen fade and the time-trial display.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "architecture/high_level/ui/elements/QeUIWalk.h"
#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/GameMessage.h"
#include "runtime/source/gameplay/GameModuleRig.h"
#include "runtime/source/gameplay/TestMessageBus.h"
#include "runtime/source/osd/OsdModuleFixture.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "gameplay/cameras/CameraSystemModule.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "kart/component/Kart.h"
#include "osd/elements/OsdElementsBoard.h"
#include "gameplay/race/RaceEventMessages.h"
#include "osd/OsdModule.h"
#include "osd/controls/OsdControlTable.h"
#include "osd/controls/OsdControlsBoard.h"
#include "osd/controls/OsdControlsRace.h"
#include "osd/elements/OsdElementsStandings.h"
#include "ui/controls/ControlTable.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace game;
using namespace qevo;

// A race the test scripts: its flow state, mode, laps, grid step and local players.
class ScriptedRace final : public OsdRaceView {
public:
    int32_t raceFlowState() const override { return flow; }
    // The count follows the list, so a test changes it by clearing the list and adding players
    // again. localPlayer answers null from this count on.
    uint32_t localPlayerCount() const override { return uint32_t(players.size()); }
    int32_t raceMode() const override { return mode; }
    Player* localPlayer(uint32_t q) const override { return q < players.size() ? players[q].get() : nullptr; }
    int32_t startLightStep() const override { return step; }
    bool isSafetyCarOut() const override { return safetyCar; }
    uint32_t currentLapMs(int32_t) const override { return lapMs; }
    int32_t currentLap(int32_t) const override { return lap; }
    int32_t lapCount() const override { return laps; }
    // Places count from zero here and are shown counting from one: quadrant 0 gives 0 + 2 = 2,
    // which the pill writes as "3". A negative quadrant has no place and gives -1.
    int32_t racePosition(int32_t q) const override { return q >= 0 ? int32_t(q) + 2 : -1; }
    // The three times are copied out even when hasPar is false, so a caller has to go by the
    // returned flag and not by what it finds in the array.
    bool parTimesMs(uint32_t out[3]) const override
    {
        std::copy(par, par + 3, out);
        return hasPar;
    }
    // Numbering starts at 0 on every call, so a test that starts twice clears the list first;
    // otherwise two players would share a local index and a race data block. raceData has four
    // entries, which makes four the most players one call may add.
    void addPlayers(uint32_t count)
    {
        for (uint32_t q = 0; q < count; ++q) {
            auto player = std::make_unique<Player>(Player::eTypeProfile);
            player->setLocalIndex(int32_t(q));
            player->slotIndex = q;
            player->raceData = &raceData[q];
            players.push_back(std::move(player));
        }
    }
    // Held by pointer, so a Player keeps its address while the list grows and a pointer given out
    // by localPlayer stays good until the list is cleared.
    std::vector<std::unique_ptr<Player>> players;
    PlayerRaceData raceData[4];
    // 1 is the state before the race runs and 2 the running race. Tests switch it by hand, usually
    // after the module is activated.
    int32_t flow = 1;
    int32_t mode = 0;
    int32_t step = -1;
    bool safetyCar = false;
    uint32_t lapMs = 0;
    int32_t lap = 0;
    int32_t laps = 3;
    // Slowest first, in milliseconds: 90 s is bronze, 80 s silver and 70 s gold, as the table test
    // below reads them.
    uint32_t par[3] = {90000, 80000, 70000};
    bool hasPar = true;
};

// The trace hook is a plain function that gets a channel and a message and nothing else, so it can
// reach the running test's list only through a global.
std::vector<std::string>* g_console = nullptr;
// Keeps the lines of the "CONSOLE" channel and drops the others. It does not pass anything on to
// the hook it replaced, so that one hears nothing until TearDown puts it back.
void captureConsole(const char* channel, const char* message)
{
    if (g_console != nullptr && channel != nullptr && std::strcmp(channel, "CONSOLE") == 0)
        g_console->push_back(message);
}

// The module on a scripted race, with the console's lines caught.
class hud_module : public osdtest::OsdModuleFixture {
protected:
    // A fatal assertion leaves just the function it stands in, so the base's SetUp is wrapped to
    // stop this one too when the UI system or the config did not come up.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OsdModuleFixture::SetUp());
        // The console is shared by the whole process and TearDown leaves it running, so only the
        // first test to get here initialises it.
        if (!QeDebugConsole::isInitialised()) {
            ASSERT_EQ(QeDebugConsole::initialise(), QE_OK);
        }
        // The list is in place before the hook is installed, so the first line traced already has
        // somewhere to go.
        g_console = &console;
        previous = qeSetTraceHook(&captureConsole);
    }
    void TearDown() override
    {
        // The module goes first, while the hook and the list still stand, so lines traced during
        // its destruction are still caught. The base's TearDown resets it again, which does
        // nothing on an empty pointer.
        module.reset();
        qeSetTraceHook(previous);
        g_console = nullptr;
        OsdModuleFixture::TearDown();
    }
    // Sets the flag before the module is made, since makeModule initialises it with this config.
    // The module is left inactive so that a test can change the tuning or the mode first. Players
    // are added to those already there, so a second start in one test needs race.players.clear()
    // before it.
    void start(bool visible, uint32_t players)
    {
        ASSERT_EQ(config.set("Hud.visible", visible ? "true" : "false"), QE_OK);
        race.addPlayers(players);
        ASSERT_NO_FATAL_FAILURE(makeModule(&race, false));
    }
    // Tells whether a block is published under the name by asking for a binding and looking
    // whether it resolved. The answer is taken before the binding is released, as it must not be
    // touched afterwards, and the collect leaves the registry without a trace of the question.
    bool published(const char* name) const
    {
        QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
        QeUIDataBinding* binding = registry.getBinding(name, nullptr);
        const bool resolved = binding != nullptr && binding->isResolved();
        registry.releaseBinding(binding);
        registry.collectUnused();
        return resolved;
    }
    template <class Element>
    Element& element(uint32_t kind, uint32_t quadrant)
    {
        // The cast is not checked: the kind has to be the one that belongs to Element. The HUD
        // must be visible as well, because getElement answers null for a hidden one and there
        // would be nothing to refer to.
        return *static_cast<Element*>(module->getElement(kind, quadrant));
    }

    // Members of this class are destroyed before the base's module, which was given a pointer to
    // this race. That is why the module has to be gone by the end of TearDown and cannot be left
    // to the destructors.
    ScriptedRace race;
    std::vector<std::string> console;
    QeTraceHook previous = nullptr;
};

TEST_F(hud_module, AHiddenHudHasNoElementsWhileItsCommandsStillAnswer)
{
    start(false, 1);
    module->activate();
    // Goes through all the kinds, so a new kind that is made in spite of the hidden HUD fails here
    // with its number.
    for (uint32_t kind = 0; kind < OsdModule::kKindCount; ++kind)
        EXPECT_EQ(module->getElement(kind, 0), nullptr) << kind;
    EXPECT_EQ(module->getStartingLights(), nullptr);
    EXPECT_FALSE(published("hud_left_pill[0]"));
    EXPECT_EQ(QeDebugConsole::execute("osd_toggle_static_debug 0"), QE_OK);
    EXPECT_EQ(module->staticDebug[0], 1);
    // The first argument is the quadrant and the second the level, so this writes 5 into entry 2.
    EXPECT_EQ(QeDebugConsole::execute("osd_set_kos_level 2 5"), QE_OK);
    EXPECT_EQ(module->kingOfScreenLevel[2], 5);
    // A quadrant out of range is not an error to the console: the command still answers QE_OK,
    // unlike a wrong number of arguments, which gives QE_EDOOFUS.
    EXPECT_EQ(QeDebugConsole::execute("osd_set_kos_level 7 5"), QE_OK) << "a quadrant past 3 is ignored";
    EXPECT_EQ(QeDebugConsole::execute("osd_trigger_message 0 Final_Lap"), QE_OK);
    EXPECT_EQ(bus.sent, 1u) << "the message goes out although no element takes it";
}

TEST_F(hud_module, AWrongArgumentCountIsRefusedWithItsMessage)
{
    start(true, 1);
    // Starting the module may have written lines of its own; clearing them means that a line found
    // below comes from the refused command.
    console.clear();
    EXPECT_EQ(QeDebugConsole::execute("osd_set_kos_level 1"), QE_EDOOFUS);
    ASSERT_FALSE(console.empty());
    EXPECT_NE(console.back().find("Error: Incorrect number of arguments!"), std::string::npos) << console.back();
    // The refusal comes before anything is written: the quadrant named in the short command keeps
    // its level of 0.
    EXPECT_EQ(module->kingOfScreenLevel[1], 0);
    EXPECT_EQ(QeDebugConsole::execute("osd_toggle_kos_debug"), QE_EDOOFUS);
}

TEST_F(hud_module, TwoLocalPlayersPublishTwoBlocksOfEachKindUntilDeactivate)
{
    start(true, 2);
    module->activate();
    EXPECT_TRUE(published("hud_left_pill[0]"));
    EXPECT_TRUE(published("hud_left_pill[1]"));
    EXPECT_FALSE(published("hud_left_pill[2]"));
    EXPECT_TRUE(published("hud_right_pill[1]"));
    EXPECT_TRUE(published("hud_screen_fade[1]"));
    EXPECT_TRUE(published("hud_time_trial_bar[0]"));
    // The element of a quadrant without a player does exist, it is just not attached, so the call
    // through the pointer is fine and -1 is its answer.
    EXPECT_EQ(module->getElement(OsdModule::kLeftPill, 2)->getLocalPlayer(), -1) << "no player, not attached";
    module->deactivate();
    for (const char* name : {"hud_left_pill[0]", "hud_left_pill[1]", "hud_right_pill[0]", "hud_screen_fade[0]",
                             "hud_on_screen_message[1]", "hud_safety_car[0]", "hud_time_trial_bar[1]"})
        EXPECT_FALSE(published(name)) << name;
    // Deactivating detaches the elements and takes their names out of the registry, but the
    // elements themselves stay and can still be asked.
    EXPECT_EQ(module->getElement(OsdModule::kLeftPill, 0)->getLocalPlayer(), -1);
}

TEST_F(hud_module, QueuedMessagesGoOutOneARacingFrame)
{
    start(true, 1);
    module->activate();
    // Of these five calls three leave an entry: types 3, 4 and 6. The second 3 is a duplicate and
    // quadrant 4 is past the last one, 3, so both are dropped without disturbing the order of the
    // rest.
    module->addTextEntry(0, 3, "wrong way", -1);
    module->addTextEntry(0, 4, nullptr, 2);
    module->addTextEntry(0, 3, "again", -1); // a type is queued once
    module->addTextEntry(4, 5, nullptr, -1);  // no such quadrant
    module->addTextEntry(0, 6, nullptr, -1);
    race.flow = 1;
    module->update(1.0f / 60.0f);
    auto& messages = element<OsdElementOnScreenMessage>(OsdModule::kOnScreenMessage, 0);
    EXPECT_EQ(messages.record.received, 0u) << "nothing goes out before the race runs";
    race.flow = 2;
    // One entry leaves per update, oldest first, so three racing frames deliver 3, 4 and 6 in that
    // order.
    const int32_t expected[] = {3, 4, 6};
    for (int32_t kind : expected) {
        module->update(1.0f / 60.0f);
        EXPECT_EQ(messages.record.kind, kind);
    }
    // A fourth racing frame finds the queue empty: the count stays at 3 and the first entry reads
    // -1, the mark of a free one.
    module->update(1.0f / 60.0f);
    EXPECT_EQ(messages.record.received, 3u);
    EXPECT_EQ(module->getTextEntry(0).type, -1);
}

// Reaching the back-end service shows its message at once, and only in a Time Trial.
TEST_F(hud_module, AConnectionInATimeTrialShowsItsMessageAtOnce)
{
    // The first row has both conditions, mode 8 and status 3. The other two each change one of
    // them, so a check that is dropped from the handler shows up in its own row.
    const struct {
        int32_t mode, status;
        uint32_t shown;
    } cases[] = {{8, 3, 1}, {8, 2, 0}, {0, 3, 0}};
    for (const auto& c : cases) {
        race.mode = c.mode;
        race.flow = 2;
        race.players.clear();
        start(true, 1);
        module->activate();
        auto& messages = element<OsdElementOnScreenMessage>(OsdModule::kOnScreenMessage, 0);
        // Counted from here, so a message received during activation would not be mistaken for the
        // answer to the connection change.
        const uint32_t before = messages.record.received;
        ConnectionChangedMessage changed{};
        changed.status = c.status;
        changed.previous = 1;
        // No update runs between this send and the check, which is what sets this message apart
        // from the queued ones that wait for a racing frame.
        bus.send(&changed.header, "IXONETCONNECTIONCHANGED", sizeof(changed));
        EXPECT_EQ(messages.record.received - before, c.shown) << c.mode << " " << c.status;
        if (c.shown != 0) {
            EXPECT_EQ(messages.record.kind, 27);
        }
        // The next round makes a new module over a new player list, so this one is taken down
        // before the players it was using are cleared.
        module->deactivate();
        module.reset();
    }
}

TEST_F(hud_module, TheElevenQueuedMessageIsDropped)
{
    start(true, 1);
    // Types 0 to 10 are eleven entries for ten places. The last place still holds 9 afterwards, so
    // the late entry neither overwrites it nor pushes an older one out. The module is not
    // activated: the queue fills without that.
    for (int32_t type = 0; type < 11; ++type)
        module->addTextEntry(0, type, nullptr, -1);
    EXPECT_EQ(module->getTextEntry(OsdModule::kDeferredMessages - 1).type, 9);
}

TEST_F(hud_module, InterferenceRisesToFullIn1Over2Point2Seconds)
{
    start(true, 1);
    module->activate();
    // The debug switch forces interference on in quadrant 0, so the level climbs without any event
    // in the race.
    module->staticDebug[0] = 1;
    const float step = 1.0f / 60.0f;
    // The cast cuts to whole frames. At the rate of 2.2 a second in the test's name, full takes 1
    // / 2.2 = 0.4545 s or 27.3 frames, so 27 frames reach 27 / 60 * 2.2 = 0.99 and the 28th would
    // pass 1 and is held there.
    const int frames = int(1.0f / OsdStaticEffect::kRate / step); // one frame short of full
    for (int i = 0; i < frames; ++i)
        module->update(step);
    EXPECT_LT(module->getStaticLevel(0), 1.0f);
    EXPECT_NEAR(module->getStaticLevel(0), float(frames) * step * OsdStaticEffect::kRate, 1e-4f);
    module->update(step);
    EXPECT_FLOAT_EQ(module->getStaticLevel(0), 1.0f);
    module->staticDebug[0] = 0;
    // The level falls at the rate it rose: at 2.2 a second a quarter of a second takes off 0.55
    // and leaves 0.45. The further whole second below would go far under zero, and the exact
    // comparison with 0 checks that it stops there.
    module->update(0.25f);
    EXPECT_NEAR(module->getStaticLevel(0), 1.0f - 0.25f * OsdStaticEffect::kRate, 1e-5f);
    module->update(1.0f);
    EXPECT_EQ(module->getStaticLevel(0), 0.0f);
    EXPECT_EQ(module->getStaticLevel(1), 0.0f) << "a quadrant without a player stays off";
}

// ---- Controls

// The tools that draw the HUD without the game (hud_frame, the HUD bench) make its controls from
// the built factory list: a class the control table registers but the list lacks loads as a
// plain label, and its element never hides.
TEST_F(hud_module, TheBuiltFactoriesMakeEveryClassOfTheControlTable)
{
    QeUIFactoryRegistry& registry = *ui.getControlFactories();
    EXPECT_EQ(addOsdControlFactories(owner, registry), 0u);
    uint32_t count = 0;
    const ui::ControlRow* rows = osdControlRows(&count);
    // Without this an empty table would let the loop below pass with nothing checked.
    ASSERT_GT(count, 0u);
    // Looks up the code of every row, so a class added to the table but not to the factory list
    // fails here under its class name.
    for (uint32_t r = 0; r < count; ++r)
        EXPECT_NE(registry.find(rows[r].code), nullptr) << rows[r].className;
}

class hud_module_Controls : public hud_module {
protected:
    // A control of the class bound to `name` with the context text.
    template <class Control>
    std::unique_ptr<Control> bound(const char* name, const char* contextText)
    {
        // The checks in this helper are EXPECT because gtest's ASSERT cannot be used in a function
        // that returns a value. A failed binding is therefore reported and the control still comes
        // back.
        auto control = std::make_unique<Control>(&owner);
        QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding(name, nullptr);
        EXPECT_NE(binding, nullptr);
        EXPECT_EQ(control->setBoundData(binding, 0), QE_OK);
        // The context chooses which value of the shared record the control shows: two controls on
        // the same right pill give the lap count and the lap limit.
        control->setContext(qeUIHashName(contextText));
        return control;
    }
    template <class Control>
    void release(std::unique_ptr<Control>& control)
    {
        // The control lets go of its binding before it is destroyed, and the registry is collected
        // last, when that binding may have no user left. Tests call this before they end, as
        // TearDown shuts the UI system down.
        control->release();
        control.reset();
        qeUIBoundDataRegistry().collectUnused();
    }
    static std::string textOf(const OsdControl& control)
    {
        char text[OsdControl::kMaxText + 1] = "?";
        return control.getText(text, sizeof(text)) ? std::string(text) : std::string("<none>");
    }
};

TEST_F(hud_module_Controls, AControlOfTheSecondPlayerInAOnePlayerRaceStaysUnbound)
{
    start(true, 1);
    module->activate();
    // Asking for the binding of a block nobody published still gives one, which simply stays
    // unresolved. That is how a layout with controls for two players can load in a race with one.
    auto second = bound<OsdControlLeftPillText>("hud_left_pill[1]", "position");
    auto first = bound<OsdControlLeftPillText>("hud_left_pill[0]", "position");
    // The module runs before the controls, as in a frame: it fills the records that the controls
    // then read.
    module->update(1.0f / 60.0f);
    second->update(1.0f / 60.0f);
    EXPECT_EQ(second->resolve<LeftPillRecord>(), nullptr);
    EXPECT_EQ(textOf(*second), "<none>");
    EXPECT_EQ(textOf(*first), "3") << "the scripted race puts quadrant 0 third";
    release(second);
    release(first);
}

TEST_F(hud_module_Controls, AfterTheSceneLeavesAControlHasNoText)
{
    start(true, 1);
    race.lap = 0;
    module->activate();
    auto count = bound<OsdControlRightPillText>("hud_right_pill[0]", "lap_count");
    auto limit = bound<OsdControlRightPillText>("hud_right_pill[0]", "lap_limit");
    module->update(1.0f / 60.0f);
    // Laps count from zero on the grid and the display is held between 1 and the lap count: 0
    // shows "1", and 5 of 3 shows "3".
    EXPECT_EQ(textOf(*count), "1") << "the grid counts as the first lap";
    EXPECT_EQ(textOf(*limit), "/3");
    race.lap = 5;
    module->update(1.0f / 60.0f);
    EXPECT_EQ(textOf(*count), "3") << "a lap past the count shows the last";
    module->deactivate();
    // The control is not updated between the deactivation and this question, so getText itself has
    // to notice that its block has left the registry and must not read the old record.
    EXPECT_EQ(textOf(*count), "<none>");
    release(count);
    release(limit);
}

TEST_F(hud_module_Controls, OpacityIsASixteenBitFraction)
{
    start(true, 1);
    OsdControl control(&owner);
    ASSERT_EQ(control.bindElementId(qeUIHashName("fade_panel")), QE_OK);
    QeUIElementBinding* link = control.getElementBinding();
    ASSERT_NE(link, nullptr);
    // The low eight bits of the state word hold other things than the opacity. They are kept here
    // so that the loop can show that writing the opacity leaves them alone.
    const uint32_t countAndShown = link->state & 0xFFu;
    const struct {
        // The fraction is scaled by 65535 and cut, not rounded: 0.5 gives 32767.5 and is stored as
        // 32767. A value above 1 is held at 1, so 2.0 cannot spill into the neighbouring bits.
        float value;
        uint32_t stored;
    } cases[] = {{1.0f, 65535}, {0.5f, 32767}, {0.0f, 0}, {2.0f, 65535}};
    for (const auto& c : cases) {
        control.setOpacity(c.value);
        EXPECT_EQ(link->state >> QeUIElementBinding::kOpacityShift & 0xFFFFu, c.stored) << c.value;
        EXPECT_EQ(link->state & 0xFFu, countAndShown) << "the other bits stay";
    }
    control.release();
}

// The HUD is no menu: a HUD control set to take the input, focused and navigating, takes none,
// so the input pass stops there and the players' presses go on to the screens after the HUD.
TEST_F(hud_module_Controls, AHudControlTakesNoneOfThePlayersInput)
{
    start(true, 1);
    OsdControl control(&owner);
    // These are the flags that would make a node take the input, set together so that the refusal
    // below cannot come from a control that was merely not listening.
    control.setFlag(QeUINodeBase::consumeInput | QeUINodeBase::focused | QeUINodeBase::autoNavigation, true);
    const QeUIInputFrame pressed{true, QeUIInputFrame::pressed, QeUIInputFrame::pressed};
    EXPECT_FALSE(control.handleInput(pressed));
    control.release();
}

// A HUD control reads its record through the nearest HUD control above it that has one, and
// through its new parent once it has one.
TEST_F(hud_module_Controls, AControlReadsItsRecordThroughTheHudControlsAboveIt)
{
    start(true, 1);
    OsdControlLivePosition outer(&owner), inner(&owner), other(&owner);
    OsdControl leaf(&owner);
    int outerRecord = 0, otherRecord = 0;
    outer.record = &outerRecord;
    other.record = &otherRecord;
    inner.setParent(&outer);
    leaf.setParent(&inner);
    // inner has no record yet, so the search goes on past it to outer.
    EXPECT_EQ(leaf.parentRecord(), &outerRecord) << "past a HUD parent without a record";
    // Set after the parents were linked and after a first question, so the answer below shows that
    // the record is read from the parent at each call and not kept from the earlier one.
    inner.record = &otherRecord;
    EXPECT_EQ(leaf.parentRecord(), &otherRecord) << "the parent's record of this frame";
    leaf.setParent(&other);
    // inner and other point to the same record by now. Clearing inner's leaves other as the only
    // place the next answer can come from, so a control still looking through its old parent would
    // be caught.
    inner.record = nullptr;
    EXPECT_EQ(leaf.parentRecord(), &otherRecord) << "a new parent";
    leaf.setParent(nullptr);
    EXPECT_EQ(leaf.parentRecord(), nullptr);
    inner.setParent(nullptr);
    // The casts give the list one element type, which a braced list in a range loop needs; leaf is
    // an OsdControl already.
    for (OsdControl* control : {static_cast<OsdControl*>(&outer), static_cast<OsdControl*>(&inner),
                                static_cast<OsdControl*>(&other), &leaf})
        control->release();
}

// A numbered context's index is kept between asks, and follows a new context, a new table and a
// shorter count.
TEST_F(hud_module_Controls, AContextsIndexFollowsItsContextAndTheTableAsked)
{
    // "pos03" stands in both tables at different places, 2 here and 1 in the next, while "player1"
    // is in just one. An index kept from the wrong table therefore gives a wrong number and cannot
    // pass by luck.
    const uint32_t rows[3] = {qeUIHashName("pos01"), qeUIHashName("pos02"), qeUIHashName("pos03")};
    const uint32_t players[2] = {qeUIHashName("player1"), qeUIHashName("pos03")};
    OsdControl control(&owner);
    struct Step {
        const char* context;
        const uint32_t* table;
        uint32_t count;
        int32_t index;
    } steps[] = {
        {"pos02", rows, 3, 1},    {"pos02", rows, 3, 1},  {"pos03", rows, 3, 2},
        {"pos03", rows, 2, -1},   {"pos03", players, 2, 1}, {"pos03", rows, 3, 2},
        {"player1", rows, 3, -1}, {"player1", players, 2, 0},
    };
    for (const Step& step : steps) {
        control.setContext(qeUIHashName(step.context));
        EXPECT_EQ(control.contextIndexIn(step.table, step.count), step.index)
            << step.context << " of " << (step.table == rows ? "rows" : "players") << " count " << step.count;
    }
    control.release();
}

// A control keeps its element's place in the world of its root between frames; it follows when
// a transform of its branch is set, when its element moves to another parent, and when its node
// is bound to another element.
TEST_F(hud_module_Controls, AControlsPlaceFollowsEveryChangeOfItsElementsBranch)
{
    start(true, 1);
    QeUIGenericElement outer(&owner), other(&owner), marker(&owner), second(&owner);
    // A transform that only moves along x. The translation sits in the last row, so the places of
    // a parent and its child simply add up and can be checked by hand.
    auto moved = [](float x) {
        QeMatrix4 m = kQeUIIdentity;
        m.row[3].x = x;
        return m;
    };
    outer.setTransform(moved(1));
    other.setTransform(moved(10));
    marker.setTransform(moved(2));
    second.setTransform(moved(40));
    ASSERT_EQ(marker.bindElementId(qeUIHashName("marker")), QE_OK);
    ASSERT_EQ(second.bindElementId(qeUIHashName("second")), QE_OK);
    marker.setParent(&outer);
    OsdControl control(&owner);
    // -1 stands for "no place". None of the sums below comes to it, so it cannot be mistaken for a
    // real position.
    auto placeX = [&control]() {
        OsdTransform place;
        return control.ownWorldTransform(&place) ? place.m[3][0] : -1.0f;
    };
    EXPECT_EQ(placeX(), -1.0f) << "no element yet";
    ASSERT_EQ(control.bindElementId(qeUIHashName("marker")), QE_OK);
    // The parent's 1 and the marker's own 2 give 3. With the parent at 5 it becomes 7, under the
    // other parent at 10 it is 12, and the second element has no parent and keeps its own 40.
    EXPECT_FLOAT_EQ(placeX(), 3.0f) << "bound";
    // Asked again with nothing changed, this may be answered from the kept place; the steps after
    // it each have to make that kept place invalid.
    EXPECT_FLOAT_EQ(placeX(), 3.0f) << "asked again";
    outer.setTransform(moved(5));
    EXPECT_FLOAT_EQ(placeX(), 7.0f) << "the parent moved";
    marker.setParent(&other);
    EXPECT_FLOAT_EQ(placeX(), 12.0f) << "another parent";
    ASSERT_EQ(control.bindElementId(qeUIHashName("second")), QE_OK);
    EXPECT_FLOAT_EQ(placeX(), 40.0f) << "another element";
    // The control is released before the element it is bound to is destroyed.
    control.release();
    for (QeUIGenericElement* element : {&outer, &other, &marker, &second})
        element->destroy();
}

// The counters' formatter writes what snprintf's "%d" writes, cut and terminated alike.
TEST(hud_module_Text, IntegersAreWrittenAsPrintfWritesThem)
{
    // The smallest integer is the hard case: its positive counterpart does not fit in 32 bits, and
    // "-2147483648" has 11 characters. Capacity 12 holds it with its terminator, 11 loses the last
    // digit. Short buffers cut from the right: -45 in 2 leaves "-", 987 in 3 leaves "98" and 5 in
    // 1 leaves an empty text.
    const struct {
        int32_t value;
        uint32_t capacity;
    } cases[] = {{0, 16}, {7, 16}, {-3, 16}, {1234567, 16}, {INT32_MAX, 16}, {INT32_MIN, 16}, {INT32_MIN, 12},
                 {INT32_MIN, 11}, {-45, 2}, {987, 3}, {5, 1}};
    for (const auto& c : cases) {
        char expected[32] = "?", written[32] = "?";
        std::snprintf(expected, c.capacity, "%d", int(c.value));
        osdWriteInt(c.value, written, c.capacity);
        EXPECT_STREQ(written, expected) << c.value << " in " << c.capacity;
    }
    char untouched[2] = "x";
    // With no capacity there is no room even for the terminator, so the buffer must stay as it
    // was.
    osdWriteInt(42, untouched, 0);
    EXPECT_STREQ(untouched, "x") << "no room: nothing written";
}

// The pills' and banners' texts are joined as snprintf's "%s%d%s" and "%s%s%s" join them.
TEST(hud_module_Text, NumbersAndTextsAreJoinedAsPrintfJoinsThem)
{
    // A null prefix or suffix counts as empty. The small capacities cut inside the number and
    // inside the suffix: "/1234" in 4 becomes "/12", "<5>" in 3 becomes "<5" and "1st" in 2
    // becomes "1".
    const struct {
        const char* prefix;
        int32_t value;
        const char* suffix;
        uint32_t capacity;
    } cases[] = {{"/", 3, nullptr, 8}, {nullptr, 12, "th", 8}, {"/", -7, "", 8}, {"/", 1234, nullptr, 4},
                 {"<", 5, ">", 3},     {nullptr, 1, "st", 2},  {"/", 9, nullptr, 1}, {"", INT32_MIN, "x", 16}};
    for (const auto& c : cases) {
        char expected[32] = "?", written[32] = "?", joined[32] = "?";
        std::snprintf(expected, c.capacity, "%s%d%s", c.prefix != nullptr ? c.prefix : "", int(c.value),
                      c.suffix != nullptr ? c.suffix : "");
        osdWriteNumber(c.prefix, c.value, c.suffix, written, c.capacity);
        EXPECT_STREQ(written, expected) << c.value << " in " << c.capacity;
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%d", int(c.value));
        // The same case goes through the text joiner with the number already printed, so both
        // writers are held to one expected text, cuts included.
        osdJoinText(c.prefix, digits, c.suffix, joined, c.capacity);
        EXPECT_STREQ(joined, expected) << c.value << " in " << c.capacity;
    }
    char untouched[2] = "x";
    osdJoinText("a", "b", "c", untouched, 0);
    osdWriteNumber("a", 1, "c", untouched, 0);
    EXPECT_STREQ(untouched, "x") << "no room: nothing written";
}

TEST(hud_module_Text, BracketedGroupsAreReplacedWithinTheBuffer)
{
    // A group left open runs to the end of the pattern, so "lap [count" becomes "lap 2". Capacity
    // 5 leaves four characters and the terminator, which is why "[x] long" with "abc" ends after
    // the space.
    struct Case {
        const char* pattern;
        const char* text;
        uint32_t capacity;
        const char* expect;
    } cases[] = {
        {"[a] and [b]", "X", 64, "X and X"},
        {"no brackets", "X", 64, "no brackets"},
        {"[n]s", "3", 64, "3s"},
        {"lap [count", "2", 64, "lap 2"},
        {"[x] long", "abc", 5, "abc "},
        {"", "X", 64, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        // Filled with a letter, so a result without its terminator would run on into it and fail
        // the comparison.
        std::memset(out, 'z', sizeof(out));
        substituteBracketed(c.pattern, c.text, out, c.capacity);
        EXPECT_STREQ(out, c.expect) << c.pattern;
    }
    char out[64];
    // The first group takes the first text and all later groups take the second, which is why [b]
    // and [c] both become 9.
    substituteBracketedTwo("[a] of [b] and [c]", "1", "9", out, sizeof(out));
    EXPECT_STREQ(out, "1 of 9 and 9");
    // The text opens in the closing style. Each group is then written as a space, the highlight
    // style, the text and a return to the closing style. The pattern's own space before [b] stays,
    // hence the two spaces after "and".
    substituteBracketedStyled("[a] and [b]", "X", out, sizeof(out), "end", "hi");
    EXPECT_STREQ(out, "{s:end} {s:hi}X{s:end} and  {s:hi}X{s:end}");
    // A text far past the work buffer is cut, never overrun.
    const std::string huge(3000, 'w');
    // The output has room for 2048 bytes, yet the result stops at 1023 characters: the limit met
    // here is the work buffer's 1024 with its terminator, not the capacity passed in.
    char big[2048];
    substituteBracketed("[x][y]", huge.c_str(), big, sizeof(big));
    EXPECT_EQ(std::strlen(big), 1023u);
}

// ---- Starting lights, fade, time trial

TEST_F(hud_module, TheLightsSlideInLightWithTheGridAndGoOutAtTheStart)
{
    for (const bool useDelay : {false, true}) {
        SCOPED_TRACE(useDelay ? "with the delay" : "without the delay");
        // The old module goes before the players are cleared, since it works on a race that would
        // otherwise lose its players under it.
        module.reset();
        race.players.clear();
        start(true, 2);
        // The tuning is handed out as const, so the test casts that away. It is set before
        // activate, so the lights begin with these values.
        OsdTuning& tuning = const_cast<OsdTuning&>(module->getTuning());
        tuning.lightsInOffset = 0.5f;
        tuning.lightsUseDelay = useDelay ? 1 : 0;
        tuning.lightsDelayTime = 1.0f;
        module->activate();
        StartingLightsRecord& lights = module->getStartingLights()->record;
        bus.post("RACE_FLOW_BEGIN");
        race.step = 3; // two lights lit
        // 0.6 s is past one offset of 0.5 s and short of two, so the first two lights have been
        // asked to slide in and the third has not.
        module->update(0.6f);
        EXPECT_EQ(lights.lights[0].state, kSlideInRequested);
        EXPECT_EQ(lights.lights[1].state, kSlideInRequested);
        EXPECT_EQ(lights.lights[2].state, kSlideOff);
        EXPECT_EQ(lights.lights[0].lit + lights.lights[1].lit + lights.lights[2].lit, 2);
        // The slide is played by the controls and this test has none, so it reports the finished
        // animation itself by writing the state.
        for (StartingLight& light : lights.lights)
            light.state = kSlideShown; // the controls' animations have run
        const uint32_t before = bus.sent;
        bus.post("RACE_FLOW_START");
        // The post counts as a message too: 1 for the start and 1 for each of the two players
        // makes 3.
        EXPECT_EQ(bus.sent - before, 3u) << "the start and a \"go\" to each of two players";
        EXPECT_EQ(lights.running, 0);
        EXPECT_EQ(lights.lights[0].lit, 0);
        if (!useDelay) {
            EXPECT_EQ(lights.lights[4].state, kSlideOff) << "gone at once";
            continue;
        }
        EXPECT_EQ(lights.delayActive, 1);
        module->update(0.5f);
        EXPECT_EQ(lights.lights[0].state, kSlideShown);
        // The two updates add up to 1.1 s, past the delay of 1 s. Half way, at 0.5 s, the lights
        // were still standing, already dark.
        module->update(0.6f);
        EXPECT_EQ(lights.lights[0].state, kSlideOutRequested);
        EXPECT_EQ(lights.delayActive, 1) << "until every light has slid out";
        // Again in place of the controls: with all the lights reported as gone, the next update
        // can end the delay.
        for (StartingLight& light : lights.lights)
            light.state = kSlideOff;
        module->update(0.1f);
        EXPECT_EQ(lights.delayActive, 0);
    }
}

TEST_F(hud_module_Controls, TheSplitLightsHideWithOnePlayerAndAllHideInTimeTrial)
{
    start(true, 1);
    module->activate();
    // Both controls read the same race and differ only in their context, which says whether they
    // belong to the one-player or the split layout.
    OsdControlStartingLights single(&owner), split(&owner);
    single.setContext(qeUIHashName("single"));
    split.setContext(qeUIHashName("split"));
    const struct {
        int32_t mode;
        int32_t flow;
        bool single;
        // A race before its start shows the single lights, a running race hides them, and mode 8,
        // the Time Trial, hides them even before the start. The split lights stay hidden
        // throughout, as there is one player.
        bool split;
    } cases[] = {{0, 1, true, false}, {0, 2, false, false}, {8, 1, false, false}};
    for (const auto& c : cases) {
        race.mode = c.mode;
        race.flow = c.flow;
        // A step of zero seconds: the visibility follows the race's state at once and needs no
        // time to pass.
        single.update(0.0f);
        split.update(0.0f);
        EXPECT_EQ((single.getFlags() & QeUINodeBase::visible) != 0, c.single) << c.mode << " " << c.flow;
        EXPECT_EQ((split.getFlags() & QeUINodeBase::visible) != 0, c.split) << c.mode << " " << c.flow;
    }
    single.release();
    split.release();
}

TEST_F(hud_module, AScreenFadeForItsQuadrantRunsThereAndBack)
{
    start(true, 2);
    module->activate();
    auto& fade = element<OsdElementScreenFade>(OsdModule::kScreenFade, 0);
    auto& other = element<OsdElementScreenFade>(OsdModule::kScreenFade, 1);
    // The message is zeroed first, so fields that are not set here do not carry over from an
    // earlier send.
    auto send = [&](int32_t quadrant, float from, float to, float seconds, bool back, float hold) {
        ScreenFadeMessage m{};
        m.quadrant = quadrant;
        m.startOpacity = from;
        m.endOpacity = to;
        m.duration = seconds;
        m.colour = 0xFF102030u;
        m.fadeBack = back ? 1 : 0;
        m.holdTime = hold;
        bus.send(&m.header, "SCREENFADE", sizeof(m));
    };
    send(0, 0.0f, 1.0f, 1.0f, false, 0.0f);
    EXPECT_EQ(other.record.timeLeft, 0.0f) << "another quadrant's fade changes nothing";
    module->update(0.5f);
    EXPECT_FLOAT_EQ(fade.record.opacity, 0.5f);
    // A negative start means "from the present opacity". The first fade stands at 0.5 by now, so
    // this one runs from 0.5 to 0 in a second and is at 0.25 half way.
    send(0, -1.0f, 0.0f, 1.0f, true, 0.0f); // from where it stands, then straight back
    EXPECT_FLOAT_EQ(fade.record.opacity, 0.5f) << "no jump";
    module->update(0.5f);
    EXPECT_FLOAT_EQ(fade.record.opacity, 0.25f);
    module->update(0.5f);
    EXPECT_FLOAT_EQ(fade.record.opacity, 0.0f);
    // There is no hold time, so on reaching 0 the record is loaded with another full second for
    // the way back. That way leads to 0.5, where this fade began, and not to the 0 of the first
    // one.
    EXPECT_FLOAT_EQ(fade.record.timeLeft, 1.0f) << "the way back starts at once";
    module->update(0.5f);
    EXPECT_FLOAT_EQ(fade.record.opacity, 0.25f);
    module->update(0.5f);
    EXPECT_FLOAT_EQ(fade.record.opacity, 0.5f);
    EXPECT_EQ(fade.record.colour, 0xFF102030u);
}

TEST_F(hud_module, TheTimeTrialPillsReadTheGhostsLapMessages)
{
    race.mode = 8;
    start(true, 1);
    module->activate();
    race.flow = 2;
    auto& pill = element<OsdElementRightPill>(OsdModule::kRightPill, 0);
    race.lapMs = 12340;
    module->update(1.0f / 60.0f);
    // 12340 ms is 12.34 s; the display shows minutes, seconds and hundredths.
    EXPECT_STREQ(pill.record.currentTime, "00:12.34");
    EXPECT_STREQ(pill.record.bestTime, "--:--.--") << "no best lap yet";

    TimeTrialLapMessage lap{};
    lap.slot = 0;
    lap.lapTimeMs = 81230;
    lap.medal = -1;
    bus.send(&lap.header, "TIMETRIALLAP", sizeof(lap));
    // The same message for slot 3 with a faster 50 s. The best time has to stay at 81230 ms, shown
    // as 01:21.23, so the slot is checked before the times are compared.
    lap.slot = 3; // another player's
    lap.lapTimeMs = 50000;
    bus.send(&lap.header, "TIMETRIALLAP", sizeof(lap));
    module->update(1.0f / 60.0f);
    EXPECT_STREQ(pill.record.bestTime, "01:21.23");

    TimeTrialDifferenceMessage difference{};
    difference.quadrant = 0;
    difference.difference = -1.5f;
    difference.lapTime = 81.23f;
    difference.newBest = 1;
    bus.send(&difference.header, "OSDTIMETRIALDIFFERENCE", sizeof(difference));
    // Two of the three seconds have passed, so the flash still stands and the difference takes the
    // place of the running time.
    module->update(2.0f);
    EXPECT_EQ(pill.record.timeTrialState, kTimeTrialFlashBest);
    EXPECT_STREQ(pill.record.currentTime, "-00:01.50");
    // The flag decides and not the sign: the difference is still -1.5, yet without newBest the
    // state becomes the slower flash.
    difference.newBest = 0;
    bus.send(&difference.header, "OSDTIMETRIALDIFFERENCE", sizeof(difference)); // restarts the three seconds
    // Four seconds since the first message but two since the second: the flash is still on, so the
    // second one did restart the time.
    module->update(2.0f);
    EXPECT_EQ(pill.record.timeTrialState, kTimeTrialFlashSlower);
    // This brings it to 3.5 s, past the three. The frame after it then finds the time run out and
    // the state cleared.
    module->update(1.5f);
    module->update(1.0f / 60.0f);
    EXPECT_EQ(pill.record.timeTrialState, kTimeTrialFlashNone);
    difference.quadrant = 1;
    bus.send(&difference.header, "OSDTIMETRIALDIFFERENCE", sizeof(difference));
    EXPECT_EQ(pill.record.timeTrialState, kTimeTrialFlashNone) << "another quadrant's";

    // A new best lap's message reaches the player's message element.
    GameMessage best;
    // Arguments in order: player, type, show, text and value. No update follows, so the element
    // has the message as soon as it is sent.
    best.set(0, 19, true, nullptr, 0);
    bus.send(&best.header, "OSDONSCREENMESSAGE", sizeof(best));
    EXPECT_EQ(element<OsdElementOnScreenMessage>(OsdModule::kOnScreenMessage, 0).record.kind, 19);
}

TEST_F(hud_module, TheTimeTrialTableShowsTheBestLapBesideTheNextMedal)
{
    struct Case {
        // The largest unsigned value stands for "no best lap"; in that case the loop sends no lap
        // message at all.
        uint32_t bestMs; // -1 none
        bool showPar;
        uint32_t rows;
        const char* first;
        // Works as a switch: when it is not null, the second row must be the local player's. Its
        // text is not compared.
        const char* second;
    } cases[] = {
        {uint32_t(-1), true, 2, "lng_finish_bronze", ""},
        {85000, true, 2, "lng_finish_silver", ""},
        {60000, true, 1, "", nullptr},   // faster than gold: no medal row
        {85000, false, 1, "", nullptr},  // par times off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bestMs);
        module.reset();
        race.players.clear();
        race.mode = 8;
        start(true, 1);
        const_cast<OsdTuning&>(module->getTuning()).timeTrialShowParTimes = c.showPar ? 1 : 0;
        module->activate();
        race.flow = 2;
        if (c.bestMs != uint32_t(-1)) {
            TimeTrialLapMessage lap{};
            lap.slot = 0;
            lap.lapTimeMs = c.bestMs;
            bus.send(&lap.header, "TIMETRIALLAP", sizeof(lap));
        }
        bus.post("OSDTIMETRIALTABLE");
        const TimeTrialRecord& table = element<OsdElementTimeTrial>(OsdModule::kTimeTrialBar, 0).record;
        // Read straight after the message with no update in between, so the table is filled and
        // started by the message itself.
        EXPECT_EQ(table.phase, 1u);
        uint32_t active = 0;
        for (const TimeTrialRow& row : table.rows)
            active += row.active;
        EXPECT_EQ(active, c.rows);
        EXPECT_STREQ(table.rows[0].tag, c.first);
        if (c.second != nullptr) {
            EXPECT_EQ(table.rows[1].local, 1);
        }
        if (c.bestMs == uint32_t(-1)) {
            EXPECT_STREQ(table.rows[1].timeText, "--:--.--");
        }
    }
}

TEST_F(hud_module, TheTimeTrialTableStaysHiddenOutsideTimeTrial)
{
    race.mode = 0;
    start(true, 1);
    module->activate();
    race.flow = 2;
    bus.post("OSDTIMETRIALTABLE");
    module->update(0.1f);
    // Checked after an update, so the table neither opens on the message nor a frame later.
    EXPECT_EQ(element<OsdElementTimeTrial>(OsdModule::kTimeTrialBar, 0).record.phase, 0u);
}

TEST_F(hud_module, ZeroLightRangesFromAbsentValuesDoNotLoop)
{
    start(true, 1);
    OsdTuning& tuning = const_cast<OsdTuning&>(module->getTuning());
    // A default tuning stands for a config without these values. Just the speed is set, so the
    // light time moves while the ranges it would wrap in are zero.
    tuning = OsdTuning{};
    tuning.safetyAnimSpeed = 1.0f;
    module->activate();
    race.flow = 2;
    race.safetyCar = true;
    auto& car = element<OsdElementSafetyCar>(OsdModule::kSafetyCar, 0);
    // One long step of 5 s at speed 1. With empty ranges the light time is not wrapped and reads
    // the full 5; a loop taking off a range of zero would never come back from this call.
    module->update(5.0f);
    EXPECT_EQ(car.record.phase, kSlideInRequested);
    EXPECT_FLOAT_EQ(car.record.lightTime, 5.0f);
    race.safetyCar = false;
    // No control plays the slide here, so the test marks the sign as fully in. When the car leaves
    // the track, the next update then asks it out.
    car.record.phase = kSlideShown;
    module->update(0.1f);
    EXPECT_EQ(car.record.phase, kSlideOutRequested);
}

} // namespace

// ---- In the game module

namespace hudgame {

// Unlike the fixtures above, this rig does not start by itself: a test calls start() for the game
// module and stop() at its end.
class hud_module_Game : public gametest::GameModuleRig {};

// The race manager activates the game's HUD module with the race systems; without the shipped
// config ("Hud.visible" unset) it makes no element.
TEST_F(hud_module_Game, TheRaceManagerHoldsTheGamesHudModule)
{
    start();
    auto* hud = game->findSystem<game::OsdModule>();
    ASSERT_NE(hud, nullptr);
    // The static instance has to be the very module the game holds, and the race manager's link
    // below the same one again.
    EXPECT_EQ(game::OsdModule::instance, hud);
    ASSERT_NE(game->getRaceManager(), nullptr);
    EXPECT_EQ(game->getRaceManager()->getLinks().hud, hud);
    EXPECT_FALSE(hud->isHudVisible());
    EXPECT_EQ(hud->getElement(game::OsdModule::kLeftPill, 0), nullptr);
    stop();
}

// The game's cameras as the HUD projects with them: viewport q is local player q's view, its
// rectangle turned from the viewport manager's bottom-up fractions to the HUD's top-down ones,
// the field of view the renderer takes from the camera's extents; a kart's drawn transform.
TEST_F(hud_module_Game, EachPlayerViewIsItsViewportsCameraAndAKartIsWhereItIsDrawn)
{
    start();
    auto* hud = game->findSystem<game::OsdModule>();
    game::CameraSystemModule* cameras = game->getCameraSystem();
    ASSERT_NE(hud, nullptr);
    ASSERT_NE(cameras, nullptr);
    qetest::QeTestPool pool;
    qevo::QeViewportManagerModule viewports;
    viewports.setPool(&pool);
    ASSERT_EQ(viewports.initialise(), qevo::QE_OK);
    viewports.setLayout(qevo::QeViewportManagerModule::kLayoutSplit4);
    // This is a copy of the camera system's services. Only the viewports are replaced before it is
    // handed back, so the other services stay as the game set them.
    game::CameraSystemModule::EngineServices engine = cameras->getEngineServices();
    engine.viewports = &viewports;
    cameras->setEngineServices(engine);
    qevo::QeCameraView& view = viewports.viewport(2)->view;
    view.position = qevo::QeVector4{3.0f, 4.0f, 5.0f, 0.0f};
    view.orientation = qevo::QeQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
    view.width = 0.8f;
    view.height = 0.45f;
    view.distanceA = 1.0f;
    view.nearClip = 0.5f;
    view.farClip = 900.0f;

    const game::OsdRaceView& race = hud->getRaceView();
    game::OsdViewData data;
    ASSERT_TRUE(race.playerView(2, &data));
    // Left, top, width and height. The quarter starts at 0 counted from the bottom with a height
    // of 0.5, so its top edge counted from above is at 1 - 0 - 0.5 = 0.5.
    const float expected[4] = {0.0f, 0.5f, 0.5f, 0.5f}; // the bottom-left quarter
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(data.viewport[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(data.camera[3][0], 3.0f);
    EXPECT_FLOAT_EQ(data.camera[3][1], 4.0f);
    EXPECT_FLOAT_EQ(data.camera[3][2], 5.0f);
    EXPECT_FLOAT_EQ(data.camera[2][2], 1.0f) << "an unturned camera looks along minus its third axis";
    // 0.4 is half the view's width of 0.8 over its distance of 1. The height of 0.45 does not
    // enter, and using it would give a clearly different angle.
    EXPECT_NEAR(data.fovY, 2.0f * std::atan(0.4f), 1e-6f);
    EXPECT_FLOAT_EQ(data.nearClip, 0.5f);
    EXPECT_FLOAT_EQ(data.farClip, 900.0f);
    // The layout has views 0 to 3, so 4 is refused and not brought into range.
    EXPECT_FALSE(race.playerView(4, &data)) << "four views in the layout";

    game::Player driver(game::Player::eTypeProfile);
    game::OsdTransform at;
    EXPECT_FALSE(race.kartTransform(driver, &at)) << "no kart";
    game::Kart kart(game->getKartServices());
    // Only the drawn transform is set, so the position read back below can come from nowhere else.
    kart.renderTransform.row[3] = qevo::QeVector4{7.0f, 8.0f, 9.0f, 1.0f};
    driver.setKart(&kart);
    ASSERT_TRUE(race.kartTransform(driver, &at));
    EXPECT_FLOAT_EQ(at.m[3][0], 7.0f);
    EXPECT_FLOAT_EQ(at.m[3][2], 9.0f);
    EXPECT_FALSE(race.isNemesis(driver, driver));
    const char* name = nullptr;
    const game::Player* owner = nullptr;
    EXPECT_FALSE(race.corner(0, &name, &owner)) << "no corners outside Own The Corners";
    // The kart is declared after the driver and destroyed before it, so the driver gives it up
    // first and is not left pointing to a dead kart.
    driver.setKart(nullptr);
    // The camera system outlives this test's viewport manager, so the pointer is taken back before
    // the manager shuts down.
    engine.viewports = nullptr;
    cameras->setEngineServices(engine);
    viewports.shutdown();
    stop();
}

} // namespace hudgame

namespace {

std::vector<std::string>* g_traced = nullptr;
// The counterpart of captureConsole for the "GAME" channel, with a list of its own. While it is
// installed, console lines are not caught.
void keepGameTrace(const char* channel, const char* message)
{
    if (g_traced != nullptr && channel != nullptr && std::strcmp(channel, "GAME") == 0)
        g_traced->push_back(message);
}

// Message records as other systems send them: a player index past the twelve, a text without its
// terminator, a record cut short.
TEST_F(hud_module, MalformedOnScreenMessagesAreDroppedOrCutWithATrace)
{
    start(true, 1);
    module->activate();
    auto& messages = element<OsdElementOnScreenMessage>(OsdModule::kOnScreenMessage, 0);
    std::vector<std::string> traced;
    g_traced = &traced;
    // The hook returned here is the fixture's own. It is put back before the test ends, so that
    // TearDown finds the chain as it left it.
    const QeTraceHook outer = qeSetTraceHook(&keepGameTrace);

    GameMessage beyond;
    // Players are numbered 0 to 11, so 12 is the first number out of range.
    beyond.set(12, 4, true, nullptr, 0);
    bus.send(&beyond.header, "OSDONSCREENMESSAGE", sizeof(beyond));
    EXPECT_EQ(messages.record.received, 0u) << "player 12 is no player";

    GameMessage unterminated;
    unterminated.set(0, 5, true, nullptr, 7);
    // Overwrites the whole field after set, terminator included. The reader has to stop at the
    // field's end by itself, which leaves 63 characters and a terminator.
    std::memset(unterminated.text, 'x', sizeof(unterminated.text));
    bus.send(&unterminated.header, "OSDONSCREENMESSAGE", sizeof(unterminated));
    EXPECT_EQ(messages.record.kind, 5);
    EXPECT_EQ(std::strlen(messages.record.text), 63u) << "cut to 63 and terminated";

    GameMessage cut;
    cut.set(0, 6, true, nullptr, 0);
    // The record is complete in memory but announced as 40 bytes. The size passed with it is what
    // counts, so the kind stays 5 from the message before and does not become 6.
    bus.send(&cut.header, "OSDONSCREENMESSAGE", 40);
    EXPECT_EQ(messages.record.kind, 5) << "a short record is not read";

    // Restored before the assertions, because a failing ASSERT leaves the test at once and would
    // leave the hook with a list that no longer exists.
    qeSetTraceHook(outer);
    g_traced = nullptr;
    // Three messages but two traces: the dropped player and the short record. The text without a
    // terminator is cut silently.
    ASSERT_EQ(traced.size(), 2u);
    EXPECT_NE(traced[0].find("for player 12 dropped"), std::string::npos) << traced[0];
    EXPECT_NE(traced[1].find("40 bytes is too short"), std::string::npos) << traced[1];
}

} // namespace
