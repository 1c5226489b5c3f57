// The UI's menu input gives the scenes the mouse library's cursor as their pointer while it is
// over the window's client area.
#include "engine/systems/input/QeUIMenuInput.h"

#include "base/core/memory/QePoolNew.h"
#include "input/system/QeInputDeviceMouseWin.h"
#include "input/system/QeInputSystem.h"
#include "renderer/device/window/QeWindow.h"
#include "support/QeFakeWindowInput.h"
#include "support/QeTestPool.h"
#include "support/QeTestWindow.h"

#include <gtest/gtest.h>

using namespace qevo;

// Three states are covered: no mouse library, cursor inside the window, cursor outside it. Only
// the inside case gives a pointer, scaled to the client size.
TEST(QeUIMenuInputPointer, TheCursorIsThePointerWhileItIsInsideTheClientArea)
{
    qetest::QeTestPool pool;
    qetest::QeFakeWindowInput fake;
    QeWindow window(nullptr);
    qetest::openTestWindow(window);
    QeInputSystem system(pool);
    QeUIMenuInput menu(system);
    float x = -1.0f, y = -1.0f;
    EXPECT_FALSE(menu.readPointer(&x, &y)) << "no mouse library";

    QeInputDeviceMouseWin* mouse = qeNewFromPool<QeInputDeviceMouseWin>(&pool, &pool, &window);
    ASSERT_EQ(system.addLibrary(mouse), QE_OK);
    ASSERT_EQ(mouse->initialise(nullptr, nullptr, nullptr, nullptr), QE_OK);
    ASSERT_EQ(system.attachMouse(), QE_OK);
    struct Case {
        int32_t x, y;
        bool inside;
        float nx, ny;
    } cases[] = {
        {640, 360, true, 0.5f, 0.5f},
        {320, 540, true, 0.25f, 0.75f},
        {-5, 10, false, 0, 0},
        {2000, 800, false, 0, 0},
    };
    // Pointer coordinates are fractions of this size: (320, 540) gives 320 / 1280 = 0.25 and 540 /
    // 720 = 0.75.
    fake.size = w32::Point{1280, 720};
    for (const Case& c : cases) {
        fake.client = w32::Point{c.x, c.y};
        // The cursor position has to be set before the motion record is posted and the messages
        // are pumped, or the read below would see the previous case's position.
        fake.mouse(0); // a motion record
        window.pumpMessages();
        // Reset in each round, since an inside case leaves its own fractions here and would hide a
        // write made by a later outside case.
        x = y = -1.0f;
        EXPECT_EQ(menu.readPointer(&x, &y), c.inside) << c.x;
        if (c.inside) {
            EXPECT_FLOAT_EQ(x, c.nx) << c.x;
            EXPECT_FLOAT_EQ(y, c.ny) << c.x;
        } else {
            EXPECT_EQ(x, -1.0f) << "untouched outside";
        }
    }
    system.shutdown();
}
