// The simple controls, one row per class: a button that watches "Menu Select Not Start", a switch
// asked for node 0 while at 0, a fade reversed and repeated half-way and a fade of no time, and a
// notification calling the game flow once per "notify" with its data.
#include "QeUICoreRig.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/player_input/QeUIInput.h"
#include "architecture/high_level/ui/player_input/QeUIInputContext.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

using namespace qevo;

namespace uicore {

namespace {

// Answers each action from two maps that the test fills by hand: held is the current frame and
// before is the previous one. Copying held into before turns a fresh press into a continued hold.
// An action that is true in both maps samples as no press edge, no release edge, down, value 1.0.
class HeldActions final : public QeUIInputContext {
public:
    bool hasPlayerMap(int32_t player) const override { return player == 0; }
    // The player number is ignored, and an id found in neither map samples as up with value 0.0.
    // The call still returns true, so an unheld action counts as sampled and not as missing.
    bool sampleAction(int32_t, uint32_t actionId, QeUIActionSample* out) const override
    {
        const bool down = held.count(actionId) != 0 && held.at(actionId);
        const bool wasDown = before.count(actionId) != 0 && before.at(actionId);
        *out = QeUIActionSample{down && !wasDown, !down && wasDown, down, down ? 1.0f : 0.0f};
        return true;
    }
    std::map<uint32_t, bool> held, before;
};

// Stores the attribute pointer as given and copies nothing, so a payload must stay allocated until
// the onLinkEvent call that takes the pin has returned. Without attributes the pin carries a null
// pointer.
QeUIPin pinOf(const QeStringId& signal, uint32_t target, const uint8_t* attributes = nullptr)
{
    QeUIPin pin{};
    pin.set(signal.hash, target);
    pin.attributes = attributes;
    return pin;
}

// recordFlow receives only the registered object pointer, so the log and the system reach it
// through these two globals. Both must be set before a flow callback can run, since neither is
// checked for null.
std::vector<uint32_t>* g_flowLog = nullptr;
QeUISystem* g_flowSystem = nullptr;
void recordFlow(void* object)
{
    // Packs the caller and its data into one number: object 2 with data 7 logs 2007. The two parts
    // stay readable as long as the data is below 1000.
    g_flowLog->push_back(uint32_t(reinterpret_cast<uintptr_t>(object)) * 1000 + g_flowSystem->getFlowCallData());
}

} // namespace

class ui_controls : public UICore {
protected:
    // The cast is unchecked, so it relies on the factory registered for T::kTag building a T.
    template <class T>
    T* makeNode(const char* name)
    {
        return static_cast<T*>(make(T::kTag, name));
    }
};

TEST_F(ui_controls, ButtonWithoutStartButtonWatchesSelectNotStart)
{
    auto* button = makeNode<QeUIButton>("b");
    button->setUseStartButton(false);
    button->setFocused(true);
    HeldActions actions;
    QeUIInput input(pool, &actions);
    input.initialise();
    ASSERT_EQ(QE_OK, input.addSource(0));
    // The frame holds a pointer to the input, so the same frame object shows the new samples after
    // each input.update.
    const QeUIInputFrame frame{false, 0, 0, &input};
    actions.held[qeUIHashName("Menu Select")] = true;
    input.update(1.0 / 60.0);
    fired.clear();
    EXPECT_FALSE(button->handleInput(frame)) << "\"Menu Select\" is not its action";
    // "Menu Select" is now down in both frames and has no press edge left. The press seen below
    // can therefore come only from "Menu Select Not Start", which is missing from before.
    actions.before = actions.held;
    actions.held[qeUIHashName("Menu Select Not Start")] = true;
    input.update(1.0 / 60.0);
    EXPECT_TRUE(button->handleInput(frame));
    EXPECT_TRUE(button->isPressed());
    // Signals are looked up in fired only after the event queue has been drained.
    events().drain();
    EXPECT_NE(std::find(fired.begin(), fired.end(), Fired{button->getId(), qeUISignal::pressed.hash}), fired.end());
    button->update(1.0f / 60.0f);
    EXPECT_FALSE(button->isPressed()) << "pressed lasts one update";
}

TEST_F(ui_controls, KeyListenerHoldFiresWithoutFocus)
{
    auto* listener = makeNode<QeUIKeyListener>("k");
    EXPECT_EQ(QE_ENOATTR, listener->setAction("", QeUIKeyListener::onHold)) << "an action name is required";
    ASSERT_EQ(QE_OK, listener->setAction("Menu Back", QeUIKeyListener::onHold));
    ASSERT_FALSE(listener->isFocused());
    HeldActions actions;
    QeUIInput input(pool, &actions);
    input.initialise();
    ASSERT_EQ(QE_OK, input.addSource(0));
    const QeUIInputFrame frame{false, 0, 0, &input};
    // With before empty, this sample is a press edge and a hold at once. The listener was set to
    // onHold alone, so held must be sent and pressed must not, although both conditions are met.
    actions.held[qeUIHashName("Menu Back")] = true;
    input.update(1.0 / 60.0);
    fired.clear();
    EXPECT_TRUE(listener->handleInput(frame)) << "the press is not watched, the hold is";
    events().drain();
    EXPECT_NE(std::find(fired.begin(), fired.end(), Fired{listener->getId(), qeUISignal::held.hash}), fired.end());
    EXPECT_EQ(std::find(fired.begin(), fired.end(), Fired{listener->getId(), qeUISignal::pressed.hash}), fired.end());
    listener->setEnabled(false);
    EXPECT_FALSE(listener->handleInput(frame)) << "disabled listeners take nothing";
}

TEST_F(ui_controls, LabelShowsMissingIdsInBracketsAndNoIdAsNothing)
{
    auto* label = makeNode<QeUILabel>("l");
    // The brackets mark a localised id that has no text. An id that is not localised is shown as
    // it stands, and an empty id shows nothing in either mode, so "<>" must never appear.
    const struct {
        const char* id;
        bool localised;
        const char* shown;
    } cases[] = {
        {"NO_SUCH_KEY", true, "<NO_SUCH_KEY>"},
        {"AS_WRITTEN", false, "AS_WRITTEN"},
        {"", true, ""}, // a label given no text yet (a player's name before there is one)
        {"", false, ""},
    };
    for (const auto& c : cases) {
        QeUIString shown;
        label->setStringId(c.id, c.localised);
        label->update(1.0f / 60.0f);
        ASSERT_TRUE(label->getDisplayText(shown)) << c.id;
        EXPECT_STREQ(c.shown, shown.c_str()) << "id \"" << c.id << "\"";
        shown.release();
    }
}

// A value already at its top: every increment is refused.
class AtMaximum final : public QeUIDataSource {
public:
    bool increment(QeUIDataBinding&) override { return false; }
    // Reports success without touching the binding, so the valueChanged expected below follows
    // from this answer and not from a new number.
    bool decrement(QeUIDataBinding&) override { return true; }
    const char* typeName() const override { return "AtMaximum"; }
};

TEST_F(ui_controls, ToggleAtItsMaximumAnswersNoChange)
{
    uint32_t value = 9;
    // The registry is given the address of a local variable, so the entry is removed at the end of
    // the test while the variable is still alive.
    ASSERT_EQ(QE_OK, qeUIBoundDataRegistry().add("toggle_value", &value, sizeof(value)));
    QeUIDataBinding* binding = qeUIBoundDataRegistry().getBinding("toggle_value", nullptr);
    ASSERT_NE(nullptr, binding);
    AtMaximum atMaximum;
    binding->setMarshal(&atMaximum, nullptr);
    auto* toggle = makeNode<QeUIToggle>("t");
    ASSERT_EQ(QE_OK, toggle->setBoundData(binding, 0));
    toggle->setFocused(true);
    HeldActions actions;
    QeUIInput input(pool, &actions);
    input.initialise();
    ASSERT_EQ(QE_OK, input.addSource(0));
    const QeUIInputFrame frame{false, 0, 0, &input};
    actions.held[qeUIHashName("Menu Right")] = true;
    input.update(1.0 / 60.0);
    fired.clear();
    EXPECT_TRUE(toggle->handleInput(frame)) << "the refused step still takes the input";
    // The order matters: held is copied before it is cleared. "Menu Right" then samples as
    // released and "Menu Left" as a fresh press, so the second handleInput sees one new press to
    // the left.
    actions.before = actions.held;
    actions.held.clear();
    actions.held[qeUIHashName("Menu Left")] = true;
    input.update(1.0 / 60.0);
    EXPECT_TRUE(toggle->handleInput(frame));
    events().drain();
    // The refused step to the right gives noChange alone, with no signal for the direction. The
    // accepted step to the left gives valueChanged first and toggleLeft after it.
    const std::vector<Fired> expected = {{toggle->getId(), qeUISignal::noChange.hash},
                                         {toggle->getId(), qeUISignal::valueChanged.hash},
                                         {toggle->getId(), qeUISignal::toggleLeft.hash}};
    // Focus and highlight signals, and those of other senders, are left out so that the exact
    // order of the remaining ones can be compared.
    std::vector<Fired> own;
    for (const Fired& f : fired)
        if (f.sender == toggle->getId() && f.signal != qeUISignal::focused.hash && f.signal != qeUISignal::highlighted.hash)
            own.push_back(f);
    EXPECT_EQ(expected, own);
    // The source is a local object, so it is detached from the binding before it goes out of
    // scope.
    binding->setMarshal(nullptr, nullptr);
    qeUIBoundDataRegistry().remove("toggle_value");
}

TEST_F(ui_controls, SwitchToNodeZeroAtZeroSendsNothing)
{
    auto* sw = makeNode<QeUISwitch>("sw");
    auto* a = static_cast<ProbeNode*>(make(ProbeNode::kTag, "a", sw));
    auto* b = static_cast<ProbeNode*>(make(ProbeNode::kTag, "b", sw));
    // The switch picks its child by name id, so these numbers are what the node attribute is
    // matched against.
    a->setNameId(0);
    b->setNameId(5);
    // A pin without attributes asks for node 0, which is already the current one. Neither child
    // may get a hide or a show.
    sw->onLinkEvent(pinOf(qeUISignal::switchTo, sw->getId()), nullptr, nullptr, 0);
    EXPECT_TRUE(a->received.empty());
    EXPECT_TRUE(b->received.empty());
    uint32_t id = qeUIHashName("node");
    const QeUIAttributeType type = QeUIAttributeType::ui32;
    uint8_t* payload = nullptr;
    // Builds a block with room for one ui32 attribute; the value is written separately by
    // qeUISetAttribute. The block comes from the pool and belongs to the test, which gives it back
    // at the end.
    ASSERT_EQ(QE_OK, qeUIBuildAttributes(pool, &id, &type, 1, &payload));
    const uint32_t five = 5;
    qeUISetAttribute(payload, id, type, &five);
    sw->onLinkEvent(pinOf(qeUISignal::switchTo, sw->getId(), payload), nullptr, nullptr, 0);
    // Going from 0 to 5 hides the child being left and shows the one chosen, one signal each. The
    // earlier request added nothing to either list.
    EXPECT_EQ(std::vector<uint32_t>{qeUISignal::hide.hash}, a->received);
    EXPECT_EQ(std::vector<uint32_t>{qeUISignal::show.hash}, b->received);
    EXPECT_EQ(5, sw->getCurrent());
    pool.deallocate(payload);
}

TEST_F(ui_controls, FadeDownHalfWayContinuesDown)
{
    auto* fade = makeNode<QeUIFade>("f");
    // With a fade time of one second the level moves by the seconds passed: 0.5 s down from 1.0
    // gives 0.5, and another 0.25 s gives 0.25.
    fade->setFadeTime(1.0f);
    fade->onLinkEvent(pinOf(qeUISignal::fadeDown, fade->getId()), nullptr, nullptr, 0);
    EXPECT_FLOAT_EQ(1.0f, fade->getLevel());
    fade->update(0.5f);
    EXPECT_FLOAT_EQ(0.5f, fade->getLevel());
    // A fade that started over here would jump back to 1.0 and be seen as a flash.
    fade->onLinkEvent(pinOf(qeUISignal::fadeDown, fade->getId()), nullptr, nullptr, 0);
    EXPECT_FLOAT_EQ(0.5f, fade->getLevel()) << "a second fadeDown under way changes nothing";
    fade->update(0.25f);
    EXPECT_FLOAT_EQ(0.25f, fade->getLevel());
    // The downward fade is three quarters done, so the upward one has to start one quarter done to
    // keep the level at 0.25. Starting from its beginning would drop the level to 0.
    fade->onLinkEvent(pinOf(qeUISignal::fadeUp, fade->getId()), nullptr, nullptr, 0);
    EXPECT_FLOAT_EQ(0.25f, fade->getLevel()) << "reversed from the mirrored point";
    // Only 0.75 s of the way up is left, so a full second runs past the end and the level must
    // stop at 1.0.
    fade->update(1.0f);
    EXPECT_FLOAT_EQ(1.0f, fade->getLevel());
    events().drain();
    EXPECT_NE(std::find(fired.begin(), fired.end(), Fired{fade->getId(), qeUISignal::fadedUp.hash}), fired.end());
}

TEST_F(ui_controls, FadeOfNoTimeJumpsToItsEnd)
{
    auto* fade = makeNode<QeUIFade>("f0");
    // A fade time of zero cannot be used as a divisor: 0/0 would give NaN, hence the explicit
    // check below.
    fade->setFadeTime(0.0f);
    fade->onLinkEvent(pinOf(qeUISignal::fadeDown, fade->getId()), nullptr, nullptr, 0);
    fade->update(1.0f / 60.0f);
    EXPECT_EQ(0.0f, fade->getLevel());
    EXPECT_FALSE(std::isnan(fade->getLevel()));
    // The level is read with no update in between, so a fade up of no time has to reach its end
    // inside the event call itself.
    fade->onLinkEvent(pinOf(qeUISignal::fadeUp, fade->getId()), nullptr, nullptr, 0);
    EXPECT_EQ(1.0f, fade->getLevel());
}

TEST_F(ui_controls, NotificationCallsTheFlowOncePerNotifyInOrderWithData)
{
    std::vector<uint32_t> log;
    g_flowLog = &log;
    g_flowSystem = &system;
    ASSERT_EQ(QE_OK, system.addFlowCallback("feComplete", &recordFlow, reinterpret_cast<void*>(uintptr_t(1))));
    // Same name and same function as the line before, with a different object. Both registrations
    // count, and they are called in the order they were added.
    ASSERT_EQ(QE_OK, system.addFlowCallback("feComplete", &recordFlow, reinterpret_cast<void*>(uintptr_t(2))));
    auto* note = makeNode<QeUINotification>("n");
    note->setNotifyName("feComplete");
    uint32_t id = qeUIHashName("data");
    const QeUIAttributeType type = QeUIAttributeType::ui32;
    uint8_t* payload = nullptr;
    ASSERT_EQ(QE_OK, qeUIBuildAttributes(pool, &id, &type, 1, &payload));
    const uint32_t seven = 7;
    qeUISetAttribute(payload, id, type, &seven);
    note->onLinkEvent(pinOf(qeUISignal::notify, note->getId(), payload), nullptr, nullptr, 0);
    note->onLinkEvent(pinOf(qeUISignal::notify, note->getId()), nullptr, nullptr, 0);
    // The first notify carries 7 and reaches object 1, then object 2. The second has no payload,
    // so its data reads 0 and nothing is left over from the first.
    EXPECT_EQ((std::vector<uint32_t>{1007, 2007, 1000, 2000}), log);
    // The data is there only for the length of the callbacks; afterwards it reads 0 again.
    EXPECT_EQ(0u, system.getFlowCallData());
    pool.deallocate(payload);
    // Removal names the object as well, since name and function alone would match both
    // registrations.
    system.removeFlowCallback("feComplete", &recordFlow, reinterpret_cast<void*>(uintptr_t(1)));
    system.removeFlowCallback("feComplete", &recordFlow, reinterpret_cast<void*>(uintptr_t(2)));
}

} // namespace uicore
