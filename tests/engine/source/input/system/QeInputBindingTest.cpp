// Response curves and the per-update state of bindings, read through a scripted pad library.
#include "QeFakeInputLibrary.h"
#include "input/system/QeInputActionMap.h"
#include "input/system/QeInputControlNames.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;
using qetest::QeFakeInputLibrary;

// Each row gives tuning and a raw reading, then the bounds, scale and direction setUp must derive,
// then the result. The scale is 1 / (upper - lower), and the reading becomes (raw - lower) * scale
// held to 0..1, or 1 minus that when inverted. Raw 0.7 with bounds 0.2 and 1 gives 0.5 * 1.25 =
// 0.625, which is past the 0.5 threshold and so down.
TEST(QeInputBinding, CurvesShapeTheRawReading)
{
    struct Case {
        int32_t type;
        float deadZone, saturation, raw;
        // Type 0 takes the tuning as its bounds and type 1 mirrors it: 1 - 1 = 0 and 1 - 0.2 =
        // 0.8. Types 2 and 3 halve it around the middle: 0.5 + 0.1 = 0.6 up to 1, and 0 up to 0.5
        // - 0.1 = 0.4.
        float lower, upper, scale;
        bool inverted;
        float value;
        bool down;
    };
    const Case cases[] = {
        // Defaults: dead zone 0.2, saturation 1, threshold 0.5.
        {0, 0.2f, 1.0f, 0.1f, 0.2f, 1.0f, 1.25f, false, 0.0f, false},
        {0, 0.2f, 1.0f, 0.5f, 0.2f, 1.0f, 1.25f, false, 0.375f, false},
        {0, 0.2f, 1.0f, 0.7f, 0.2f, 1.0f, 1.25f, false, 0.625f, true},
        {0, 0.2f, 1.0f, 1.2f, 0.2f, 1.0f, 1.25f, false, 1.0f, true},
        {1, 0.2f, 1.0f, 0.8f, 0.0f, 0.8f, 1.25f, true, 0.0f, false},
        {1, 0.2f, 1.0f, 0.0f, 0.0f, 0.8f, 1.25f, true, 1.0f, true},
        {2, 0.2f, 1.0f, 1.0f, 0.6f, 1.0f, 2.5f, false, 1.0f, true},
        {3, 0.2f, 1.0f, 0.5f, 0.0f, 0.4f, 2.5f, true, 0.0f, false},
        {3, 0.2f, 1.0f, 0.0f, 0.0f, 0.4f, 2.5f, true, 1.0f, true},
        // Equal bounds: a switch at the bound, no division.
        {0, 0.6f, 0.6f, 0.59f, 0.6f, 0.6f, 1.0f, false, 0.0f, false},
        {0, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 1.0f, false, 1.0f, true},
        // An unknown type keeps the default bounds whatever the tuning says.
        {-1, 0.1f, 0.5f, 0.5f, 0.2f, 1.0f, 1.25f, false, 0.375f, false},
    };
    for (const Case& c : cases) {
        QeInputBinding b;
        b.curve.type = c.type;
        b.curve.deadZone = c.deadZone;
        b.curve.saturation = c.saturation;
        // setUp derives the bounds from the three fields above, so it runs after they are set and
        // before the first reading is applied.
        b.curve.setUp();
        b.applyReading(c.raw);
        const std::string where = "type " + std::to_string(c.type) + " raw " + std::to_string(c.raw);
        EXPECT_FLOAT_EQ(b.curve.lowerBound, c.lower) << where;
        EXPECT_FLOAT_EQ(b.curve.upperBound, c.upper) << where;
        EXPECT_FLOAT_EQ(b.curve.scale, c.scale) << where;
        EXPECT_EQ(b.curve.inverted, c.inverted) << where;
        EXPECT_NEAR(b.value, c.value, 1e-6f) << where;
        EXPECT_EQ(b.down, c.down) << where;
    }
    // Names are compared with case. A name that does not match gives -1, the unknown type of the
    // last row above.
    EXPECT_EQ(QeInputResponseCurve::typeFromName("biDirectionalLower"), 3);
    EXPECT_EQ(QeInputResponseCurve::typeFromName("bidirectionallower"), -1);
}

// A program working a control as a player would: the reading rawFor gives evaluates back to the
// value, past every dead zone, and 0 is the control at rest.
TEST(QeInputBinding, RawForGivesAReadingThatEvaluatesToTheValue)
{
    struct Tuning {
        int32_t type;
        // The raw reading of the untouched control: 0 for a positive curve, 1 for a negative one,
        // and the middle for the two bidirectional ones.
        float deadZone, saturation, rest;
    };
    const Tuning tunings[] = {
        {QE_INPUT_CURVE_UNI_POSITIVE, 0.2f, 1.0f, 0.0f}, {QE_INPUT_CURVE_UNI_NEGATIVE, 0.2f, 1.0f, 1.0f},
        {QE_INPUT_CURVE_BI_UPPER, 0.2f, 1.0f, 0.5f},     {QE_INPUT_CURVE_BI_LOWER, 0.2f, 1.0f, 0.5f},
        {QE_INPUT_CURVE_BI_UPPER, 0.0f, 0.9f, 0.5f},     {QE_INPUT_CURVE_UNI_POSITIVE, 0.05f, 0.8f, 0.0f},
    };
    for (const Tuning& t : tunings) {
        QeInputResponseCurve curve;
        curve.type = t.type;
        curve.deadZone = t.deadZone;
        curve.saturation = t.saturation;
        curve.setUp();
        const std::string where = "type " + std::to_string(t.type) + " dead zone " + std::to_string(t.deadZone);
        // Zero maps to the resting position and not to the edge of the dead zone, though both
        // would evaluate to 0. With a dead zone of 0.2 the positive curve gives 0, not 0.2.
        EXPECT_FLOAT_EQ(curve.rawFor(0.0f), t.rest) << where;
        EXPECT_FLOAT_EQ(curve.evaluate(curve.rawFor(0.0f)), 0.0f) << where;
        // Even small values must land beyond the dead zone. For the first tuning 0.01 needs the
        // raw reading 0.2 + 0.01 * 0.8 = 0.208. The tolerance covers the rounding there and back.
        for (float value : {0.01f, 0.1f, 0.25f, 0.5f, 0.99f, 1.0f})
            EXPECT_NEAR(curve.evaluate(curve.rawFor(value)), value, 1e-5f) << where << " value " << value;
        // Requests outside 0..1 are held to the range: 2 acts as full travel and -1 as rest.
        EXPECT_FLOAT_EQ(curve.rawFor(2.0f), curve.rawFor(1.0f)) << where;
        EXPECT_FLOAT_EQ(curve.rawFor(-1.0f), t.rest) << where;
    }
}

namespace {

// One action, "Throttle", bound to both triggers of pad 0.
class BindingUpdate : public ::testing::Test {
protected:
    // Leaves the map with one action whose two bindings are both tied to pad 0, the starting point
    // of each test below.
    BindingUpdate()
        : pad(names.libXInput, names.xinputPad, names.xinputControls, QE_INPUT_XINPUT_CONTROLS), map(pool, &libraries)
    {
        libraries.pushBack(&pad);
        pad.initialise(nullptr, nullptr, &ignoreConnection, nullptr);
        QeInputBindingList list(pool);
        QeInputBinding b;
        b.control = QeInputActionIdWrapper("xinput_left_trigger");
        list.append(b);
        // The list holds its own copy, so b can be changed and appended again; the two bindings
        // differ only in their control.
        b.control = QeInputActionIdWrapper("xinput_right_trigger");
        list.append(b);
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(map.addAction(action, list), QE_OK);
        pad.connect(0);
        // Binding fills the bindings already in the map, so the action has to be added first.
        EXPECT_EQ(map.bindSourceAll(pad.source(0)), QE_OK);
    }
    static void ignoreConnection(void*, bool, const QeInputSourceRef*) {}

    // Members are built in the order of declaration. The pad takes its names from this reference,
    // and the map takes the pool and the library list, so those must stay above them.
    const QeInputControlNames& names = qeInputControlNames();
    qetest::QeTestPool pool;
    QeInputLibraryList libraries{pool};
    QeFakeInputLibrary pad;
    QeInputActionMap map;
    const QeInputActionIdWrapper action{"Throttle"};
};

} // namespace

TEST_F(BindingUpdate, EdgesLastOneUpdateAndTheLargerBindingWins)
{
    struct Step {
        float left, right; // raw readings; -1 is no reading
        float value;
        bool down, pressed, released;
    };
    // The rows are one continuous run: the pressed and released edges depend on the row before, so
    // rows cannot be reordered or removed alone. In the row with 0.6 and 0.84 the triggers
    // evaluate to 0.4 * 1.25 = 0.5 and 0.64 * 1.25 = 0.8, and the action takes 0.8.
    const Step steps[] = {
        {0.0f, 0.0f, 0.0f, false, false, false},
        {1.0f, 0.0f, 1.0f, true, true, false},     // pressed on the first update only
        {1.0f, 0.0f, 1.0f, true, false, false},
        {0.0f, 0.0f, 0.0f, false, false, true},    // released on the update after
        {0.0f, 0.0f, 0.0f, false, false, false},
        {0.6f, 0.84f, 0.8f, true, true, false},    // two bindings: the larger value
        {-1.0f, 0.0f, 0.0f, false, false, true},   // right let go; left has no reading
        {1.0f, 0.0f, 1.0f, true, true, false},
        {-1.0f, -1.0f, 0.0f, false, false, false}, // held, then no reading: no released edge
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        const Step& s = steps[i];
        pad.set(0, "xinput_left_trigger", s.left);
        pad.set(0, "xinput_right_trigger", s.right);
        // Both triggers are set before the single update, since an edge lasts for one update and a
        // second call would lose it.
        ASSERT_EQ(map.update(), QE_OK);
        EXPECT_NEAR(map.getActionValue(action), s.value, 1e-6f) << "step " << i;
        EXPECT_EQ(map.isActionDown(action), s.down) << "step " << i;
        EXPECT_EQ(map.isActionPressed(action), s.pressed) << "step " << i;
        EXPECT_EQ(map.isActionReleased(action), s.released) << "step " << i;
        // The map has just this one action, so the state of the whole map must equal that of the
        // action.
        EXPECT_EQ(map.isAnyDown(), s.down) << "step " << i;
    }
}

TEST_F(BindingUpdate, BindingFillsOnlyUnboundBindingsTheLibraryAccepts)
{
    // The pointer looks into the map, so the checks below see later binding changes without asking
    // again. It is also read after another action is added, so the test relies on the list staying
    // in place.
    const QeInputBindingList* list = map.findAction(action);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ((*list)[0].source, pad.source(0));
    // Bound bindings never change.
    EXPECT_EQ(map.bindSourceAll(pad.source(1)), QE_OK);
    // The list was already full, so offering pad 1 succeeds yet leaves pad 0 in both places.
    EXPECT_EQ((*list)[1].source, pad.source(0));

    // A keyboard control stays unbound against the pad.
    QeInputBindingList keys(pool);
    QeInputBinding key;
    key.control = names.keyboardControls[0x41];
    keys.append(key);
    ASSERT_EQ(map.addAction(QeInputActionIdWrapper("Horn"), keys), QE_OK);
    // Finding nothing to bind is not an error; only the source of the binding tells whether it was
    // filled.
    EXPECT_EQ(map.bindSourceAll(pad.source(1)), QE_OK);
    EXPECT_FALSE((*map.findAction(QeInputActionIdWrapper("Horn")))[0].source.isValid());

    // An empty source is refused by both calls, unlike a well-formed source that no binding uses.
    EXPECT_EQ(map.bindSourceAll(QeInputSourceRef()), QE_EINVAL);
    EXPECT_EQ(map.unbindSourceAll(QeInputSourceRef()), QE_EINVAL);
    EXPECT_EQ(map.unbindSourceAll(pad.source(3)), QE_OK); // used by none: nothing changes
    EXPECT_EQ((*list)[0].source, pad.source(0));
    EXPECT_EQ(map.unbindSourceAll(pad.source(0)), QE_OK);
    EXPECT_TRUE((*list)[0].source.isCleared());
    EXPECT_TRUE((*list)[1].source.isCleared());

    // This map has no library list to ask whether a source has a control. Its copied bindings were
    // just cleared, so there is something to fill, and the call fails instead of skipping it.
    QeInputActionMap detached(pool, nullptr);
    ASSERT_EQ(detached.addAction(action, *list), QE_OK);
    EXPECT_EQ(detached.bindSourceAll(pad.source(0)), QE_EFAULT);
}

TEST_F(BindingUpdate, AnActionWithAnEmptyListReadsNothing)
{
    // The trigger is fully pulled, so a binding that survived the emptying would read 1 and show
    // up.
    pad.set(0, "xinput_left_trigger", 1.0f);
    map.emptyBindingLists();
    ASSERT_EQ(map.update(), QE_OK);
    // Emptying removes the bindings but keeps the action itself.
    ASSERT_NE(map.findAction(action), nullptr);
    EXPECT_EQ(map.getActionValue(action), 0.0f);
    EXPECT_FALSE(map.isActionDown(action));
    // An unknown action reads 0, the same as one at rest; findAction tells the two apart.
    EXPECT_EQ(map.getActionValue(QeInputActionIdWrapper("NoSuchAction")), 0.0f);
}

TEST(QeInputBindingList, MergeReplacesTheSameOrAClearedBindingOrAppends)
{
    qetest::QeTestPool pool;
    // Builds a binding on an XInput pad. Control and source decide whether two bindings are the
    // same one, while the dead zone is tuning that merging may replace.
    auto binding = [](const char* control, uint32_t index, float deadZone) {
        QeInputBinding b;
        b.control = QeInputActionIdWrapper(control);
        b.source.library = QeInputActionIdWrapper("lib_xinput");
        b.source.kind = QeInputActionIdWrapper("xinput_pad");
        b.source.index = index;
        b.curve.deadZone = deadZone;
        return b;
    };
    QeInputBindingList mine(pool), theirs(pool);
    mine.append(binding("xinput_button_a", 0, 0.2f));
    QeInputBinding cleared = binding("xinput_button_b", 0, 0.2f);
    // The control name stays, but without a source the place counts as cleared and is free for
    // another binding.
    cleared.source = QeInputSourceRef();
    mine.append(cleared);
    theirs.append(binding("xinput_button_a", 0, 0.4f)); // same binding: tuning differs
    theirs.append(binding("xinput_button_x", 1, 0.2f)); // takes the cleared place
    theirs.append(binding("xinput_button_y", 1, 0.2f)); // appended

    // A copy is taken before mine is changed, so both ways of merging start from the same two
    // bindings.
    QeInputBindingList kept(pool);
    ASSERT_EQ(kept.assign(mine), QE_OK);
    ASSERT_EQ(kept.merge(theirs, false), QE_OK);
    // Without replace a cleared place absorbs the newcomers and nothing changes.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_FLOAT_EQ(kept[0].curve.deadZone, 0.2f);
    EXPECT_TRUE(kept[1].source.isCleared());

    // With replace, button a takes the new dead zone 0.4, button x overwrites the cleared place at
    // 1, and button y finds no cleared place left and is appended, which makes three.
    ASSERT_EQ(mine.merge(theirs, true), QE_OK);
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_FLOAT_EQ(mine[0].curve.deadZone, 0.4f);
    EXPECT_EQ(mine[1].control, QeInputActionIdWrapper("xinput_button_x"));
    EXPECT_EQ(mine[2].control, QeInputActionIdWrapper("xinput_button_y"));
}
