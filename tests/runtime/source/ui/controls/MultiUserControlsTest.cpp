// The controls several local players drive at once, each with its own pad: the grid's cursors with
// their key repeat, highlights and markers, select and back; the key listener's device bit; the
// toggle's steps. Devices are a test double whose presses and holds the test sets each update.
#include "ui/controls/MultiUserControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "gameplay/players/PlayerSystems.h"
#include "QeUIDocumentWriter.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/DataSourceFamilies.h"
#include "ui/controls/EventAttributes.h"
#include "ui/controls/MenuDevices.h"
#include "ui/controls/TeamSelectControls.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <string>
#include <vector>

using namespace qevo;
using game::Player;
using game::PlayerSystem;

namespace {

// Four pads; a test sets what is pressed and held this update.
class HeldDevices final : public ui::MenuDevices {
public:
    static constexpr uint32_t kCount = 4;
    uint32_t count() const override { return kCount; }
    const void* device(uint32_t index) const override { return &pads[index]; }
    int32_t controllerIndex(uint32_t index) const override { return int32_t(index); }
    int32_t userIndex(uint32_t index) const override { return int32_t(index); }
    const char* kindName(uint32_t) const override { return "xinput_pad"; }
    bool pressed(uint32_t index, ui::MenuPress action) const override { return has(presses, index, action); }
    bool held(uint32_t index, ui::MenuPress action) const override { return has(holds, index, action); }
    void press(uint32_t index, ui::MenuPress action)
    {
        presses[index] |= bit(action);
        holds[index] |= bit(action);
    }
    void hold(uint32_t index, ui::MenuPress action) { holds[index] |= bit(action); }
    // Another action's press; only a watched one is heard.
    void pressNamed(uint32_t index, const char* name) { namedPresses.push_back({index, name}); }
    bool watchAction(const char* name) const override
    {
        if (MenuDevices::watchAction(name))
            return true;
        watched.push_back(name);
        return true;
    }
    bool actionPressed(uint32_t index, const char* name) const override
    {
        if (MenuDevices::actionPressed(index, name))
            return true;
        const bool isWatched = std::find(watched.begin(), watched.end(), name) != watched.end();
        for (const auto& press : namedPresses)
            if (isWatched && press.first == index && press.second == name)
                return true;
        return false;
    }
    void release()
    {
        std::fill(std::begin(presses), std::end(presses), 0u);
        std::fill(std::begin(holds), std::end(holds), 0u);
        namedPresses.clear();
    }
    const void* pad(uint32_t index) const { return &pads[index]; }

private:
    static uint32_t bit(ui::MenuPress action) { return 1u << uint32_t(action); }
    static bool has(const uint32_t (&bits)[kCount], uint32_t index, ui::MenuPress action)
    {
        return index < kCount && (bits[index] & bit(action)) != 0;
    }
    char pads[kCount] = {};
    uint32_t presses[kCount] = {};
    uint32_t holds[kCount] = {};
    std::vector<std::pair<uint32_t, std::string>> namedPresses;
    mutable std::vector<std::string> watched;
};

// A per-quadrant list of a fixed number of items.
class Cursors final : public ui::QuadrantListSource {
public:
    uint32_t getItemCount(QeUIDataBinding&) override { return items; }
    const char* typeName() const override { return "TestCursors"; }
    int32_t selectedOf(uint32_t quadrant) const { return selected[quadrant]; }
    uint32_t items = 16;
};

// A cell that keeps the signals it hears and its highlight.
class CellProbe final : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qeFourCC("CPRB");
    explicit CellProbe(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return typeInfo.getClassName(); }
    uint32_t typeTag() const override { return kTag; }
    void onLinkEvent(const QeUIPin& pin, QeUINodeBase* sender, QeUINodeBase* node, uint32_t source) override
    {
        heard.push_back(pin.toPin);
        QeUIControl::onLinkEvent(pin, sender, node, source);
    }
    void setHighlighted(bool on) override
    {
        lit = on;
        QeUIControl::setHighlighted(on);
    }
    // The markers heard since the last call, by name.
    std::vector<std::string> markers()
    {
        std::vector<std::string> out;
        for (uint32_t signal : heard)
            for (uint32_t k = 1; k <= 4; ++k)
                for (uint32_t p = 1; p <= 4; ++p)
                    if (signal == qeUIHashName(("pos_" + std::to_string(k) + "_player_" + std::to_string(p)).c_str()))
                        out.push_back(std::to_string(k) + "," + std::to_string(p));
        heard.clear();
        return out;
    }
    std::vector<uint32_t> heard;
    bool lit = false;
};
const QeObjectTypeInfo CellProbe::typeInfo("CellProbe", "CellProbe", &QeUIControl::typeInfo);

// A node that keeps the "quadrant", "data" and "dataIndex" of every "heard" it receives.
class AttributeProbe final : public QeUIControl {
public:
    static const QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qeFourCC("APRB");
    explicit AttributeProbe(QeUIOwner* owner) : QeUIControl(owner) {}
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return typeInfo.getClassName(); }
    uint32_t typeTag() const override { return kTag; }
    void onLinkEvent(const QeUIPin& pin, QeUINodeBase*, QeUINodeBase*, uint32_t) override
    {
        if (pin.toPin != qeUIHashName("heard") || pin.attributes == nullptr)
            return;
        std::vector<int32_t> values;
        for (const char* name : {"quadrant", "data", "dataIndex"}) {
            int32_t value = -1;
            ui::readEventInt(pin.attributes, qeUIAttributesSize(pin.attributes), qeUIHashName(name), &value);
            values.push_back(value);
        }
        seen.push_back(values);
    }
    std::vector<std::vector<int32_t>> seen;
};
const QeObjectTypeInfo AttributeProbe::typeInfo("AttributeProbe", "AttributeProbe", &QeUIControl::typeInfo);

class MultiUser : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(ui::registerControlClass<CellProbe>(module, 0), QE_OK);
        ASSERT_EQ(ui::registerControlClass<AttributeProbe>(module, 0), QE_OK);
        services.players = &players;
        services.devices = &devices;
    }
    void TearDown() override
    {
        for (ui::MultiUserGrid* grid : grids)
            grid->release(); // its cells go with it
        for (auto made = controls.rbegin(); made != controls.rend(); ++made)
            destroy(made->second, made->first);
        if (attributes != nullptr)
            module.getAllocator().deallocate(attributes);
        FrontEndRig::TearDown();
    }
    template <class Control>
    Control* make()
    {
        auto* control = FrontEndRig::make<Control>();
        if (control != nullptr)
            controls.emplace_back(Control::kTag, control);
        return control;
    }
    // Local players on pads 0 to n - 1, local indices 0 to n - 1.
    void addLocals(uint32_t n)
    {
        for (uint32_t pad = 0; pad < n; ++pad) {
            Player* player = players.addPlayer(Player::eTypeProfile, devices.pad(pad));
            players.setPad(*player, devices.pad(pad), int32_t(pad), int32_t(pad));
        }
    }
    // A grid of `columns` columns over 8 probe cells and the test's cursors.
    ui::MultiUserGrid* makeGrid(uint32_t columns)
    {
        auto* grid = make<ui::MultiUserGrid>();
        if (grid == nullptr)
            return nullptr;
        grids.push_back(grid);
        grid->configure(services);
        grid->setColumns(columns);
        grid->setSource(&binding, &cursors);
        for (uint32_t i = 0; i < 8; ++i) {
            cells[i] = FrontEndRig::make<CellProbe>();
            if (cells[i] == nullptr || grid->attachChild(cells[i]) != QE_OK)
                ADD_FAILURE() << "cell " << i;
        }
        return grid;
    }
    // `from`'s "pressed" or "advance" reach the probe with room for the three integers.
    AttributeProbe* probeFor(QeUINodeBase& from, const char* signal)
    {
        auto* probe = make<AttributeProbe>();
        EXPECT_EQ(probe->setId(0x41505242u), QE_OK);
        const uint32_t ids[] = {qeUIHashName("quadrant"), qeUIHashName("data"), qeUIHashName("dataIndex")};
        const QeUIAttributeType types[] = {QeUIAttributeType::ui32, QeUIAttributeType::ui32, QeUIAttributeType::ui32};
        EXPECT_EQ(qeUIBuildAttributes(module.getAllocator(), ids, types, 3, &attributes), QE_OK);
        EXPECT_EQ(dispatcher->addPin(from.getEventLinks(), QeUILink::Kind::event, qeUIHashName(signal),
                                     qeUIHashName("heard"), probe->getId(), attributes),
                  QE_OK);
        attributes = nullptr; // the pin owns it now
        return probe;
    }

    std::vector<std::pair<uint32_t, QeUINodeBase*>> controls; // class tag, control
    std::vector<ui::MultiUserGrid*> grids;
    PlayerSystem players;
    HeldDevices devices;
    ui::SignInServices services;
    QeUIDataBinding binding{"cursors"};
    Cursors cursors;
    CellProbe* cells[8] = {};
    uint8_t* attributes = nullptr;
};

} // namespace

// A held direction moves at once, again once more than 0.4 s have passed and then each time more
// than 0.2 s have; a release and a new press start over with the long delay. At 0.03 s an update
// the timer falls below 0 on the 14th update (0.42 s), then every 7th (0.21 s).
TEST_F(MultiUser, AHeldDirectionRepeatsAfterTheFirstDelayThenAtTheInterval)
{
    addLocals(1);
    ui::MultiUserGrid* grid = makeGrid(16);
    ASSERT_NE(grid, nullptr);
    grid->activatePlayer(0);
    constexpr float dt = 0.03f;
    std::vector<int> moves; // the updates that moved the cursor, counted from the press
    int32_t last = cursors.selectedOf(0);
    const auto run = [&](int updates) {
        for (int n = 0; n < updates; ++n) {
            devices.release();
            if (n == 0)
                devices.press(0, ui::MenuPress::right);
            else
                devices.hold(0, ui::MenuPress::right);
            grid->scanDevices(dt);
            if (cursors.selectedOf(0) != last) {
                moves.push_back(n);
                last = cursors.selectedOf(0);
            }
        }
    };
    run(30);
    EXPECT_EQ(moves, (std::vector<int>{0, 14, 21, 28}));
    devices.release();
    grid->scanDevices(dt);
    moves.clear();
    run(20);
    EXPECT_EQ(moves, (std::vector<int>{0, 14})) << "the long delay again";
}

// Players 0 and 2 on cell 0: it lights with the first and hears the markers of both in local
// order; one leaving keeps the light, the last leaving puts it out. A cursor that moves away
// renumbers both cells.
TEST_F(MultiUser, PlayersOnOneCellShareItsHighlightAndMarkers)
{
    addLocals(3);
    ui::MultiUserGrid* grid = makeGrid(4);
    ASSERT_NE(grid, nullptr);
    grid->activatePlayer(0);
    EXPECT_TRUE(cells[0]->lit);
    EXPECT_EQ(cells[0]->markers(), std::vector<std::string>{"1,1"});
    grid->activatePlayer(2);
    EXPECT_EQ(cells[0]->markers(), (std::vector<std::string>{"1,1", "2,3"}));
    grid->deactivatePlayer(2);
    EXPECT_TRUE(cells[0]->lit) << "player 0 is still on it";
    grid->deactivatePlayer(0);
    EXPECT_FALSE(cells[0]->lit);

    grid->activatePlayer(0);
    grid->activatePlayer(2);
    cells[0]->markers();
    devices.press(0, ui::MenuPress::right);
    grid->scanDevices(1.0f / 60.0f);
    devices.release();
    EXPECT_EQ(cursors.selectedOf(0), 1);
    EXPECT_TRUE(cells[1]->lit);
    EXPECT_EQ(cells[1]->markers(), std::vector<std::string>{"1,1"});
    EXPECT_TRUE(cells[0]->lit) << "player 2 stayed";
    EXPECT_EQ(cells[0]->markers(), (std::vector<std::string>{"1,2", "2,3"})) << "the players left on it, renumbered";
}

// The grid's edges and its select and back: a move off the first column that cannot scroll is
// invalid; select on an enabled cell advances with the player and the cell, on a disabled one it
// is invalid; back retreats.
TEST_F(MultiUser, TheGridsEdgesSelectAndBack)
{
    const std::initializer_list<const char*> names = {"value_changed", "invalid_move", "advance", "retreat"};
    addLocals(2);
    ui::MultiUserGrid* grid = makeGrid(4);
    ASSERT_NE(grid, nullptr);
    AttributeProbe* probe = probeFor(*grid, "advance");
    grid->activatePlayer(0);
    grid->activatePlayer(1);
    heard(names);
    struct Step {
        uint32_t pad;
        ui::MenuPress press;
        std::vector<std::string> heard;
        int32_t selected;
    };
    const Step steps[] = {
        {0, ui::MenuPress::left, {"invalid_move"}, 0},
        {0, ui::MenuPress::up, {"invalid_move"}, 0},
        {0, ui::MenuPress::down, {"value_changed"}, 4},
        {1, ui::MenuPress::right, {"value_changed"}, 1},
        {1, ui::MenuPress::back, {"retreat"}, 1},
    };
    for (const Step& step : steps) {
        devices.press(step.pad, step.press);
        grid->scanDevices(1.0f / 60.0f);
        devices.release();
        EXPECT_EQ(heard(names), step.heard) << ui::menuPressName(step.press);
        EXPECT_EQ(cursors.selectedOf(step.pad), step.selected) << ui::menuPressName(step.press);
    }
    devices.press(1, ui::MenuPress::select);
    grid->scanDevices(1.0f / 60.0f);
    devices.release();
    EXPECT_EQ(probe->seen, (std::vector<std::vector<int32_t>>{{1, 0, 1}})) << "player 1 chose cell 1";
    cells[4]->setEnabled(false);
    devices.press(0, ui::MenuPress::select);
    grid->scanDevices(1.0f / 60.0f);
    devices.release();
    EXPECT_EQ(heard(names), std::vector<std::string>{"invalid_move"}) << "cell 4 is disabled";
    EXPECT_EQ(probe->seen.size(), 1u);
}

// The key listener: "activate" without a quadrant serves exactly the players present; a press on
// device 2 carries its bit, 4.
TEST_F(MultiUser, AKeyListenersPressCarriesThePressersDeviceBit)
{
    addLocals(3);
    players.removePlayer(0); // pads 1 and 2 are left, local indices 0 and 1
    players.recomputeLocalIndices();
    auto* listener = make<ui::MultiUserKeyListener>();
    ASSERT_NE(listener, nullptr);
    listener->configure(services, "Menu Select");
    AttributeProbe* probe = probeFor(*listener, "pressed");
    send(*listener, "activate");
    EXPECT_TRUE(listener->isActive(0));
    EXPECT_TRUE(listener->isActive(1));
    EXPECT_FALSE(listener->isActive(2));
    EXPECT_EQ(count("activated"), 1);
    devices.press(2, ui::MenuPress::select);
    devices.press(0, ui::MenuPress::select); // a pad nobody holds
    listener->scanDevices();
    devices.release();
    EXPECT_EQ(probe->seen, (std::vector<std::vector<int32_t>>{{1, 4, 0}}));
    send(*listener, "deactivate");
    EXPECT_FALSE(listener->isActive(0));
    EXPECT_EQ(count("deactivated"), 1);

    // Another action is watched on the devices and heard like a menu action.
    auto* other = make<ui::MultiUserKeyListener>();
    ASSERT_NE(other, nullptr);
    other->configure(services, "Jump");
    AttributeProbe* jumps = probeFor(*other, "pressed");
    send(*other, "activate");
    devices.press(1, ui::MenuPress::select);
    EXPECT_FALSE(other->scanDevices()) << "Select is not its action";
    devices.release();
    devices.pressNamed(1, "Jump");
    EXPECT_TRUE(other->scanDevices());
    devices.release();
    EXPECT_EQ(jumps->seen, (std::vector<std::vector<int32_t>>{{0, 2, 0}})) << "quadrant 0 on pad 1";
}

// The toggle steps the bound value for each active player that presses left or right; at the
// end of the list a press is "no_change" and the next player is looked at.
TEST_F(MultiUser, AToggleStepsForEachPlayerAndSaysWhenItCannot)
{
    const std::initializer_list<const char*> names = {"value_changed", "toggle_left", "toggle_right", "no_change"};
    addLocals(2);
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    int32_t value = 0;
    ASSERT_EQ(registry.add("multi_user_toggle", &value, sizeof(value)), QE_OK);
    QeUIDataBinding* bound = registry.getBinding("multi_user_toggle", nullptr);
    ASSERT_NE(bound, nullptr);
    Cursors options;
    options.items = 3;
    bound->setMarshal(&options, nullptr);
    auto* toggle = make<ui::MultiUserToggle>();
    ASSERT_NE(toggle, nullptr);
    toggle->configure(services);
    ASSERT_EQ(toggle->setBoundData(bound, 0), QE_OK);
    send(*toggle, "activate");
    EXPECT_FALSE(toggle->isActive(0)) << "without a quadrant no flag changes";
    for (uint32_t q = 0; q < 2; ++q) {
        QeUIPin pin;
        pin.set(qeUIHashName("activate"), toggle->getId());
        const uint32_t id = qeUIHashName("quadrant");
        const QeUIAttributeType type = QeUIAttributeType::ui32;
        uint8_t* block = nullptr;
        ASSERT_EQ(qeUIBuildAttributes(module.getAllocator(), &id, &type, 1, &block), QE_OK);
        const int32_t quadrant = int32_t(q);
        ASSERT_EQ(qeUISetAttribute(block, id, type, &quadrant), QE_OK);
        pin.attributes = block;
        toggle->onLinkEvent(pin, nullptr, toggle, 0);
        module.getAllocator().deallocate(block);
        EXPECT_TRUE(toggle->isActive(q));
    }
    heard(names);
    devices.press(0, ui::MenuPress::left); // already at the first option
    devices.press(1, ui::MenuPress::right);
    EXPECT_TRUE(toggle->scanDevices());
    devices.release();
    EXPECT_EQ(heard(names), (std::vector<std::string>{"no_change", "value_changed", "toggle_right"}));
    EXPECT_EQ(options.getSelectedIndex(), 1);
    bound->setMarshal(nullptr, nullptr);
    registry.remove("multi_user_toggle");
}

// A banner toggle's step carries its own current row into the second binding.
TEST_F(MultiUser, ABannerTogglesStepMovesTheSecondValueToItsRow)
{
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    int32_t first = 0, second = 0;
    ASSERT_EQ(registry.add("banner_one", &first, sizeof(first)), QE_OK);
    ASSERT_EQ(registry.add("banner_two", &second, sizeof(second)), QE_OK);
    QeUIDataBinding* own = registry.getBinding("banner_one", nullptr);
    QeUIDataBinding* other = registry.getBinding("banner_two", nullptr);
    ASSERT_TRUE(own != nullptr && other != nullptr);
    Cursors ownList, otherList;
    own->setMarshal(&ownList, nullptr);
    other->setMarshal(&otherList, nullptr);
    auto* toggle = make<ui::PlayerBannerToggle>();
    ASSERT_NE(toggle, nullptr);
    toggle->setSecondBinding(other);
    ASSERT_TRUE(ownList.setIndex(*own, 5));
    toggle->onStepped(*own);
    uint32_t row = 0;
    ASSERT_TRUE(otherList.getCurrentIndex(*other, &row));
    EXPECT_EQ(row, 5u);
    const uint32_t before = other->getReferences();
    toggle->release();
    EXPECT_EQ(other->getReferences(), before - 1) << "released with the control";
    own->setMarshal(nullptr, nullptr);
    other->setMarshal(nullptr, nullptr);
    registry.releaseBinding(own);
    registry.remove("banner_one");
    registry.remove("banner_two");
}

// The single-user list acts on the first shown update after being hidden, and swallows the rest.
TEST_F(MultiUser, ASingleUserListActsOnceEachTimeItIsShownAgain)
{
    auto* list = make<ui::SingleUserListControl>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getPlayerIndex(), -1);
    EXPECT_FALSE(list->isMainMenu());
    QeUIInputFrame input{};
    list->setVisible(true);
    list->setParentVisible(true);
    EXPECT_TRUE(list->handleInput(input)) << "shown without having been hidden: taken";
    list->setVisible(false);
    EXPECT_FALSE(list->handleInput(input)) << "hidden: not taken";
    list->setVisible(true);
    list->handleInput(input); // the list's own turn
    EXPECT_TRUE(list->handleInput(input)) << "then taken again";
}

// An unfocused single list takes the focus on the input its auto-focus flags name (by default
// "autoFocus" on, "funcAutoFocus" off): on plain input, not on navigation input, and never while
// it is not focusable.
TEST_F(MultiUser, ASingleUserListTakesTheFocusOnTheInputItsFlagsName)
{
    struct Case {
        bool navigation;
        bool focusable;
        bool focused;
    };
    const Case cases[] = {{false, true, true}, {true, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        auto* list = make<ui::SingleUserListControl>();
        ASSERT_NE(list, nullptr);
        list->setVisible(true);
        list->setParentVisible(true);
        list->setFlag(qevo::QeUINodeBase::focusable, c.focusable);
        QeUIInputFrame input{};
        input.navigation = c.navigation;
        list->handleInput(input);
        EXPECT_EQ(list->isFocused(), c.focused) << "navigation " << c.navigation << ", focusable " << c.focusable;
    }
}

// The party invite listener invites each pressing device once per active player and emits nothing.
TEST_F(MultiUser, APartyInviteListenerInvitesWithoutAWord)
{
    addLocals(2);
    auto* party = make<ui::PartyInviteKeyListener>();
    ASSERT_NE(party, nullptr);
    party->configure(services, "Menu Select");
    send(*party, "activate");
    heard({"pressed", "activated"});
    devices.press(3, ui::MenuPress::select); // any device, not only the players'
    EXPECT_FALSE(party->scanDevices());
    devices.release();
    EXPECT_EQ(party->getInvitesAsked(), 2u) << "once for each of the two active players";
    EXPECT_EQ(count("pressed"), 0);
}

// A viewport's animation plays the colour sequence of the local player shown in it, named by that
// player's local index; a viewport without a player, or a context that names none, plays nothing.
// It hears "refresh" alone: the XAnim node's own "startSequence" does not reach it.
TEST_F(MultiUser, AViewportAnimationPlaysTheColourOfItsPlayer)
{
    // Sequence ids are the djb2 hashes, as signed 32-bit values, of "player_1_colour" and "player_2_colour".
    const std::string source = R"(<xanim anim_id="31">
  <sequence id="-1703405643"><Wait time="5"/></sequence>
  <sequence id="-2034635626"><Wait time="5"/></sequence>
</xanim>)";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(qetool::buildUIDocument(source.data(), source.size(), &bytes, &error)) << error;
    int32_t animId = 0;
    ASSERT_EQ(module.getUISystem()->onXAnimAssetload(bytes.data(), uint32_t(bytes.size()), &animId), QE_OK);
    addLocals(2);
    players.assignTeamSlots(); // the viewport order
    struct Case {
        const char* context;
        int32_t viewport;
        int32_t sequence; // -1: none plays
    };
    const Case cases[] = {
        {"viewport_1", 0, 0},
        {"viewport_2", 1, 1},
        {"viewport_3", 2, -1}, // no third player
        {"viewport_0", -1, -1},
        {"", -1, -1},
    };
    for (const Case& c : cases) {
        auto* anim = make<ui::PlayerIdViewportAnim>();
        ASSERT_NE(anim, nullptr);
        anim->configure(&players);
        anim->setAnimId(animId);
        anim->setContext(c.context);
        EXPECT_EQ(anim->getViewportIndex(), c.viewport) << c.context;
        send(*anim, "refresh");
        EXPECT_EQ(anim->getCurrentSequence(), c.sequence) << c.context;
        send(*anim, "startSequence"); // the XAnim node would stop the sequence before looking for another
        EXPECT_EQ(anim->getCurrentSequence(), c.sequence) << c.context << ": only refresh is heard";
    }
    EXPECT_EQ(module.getUISystem()->removeXAnimDatabase(animId), QE_OK);
    auto* unloaded = make<ui::PlayerIdViewportAnim>();
    ASSERT_NE(unloaded, nullptr);
    unloaded->configure(&players);
    unloaded->setAnimId(animId);
    unloaded->setContext("viewport_1");
    send(*unloaded, "refresh");
    EXPECT_EQ(unloaded->getCurrentSequence(), -1) << "no database, nothing plays";
}

// A grid given no list by code serves its players from the list its layout bound, once that is a
// per-quadrant list: the team-select marshal's. Bound to any other marshal it serves nobody.
TEST_F(MultiUser, AGridTakesThePerQuadrantListItsLayoutBound)
{
    addLocals(1);
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    int32_t value = 0;
    ASSERT_EQ(registry.add("grid_list", &value, sizeof(value)), QE_OK);
    ui::UIMarshalTeamSelectGrid teams;
    ui::TeamSelectServices teamServices;
    teamServices.players = &players;
    teams.setServices(teamServices);
    struct Case {
        const char* name;
        ui::GameDataSource* marshal;
        bool served;
    };
    const Case cases[] = {{"team select", &teams, true}, {"plain list", &cursors, false}};
    for (const Case& c : cases) {
        QeUIDataBinding* bound = registry.getBinding("grid_list", nullptr);
        ASSERT_NE(bound, nullptr);
        bound->setMarshal(c.marshal, nullptr);
        auto* grid = make<ui::MultiUserGrid>();
        ASSERT_NE(grid, nullptr);
        grid->configure(services);
        grid->setColumns(4);
        ASSERT_EQ(grid->setBoundData(bound, 0), QE_OK); // the grid's release drops the reference
        CellProbe* cell = FrontEndRig::make<CellProbe>();
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(grid->attachChild(cell), QE_OK);
        grid->activatePlayer(0);
        heard({"advance", "invalid_move"});
        devices.press(0, ui::MenuPress::select);
        EXPECT_EQ(grid->scanDevices(0.03f), c.served) << c.name;
        devices.release();
        EXPECT_EQ(heard({"advance", "invalid_move"}), c.served ? std::vector<std::string>{"advance"} : std::vector<std::string>{})
            << c.name;
        grids.push_back(grid);
    }
    registry.remove("grid_list");
}
