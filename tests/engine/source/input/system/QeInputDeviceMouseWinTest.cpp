// The mouse library through the window's listener: clicks shorter than a frame, held buttons,
// the wheel, focus loss, the cursor's clamping and normalising, and the input system's link to
// the mouse state.
#include "input/system/QeInputDeviceMouseWin.h"

#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "input/system/QeInputBinding.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputMouseState.h"
#include "input/system/QeInputSystem.h"
#include "renderer/device/window/QeWindow.h"
#include "support/QeFakeWindowInput.h"
#include "support/QeTestPool.h"
#include "support/QeTestWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;

namespace {

// Sends fake mouse records to a mouse library on a test window and checks what its controls read
// from one poll to the next. Presses, releases and wheel steps become values that belong to a
// poll, so the tests depend on which records arrive before which poll, and pollLeft() stands for
// one frame. The cursor is checked apart from this, straight from the mouse state. The last test
// hands a library to the input system and follows its link to the mouse state until shutdown.
class MouseLibrary : public ::testing::Test {
protected:
    MouseLibrary() : window(nullptr), mouse(&pool, &window)
    {
        qetest::openTestWindow(window);
    }
    // Pumps the window, polls, and gives "down up" of the left button.
    std::string pollLeft()
    {
        // The order matters: pumping passes waiting records to the listener, and the poll then
        // turns them into this frame's values. Without the pump, the poll would miss the records
        // just sent.
        window.pumpMessages();
        mouse.poll(0.016);
        // Both controls go into one string, so a single comparison covers the pair: "1 0" is down,
        // "0 1" is the frame of the release and "0 0" is idle.
        return std::to_string(int(read("win_mouse_left_button_down"))) + " " +
               std::to_string(int(read("win_mouse_left_button_up")));
    }
    // Neither pumps nor polls, so it repeats the values of the last poll. Call pollLeft() first to
    // see new records.
    float read(const char* control) { return mouse.getValue(source(), QeInputActionIdWrapper(control)); }
    static QeInputSourceRef source()
    {
        QeInputSourceRef s;
        s.library = qeInputControlNames().libMouse;
        s.kind = qeInputControlNames().mouse;
        s.index = 0;
        return s;
    }

    // The mouse is declared last and so destroyed first, while the pool and window it points to
    // still exist.
    qetest::QeTestPool pool;
    qetest::QeFakeWindowInput input;
    QeWindow window;
    QeInputDeviceMouseWin mouse;
};

} // namespace

TEST_F(MouseLibrary, ClickWithinOneFrameReadsDownThenUpThenNothing)
{
    ASSERT_EQ(mouse.initialise(nullptr, nullptr, nullptr, nullptr), QE_OK);
    // Press and release both arrive before the first poll. The click is spread over the next two
    // polls, down and then up, so a reader that looks once a frame does not miss it.
    input.mouse(w32::kRiMouseLeftDown);
    input.mouse(w32::kRiMouseLeftUp);
    EXPECT_EQ(pollLeft(), "1 0");
    EXPECT_EQ(pollLeft(), "0 1");
    EXPECT_EQ(pollLeft(), "0 0");

    // Traced over five polls: down, held, still down although the release has arrived, up,
    // nothing. The up value comes one poll after the last down value, just as for the short click.
    input.mouse(w32::kRiMouseLeftDown);
    EXPECT_EQ(pollLeft(), "1 0");
    EXPECT_EQ(pollLeft(), "1 0") << "held";
    input.mouse(w32::kRiMouseLeftUp);
    EXPECT_EQ(pollLeft(), "1 0") << "the first poll after the release still reads held";
    EXPECT_EQ(pollLeft(), "0 1");
    EXPECT_EQ(pollLeft(), "0 0");
}

TEST_F(MouseLibrary, ButtonsAndWheelDirectionsAreSeparate)
{
    ASSERT_EQ(mouse.initialise(nullptr, nullptr, nullptr, nullptr), QE_OK);
    // One record can carry several button flags, and both must take effect.
    input.mouse(w32::kRiMouseRightDown | w32::kRiMouseMiddleDown);
    // Two steps up and one down are neither added nor cancelled out: each direction reads 1.0, not
    // 2 or a net 1.
    input.mouse(0, 1);
    input.mouse(0, 1);
    input.mouse(0, -1);
    pollLeft();
    EXPECT_EQ(read("win_mouse_right_button_down"), 1.0f);
    EXPECT_EQ(read("win_mouse_middle_button_down"), 1.0f);
    EXPECT_EQ(read("win_mouse_left_button_down"), 0.0f);
    EXPECT_EQ(read("win_mouse_wheel_up"), 1.0f);
    EXPECT_EQ(read("win_mouse_wheel_down"), 1.0f);
    // The wheel has no release record, so its values last for one poll and then fall back to 0.
    pollLeft();
    EXPECT_EQ(read("win_mouse_wheel_up"), 0.0f);
    EXPECT_EQ(read("win_mouse_wheel_down"), 0.0f);

    input.focus(false); // everything is let go
    // Buttons dropped by a focus loss read neither down nor up, unlike a real release, which would
    // give one poll of up.
    pollLeft();
    EXPECT_EQ(read("win_mouse_right_button_down"), 0.0f);
    EXPECT_EQ(read("win_mouse_right_button_up"), 0.0f);
    EXPECT_FALSE(mouse.getState()->hasFocus());
}

TEST_F(MouseLibrary, ControlsAndUnknownNames)
{
    EXPECT_EQ(read("win_mouse_left_button_down"), -1.0f);
    EXPECT_FALSE(mouse.hasControl(source(), QeInputActionIdWrapper("win_mouse_left_button_down")));
    ASSERT_EQ(mouse.initialise(nullptr, nullptr, nullptr, nullptr), QE_OK);
    // hasControl accepts this name although it is not among the eight listed controls, so a true
    // answer does not promise a control that can ever read 1.
    EXPECT_TRUE(mouse.hasControl(source(), QeInputActionIdWrapper("win_mouse_fourth_button")));
    EXPECT_EQ(read("win_mouse_fourth_button"), 0.0f) << "an unknown mouse name reads 0";
    // A name from another device reads -1 even after set-up, which keeps it apart from the 0 of an
    // unknown mouse name.
    EXPECT_EQ(read("vk_code_0x0D"), -1.0f);
    EXPECT_FALSE(mouse.hasControl(source(), QeInputActionIdWrapper("vk_code_0x0D")));
    QeArray<QeInputActionIdWrapper> controls(pool);
    ASSERT_EQ(mouse.listControls(source(), controls), QE_OK);
    // Three buttons with a down and an up control each make six, and the two wheel directions make
    // eight.
    ASSERT_EQ(controls.size(), 8u);
    EXPECT_EQ(controls[1], QeInputActionIdWrapper("win_mouse_left_button_up"));
    EXPECT_EQ(controls[7], QeInputActionIdWrapper("win_mouse_wheel_up"));
}

TEST_F(MouseLibrary, CursorIsClampedAndNormalised)
{
    struct Case {
        int32_t x, y, width, height;
        int32_t clientX, clientY;
        float nx, ny;
        bool inside;
    };
    // The position is clamped to 0 through the width or height, both included, then divided by
    // that size. For x = -5, y = 10 the client position is 0, 10 and the normalised y is 10/720.
    // Because the edge is included, x = 1280 counts as inside and gives exactly 1.
    const Case cases[] = {
        {640, 360, 1280, 720, 640, 360, 0.5f, 0.5f, true},
        {1280, 0, 1280, 720, 1280, 0, 1.0f, 0.0f, true}, // on the right edge
        {-5, 10, 1280, 720, 0, 10, 0.0f, 10.0f / 720.0f, false},
        {2000, 800, 1280, 720, 1280, 720, 1.0f, 1.0f, false},
        {0, 0, 0, 0, 0, 0, 0.0f, 0.0f, true}, // a zero-sized client area gives 0, not NaN
    };
    ASSERT_EQ(mouse.initialise(nullptr, nullptr, nullptr, nullptr), QE_OK);
    for (const Case& c : cases) {
        input.client = w32::Point{c.x, c.y};
        input.size = w32::Point{c.width, c.height};
        input.mouse(0); // a motion record
        window.pumpMessages();
        const QeInputMouseCursor cursor = mouse.getState()->readCursor();
        // The screen position is not clamped: for x = -5 it lies five pixels left of the client
        // origin, while clientX is 0.
        EXPECT_EQ(cursor.screenX, c.x + input.origin.x) << c.x;
        EXPECT_EQ(cursor.clientX, c.clientX) << c.x;
        EXPECT_EQ(cursor.clientY, c.clientY) << c.x;
        EXPECT_EQ(cursor.normalisedX, c.nx) << c.x;
        EXPECT_EQ(cursor.normalisedY, c.ny) << c.x;
        EXPECT_EQ(cursor.inside, c.inside) << c.x;
    }
}

TEST_F(MouseLibrary, RefusedRegistrationStillReadsTheCursor)
{
    input.refuseRegistration = true;
    input.client = w32::Point{10, 20};
    EXPECT_EQ(mouse.initialise(nullptr, nullptr, nullptr, nullptr), QE_ENXIO);
    // The error does not undo the set-up: the state exists, and the cursor can be read without
    // registered input.
    ASSERT_NE(mouse.getState(), nullptr);
    EXPECT_EQ(mouse.getState()->readCursor().clientY, 20);
    input.mouse(w32::kRiMouseLeftDown);
    // The values are 0 and not the -1 of a library that was never set up, because the state is
    // there and simply receives no records.
    EXPECT_EQ(pollLeft(), "0 0") << "no listener on the window";
}

TEST(QeInputSystemMouse, AttachFindsTheMouseState)
{
    qetest::QeTestPool pool;
    qetest::QeFakeWindowInput input;
    QeWindow window(nullptr);
    QeInputSystem system(pool);
    EXPECT_EQ(system.attachMouse(), QE_ENXIO);
    EXPECT_EQ(system.getMouseState(), nullptr);
    // Taken from the same pool as the system, because addLibrary takes ownership and the system
    // destroys the library at shutdown. The pointer must not be used after that.
    QeInputDeviceMouseWin* mouse = qeNewFromPool<QeInputDeviceMouseWin>(&pool, &pool, &window);
    ASSERT_EQ(system.addLibrary(mouse), QE_OK);
    // The first attempt failed for want of a mouse library. Attaching works only once one has been
    // added.
    EXPECT_EQ(system.attachMouse(), QE_OK);
    EXPECT_EQ(system.getMouseState(), mouse->getState());
    system.shutdown();
    // The state belongs to the mouse library, so the system has to drop its pointer when the
    // library goes.
    EXPECT_EQ(system.getMouseState(), nullptr);
}
