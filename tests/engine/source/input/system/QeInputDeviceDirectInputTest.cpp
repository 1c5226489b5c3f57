// The DirectInput library over a fake joystick backend: arrivals and removals with the smallest
// free index, the pad library's controllers left out, control values, force-feedback answers,
// foreground loss, and release during an enumeration pass.
#include "input/system/QeInputDeviceDirectInput.h"

#include "base/core/containers/QeArray.h"
#include "input/system/QeInputBinding.h"
#include "input/system/QeInputControlNames.h"
#include "support/QeFakeJoysticks.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

// One call of the connection callback, with the source copied so that it outlives the call.
struct Announcement {
    bool connected;
    QeInputSourceRef source;
};

int windowObject; // any non-null handle

// Holds a library over fake joysticks and gathers what it announces. Tests change the fake
// devices, call update and then look at heard or read controls.
class DirectInputLibrary : public ::testing::Test {
protected:
    DirectInputLibrary() : library(&pool, &windowObject)
    {
        EXPECT_EQ(library.initialise(nullptr, nullptr, &onConnection, this), QE_OK);
    }
    static void onConnection(void* self, bool connected, const QeInputSourceRef* source)
    {
        // The fixture passes itself to initialise, so this cast must stay in step with the pointer
        // given there.
        static_cast<DirectInputLibrary*>(self)->heard.push_back(Announcement{connected, *source});
    }
    // One enumeration pass, then a poll, as the next input update after it would.
    QEerrno update()
    {
        // The order matters: the pass notices arrivals and removals, and the poll after it makes
        // them known and reads the devices.
        EXPECT_EQ(library.enumerateOnce(), QE_OK);
        return library.poll(0.016);
    }
    // The kind is left empty, since the device is found by its index. A result of -1 means no
    // reading: no such device, no such control, or a device that cannot be read now.
    float read(uint32_t index, const char* control)
    {
        QeInputSourceRef s;
        s.library = qeInputControlNames().libDirectInput;
        s.index = index;
        return library.getValue(s, QeInputActionIdWrapper(control));
    }
    // Only the index is filled in, which is enough for the calls that use it here.
    QeInputSourceRef at(uint32_t index)
    {
        QeInputSourceRef s;
        s.index = index;
        return s;
    }

    // Members are destroyed from last to first, so the library goes while the pool and the fake
    // devices it uses still exist.
    qetest::QeTestPool pool;
    qetest::QeFakeJoysticks sticks;
    std::vector<Announcement> heard; // before the library: its destructor still announces
    QeInputDeviceDirectInput library;
};

} // namespace

TEST_F(DirectInputLibrary, DevicesTakeTheSmallestFreeIndex)
{
    sticks.attach("wheel", "Wheel One", false, false, w32::kDi8DevTypeDriving, 0x046D, 0xC294);
    sticks.attach("stick", "Stick Two");
    ASSERT_EQ(update(), QE_OK);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_TRUE(heard[0].connected);
    EXPECT_EQ(heard[0].source.index, 0u);
    EXPECT_EQ(heard[1].source.index, 1u);
    EXPECT_STREQ(heard[0].source.kind.getText(), "{C294046D-0000-0000-0000-504944564944}");
    EXPECT_EQ(heard[0].source.library, qeInputControlNames().libDirectInput);
    EXPECT_FALSE(library.supportsVibration(at(0))) << "a driving device";
    EXPECT_TRUE(library.supportsVibration(at(1)));

    // Removing the device at index 0 must leave the other at 1: an index is a device's identity
    // while it is connected and does not move up.
    sticks.detach("wheel");
    ASSERT_EQ(update(), QE_OK);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_FALSE(heard[2].connected);
    EXPECT_EQ(heard[2].source.index, 0u);
    EXPECT_EQ(read(0, "di_button_0"), -1.0f);

    sticks.attach("third", "Stick Three");
    ASSERT_EQ(update(), QE_OK);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_TRUE(heard[3].connected);
    EXPECT_EQ(heard[3].source.index, 0u) << "the freed index is reused";
    QeArray<QeInputSourceRef> sources(pool);
    ASSERT_EQ(library.listSources(sources), QE_OK);
    // The list is in order of index, not of arrival: the newest device has index 0 and comes
    // first.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].index, 0u);
    EXPECT_EQ(sources[1].index, 1u);
}

TEST_F(DirectInputLibrary, PadLibraryControllersAreNeverCreated)
{
    // The fourth argument marks a device that belongs to the pad library. It is attached first, so
    // the single announcement for the wheel shows that it was passed over and not merely late.
    sticks.attach("pad", "Pad", false, true, w32::kDi8DevTypeGamepad, 0x045E, 0x028E);
    sticks.attach("wheel", "HID Wheel", false, false, w32::kDi8DevTypeDriving, 0x1111, 0x2222);
    ASSERT_EQ(update(), QE_OK);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_STREQ(heard[0].source.kind.getText(), "{22221111-0000-0000-0000-504944564944}");
}

TEST_F(DirectInputLibrary, ControlValues)
{
    sticks.attach("stick", "Stick");
    sticks.setState("stick", [](w32::DiJoyState2& s) {
        // Hat angles are in hundredths of a degree. 4500 lies between up and right, so both
        // directions read 1; 18000 is straight down.
        s.rgdwPOV[0] = 4500;
        s.rgdwPOV[1] = 18000;
        // Only the top bit of the byte counts as pressed, so 0x80 reads 1 and 0x7F reads 0.
        s.rgbButtons[5] = 0x80;
        s.rgbButtons[6] = 0x7F;
        s.lX = 65535;
        // A value below the range reads as -1, while one above it, such as the 70000 below, is
        // held to 1.
        s.lY = -1;
        s.rglSlider[1] = 0;
        s.lFRz = 70000;
    });
    ASSERT_EQ(update(), QE_OK);
    struct Case {
        const char* control;
        float value;
    };
    // Controls not set above show the resting state: hats and buttons read 0 and an axis stands at
    // 32768, just above the middle.
    const Case cases[] = {
        {"di_dpad_0_up", 1.0f},     {"di_dpad_0_right", 1.0f},  {"di_dpad_0_down", 0.0f},
        {"di_dpad_0_left", 0.0f},   {"di_pov_0", 4500.0f / 35999.0f}, {"di_dpad_1_down", 1.0f},
        {"di_dpad_1_up", 0.0f},     {"di_pov_2", 0.0f},         {"di_dpad_2_up", 0.0f},
        {"di_button_5", 1.0f},      {"di_button_6", 0.0f},      {"di_button_127", 0.0f},
        {"di_x_axis", 1.0f},        {"di_y_axis", -1.0f},       {"di_z_axis", 32768.0f / 65535.0f},
        {"di_slider_1", 0.0f},      {"di_z_axis_torque", 1.0f}, {"di_button_128", -1.0f},
        {"xinput_button_a", -1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(0, c.control), c.value) << c.control;
    EXPECT_EQ(read(1, "di_button_5"), -1.0f) << "no device 1";
    // A control exists only on a connected device, so the same name is refused for index 1.
    EXPECT_TRUE(library.hasControl(at(0), QeInputActionIdWrapper("di_dpad_3_right")));
    EXPECT_FALSE(library.hasControl(at(1), QeInputActionIdWrapper("di_dpad_3_right")));
    QeArray<QeInputActionIdWrapper> controls(pool);
    ASSERT_EQ(library.listControls(at(0), controls), QE_OK);
    // 32 axes and sliders, 4 hats with 5 controls each and 128 buttons make 180.
    ASSERT_EQ(controls.size(), 180u);
    EXPECT_EQ(controls[32], QeInputActionIdWrapper("di_pov_0"));
    EXPECT_EQ(controls[52], QeInputActionIdWrapper("di_button_0"));
}

// Some names decide the answer against what the device reports: two are refused though they report
// force feedback, and one is accepted though it does not. Other names follow the report.
TEST_F(DirectInputLibrary, ForceFeedbackAnswersByModel)
{
    struct Case {
        const char* name;
        bool reports;
        bool expect;
    };
    const Case cases[] = {
        {"Logitech RumblePad 2 USB", true, false},
        {"Dual Trigger 3-in-1", true, false},
        {"logitech rumblepad 2 usb", true, true}, // compared with case
        {"Some Wheel", true, true},
        {"Some Wheel", false, false},
        {"SideWinder Force Feedback Wheel (USB)", false, true},
    };
    // Devices stay attached from case to case, so each new one takes the next index and this
    // counter matches it.
    uint32_t index = 0;
    for (const Case& c : cases) {
        char key[16];
        snprintf(key, sizeof(key), "d%u", index);
        // The subtype sits in the byte above the type; the shift binds tighter than the bitwise
        // or, so no brackets are needed.
        sticks.attach(key, c.name, c.reports, false, w32::kDi8DevTypeGamepad | w32::kDi8DevTypeGamepadStandard << 8);
        ASSERT_EQ(update(), QE_OK);
        EXPECT_EQ(library.supportsForceFeedback(at(index)), c.expect) << c.name << " " << c.reports;
        EXPECT_TRUE(library.isStandardGamepad(at(index)));
        EXPECT_TRUE(library.isStandardGamepadEx(at(index), 0));
        ++index;
    }
    EXPECT_FALSE(library.supportsForceFeedback(at(99)));
}

TEST_F(DirectInputLibrary, LostForegroundReadsNothingUntilAReadSucceeds)
{
    sticks.attach("stick", "Stick");
    ASSERT_EQ(update(), QE_OK);
    // Reading 0 first shows that the device works, so the -1 below comes from the lost foreground.
    EXPECT_EQ(read(0, "di_button_0"), 0.0f);
    sticks.setForeground(false);
    // A device that cannot be read is no failure of the poll, which still returns QE_OK.
    EXPECT_EQ(library.poll(0.016), QE_OK);
    EXPECT_EQ(read(0, "di_button_0"), -1.0f);
    EXPECT_EQ(library.poll(0.016), QE_OK);
    EXPECT_EQ(read(0, "di_button_0"), -1.0f);
    sticks.setForeground(true);
    library.poll(0.016); // acquires again
    // How many polls lie between acquiring and the first good reading is left open, up to three
    // more.
    for (int i = 0; i < 3 && read(0, "di_button_0") == -1.0f; ++i)
        library.poll(0.016);
    EXPECT_EQ(read(0, "di_button_0"), 0.0f);
}

TEST_F(DirectInputLibrary, ReleaseAnnouncesAndWaitsForAPassInProgress)
{
    sticks.attach("stick", "Stick");
    ASSERT_EQ(update(), QE_OK);
    // The gate holds the next pass inside the backend's device listing, which lets the test
    // overlap it with a release.
    sticks.closeGate();
    std::thread pass([this] { library.enumerateOnce(); });
    // Without this wait the release could run before the pass had begun, and the overlap would not
    // be tested.
    sticks.waitUntilListingWaits();
    std::thread releasing([this] { library.release(); });
    sticks.openGate(); // the pass ends on an interface that still exists
    pass.join();
    releasing.join();
    // The second announcement comes from the release itself. The list has no lock and is read only
    // after both threads are joined.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_FALSE(heard[1].connected);
    EXPECT_EQ(read(0, "di_button_0"), -1.0f);
    // After the release there is no interface left to list devices with, so a further pass is
    // refused.
    EXPECT_EQ(library.enumerateOnce(), QE_ENXIO);
}

TEST(DirectInputLibraryThread, TheLoopFindsADeviceWithinOnePass)
{
    qetest::QeTestPool pool;
    qetest::QeFakeJoysticks sticks;
    // Attached before the library starts, so the very first pass can find it.
    sticks.attach("stick", "Stick");
    // Declared before the library, so it still exists if the library announces a removal while it
    // is destroyed.
    std::vector<bool> connected;
    QeInputDeviceDirectInput library(&pool, &windowObject);
    ASSERT_EQ(library.initialise(nullptr, nullptr,
                                 [](void* list, bool on, const QeInputSourceRef*) {
                                     static_cast<std::vector<bool>*>(list)->push_back(on);
                                 },
                                 &connected),
              QE_OK);
    // Waits on the pass count, with a generous limit; the first pass runs as the loop starts.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(30));
    // The count is polled with short sleeps, so the test goes on as soon as a pass is done and a
    // loop that never runs ends in a failure instead of a hang.
    while (library.getEnumerationCount() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(library.getEnumerationCount(), 1u);
    // The finished pass alone is not enough: this poll brings the arrival to the callback, on the
    // thread that reads the vector.
    library.poll(0.016);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_TRUE(connected[0]);
}
