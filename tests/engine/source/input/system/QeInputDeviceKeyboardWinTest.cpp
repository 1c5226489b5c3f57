// The keyboard library through the window's listener: left and right modifiers, the Enter rule,
// focus loss, text sinks, and what it answers before and after set-up.
#include "input/system/QeInputDeviceKeyboardWin.h"

#include "base/core/containers/QeArray.h"
#include "input/system/QeInputBinding.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputKeyboardState.h"
#include "renderer/device/window/QeWindow.h"
#include "support/QeFakeWindowInput.h"
#include "support/QeTestPool.h"
#include "support/QeTestWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qevo;

namespace {

// Feeds fake key records, focus changes and text to a keyboard library on a test window, then asks
// for controls by name and compares the values. A typical fixture test calls start(), presses keys
// with press() and checks them through read(), which pumps the window first. Key state carries
// over between the steps of one test, so a key stays held until a release or a focus loss. One
// test also covers the calls made before start() and after release(), and the last one bypasses
// the fixture to call the keyboard state's message handler directly.
struct Key {
    uint8_t vk, make;
    bool e0;
};
// The two Alts share 0x12 and make code 0x38, so e0 alone tells them apart, and the same goes for
// the two Ctrls. The Shifts have no e0 on either side and differ by make code, 0x2A against 0x36.
const Key kReturn = {0x0D, 0x1C, false}, kLeftAlt = {0x12, 0x38, false}, kRightAlt = {0x12, 0x38, true};
const Key kLeftShift = {0x10, 0x2A, false}, kRightShift = {0x10, 0x36, false};
const Key kRightCtrl = {0x11, 0x1D, true}, kLeftCtrl = {0x11, 0x1D, false}, kA = {0x41, 0x1E, false};

class KeyboardLibrary : public ::testing::Test {
protected:
    KeyboardLibrary() : window(nullptr), keyboard(&pool, &window)
    {
        qetest::openTestWindow(window);
    }
    // The lambda captures nothing, so it can be passed as a plain function pointer, and the
    // fixture travels as the last argument. The result is returned so that the failure tests can
    // compare it.
    QEerrno start()
    {
        return keyboard.initialise(nullptr, nullptr, [](void* self, bool connected, const QeInputSourceRef*) {
            static_cast<KeyboardLibrary*>(self)->announcements.push_back(connected);
        }, this);
    }
    void press(const Key& k, bool down) { input.key(k.vk, k.make, k.e0, down); }
    // Pumping comes first so that key records sent before the call have reached the listener.
    // Several records sent between two reads are therefore seen as their final state.
    float read(const char* control)
    {
        window.pumpMessages();
        return keyboard.getValue(source(), QeInputActionIdWrapper(control));
    }
    static QeInputSourceRef source()
    {
        QeInputSourceRef s;
        s.library = qeInputControlNames().libKeyboard;
        s.kind = qeInputControlNames().keyboard;
        s.index = 0;
        return s;
    }

    // Members are destroyed in reverse order: the keyboard goes first, while the window and pool
    // it points to and the list its callback fills still exist.
    qetest::QeTestPool pool;
    qetest::QeFakeWindowInput input;
    std::vector<bool> announcements;
    QeWindow window;
    QeInputDeviceKeyboardWin keyboard;
};

} // namespace

TEST_F(KeyboardLibrary, ModifiersAreHeldAsTheirLeftOrRightCodes)
{
    ASSERT_EQ(start(), QE_OK);
    struct Case {
        Key key;
        const char* held;
        const char* notHeld;
    };
    // The notHeld column is either the side-neutral code or the opposite side. Right Alt arrives
    // as 0x12 with e0 and must read as 0xA5, while 0x12 itself stays 0.
    const Case cases[] = {
        {kRightAlt, "vk_code_0xA5", "vk_code_0x12"}, {kLeftAlt, "vk_code_0xA4", "vk_code_0xA5"},
        {kLeftShift, "vk_code_0xA0", "vk_code_0x10"}, {kRightShift, "vk_code_0xA1", "vk_code_0xA0"},
        {kRightCtrl, "vk_code_0xA3", "vk_code_0x11"}, {kLeftCtrl, "vk_code_0xA2", "vk_code_0xA3"},
        {kA, "vk_code_0x41", "vk_code_0x42"},
    };
    for (const Case& c : cases) {
        press(c.key, true);
        EXPECT_EQ(read(c.held), 1.0f) << c.held;
        EXPECT_EQ(read(c.notHeld), 0.0f) << c.held;
        char scan[20];
        // The scan name is built from the make code without e0, so left and right Alt both read as
        // scan_code_0x38. The digits must be upper case, because names are matched by case.
        snprintf(scan, sizeof(scan), "scan_code_0x%02X", c.key.make);
        EXPECT_EQ(read(scan), 1.0f) << scan;
        // Each key is released before the next case, since some cases check that the key held just
        // before now reads 0: left Alt expects 0xA5 to be up right after right Alt was down.
        press(c.key, false);
        EXPECT_EQ(read(c.held), 0.0f) << c.held;
        EXPECT_EQ(read(scan), 0.0f) << scan;
    }
}

TEST_F(KeyboardLibrary, EnterWithAltHeldReadsOnlyAsItsScanCode)
{
    ASSERT_EQ(start(), QE_OK);
    press(kReturn, true);
    EXPECT_EQ(read("vk_code_0x0D"), 1.0f);
    // No new record arrives for Enter here. Alt going down is enough to hide its virtual key code,
    // and the scan code still shows that the key is held.
    press(kLeftAlt, true);
    EXPECT_EQ(read("vk_code_0x0D"), 0.0f);
    EXPECT_EQ(read("scan_code_0x1C"), 1.0f);
    press(kLeftAlt, false);
    press(kRightAlt, true);
    EXPECT_EQ(read("vk_code_0x0D"), 0.0f);
    // Enter was never released, so it reads 1 again once no Alt is held. Its own state has to
    // survive while Alt hides it.
    press(kRightAlt, false);
    EXPECT_EQ(read("vk_code_0x0D"), 1.0f);
}

TEST_F(KeyboardLibrary, FocusLossForgetsKeysAndALaterReleaseChangesNothing)
{
    ASSERT_EQ(start(), QE_OK);
    press(kA, true);
    press(kLeftShift, true);
    EXPECT_EQ(read("vk_code_0x41"), 1.0f);
    // Losing focus clears the virtual key and scan code states alike, including the left Shift
    // code that was derived from 0x10.
    input.focus(false);
    EXPECT_EQ(read("vk_code_0x41"), 0.0f);
    EXPECT_EQ(read("vk_code_0xA0"), 0.0f);
    EXPECT_EQ(read("scan_code_0x1E"), 0.0f);
    EXPECT_FALSE(window.hasFocus());
    // These releases belong to keys already forgotten, and they must leave the state at 0.
    press(kA, false);
    press(kLeftShift, false);
    EXPECT_EQ(read("vk_code_0x41"), 0.0f);
    EXPECT_EQ(read("scan_code_0x1E"), 0.0f);
    input.focus(true);
    // Keys are not latched the way mouse clicks are: both records are handled before the single
    // read, so the short press leaves nothing behind.
    press(kA, true);
    press(kA, false); // pressed and let go within one frame
    EXPECT_EQ(read("vk_code_0x41"), 0.0f);
}

TEST_F(KeyboardLibrary, UnresolvableShiftStillCountsItsScanCode)
{
    ASSERT_EQ(start(), QE_OK);
    // 0x55 matches neither 0x2A nor 0x36, so no side can be chosen, and the neutral 0x10 is not
    // used as a fallback. The scan code state does not depend on that choice.
    input.key(0x10, 0x55, false, true); // a shift whose make code names neither shift key
    EXPECT_EQ(read("scan_code_0x55"), 1.0f);
    EXPECT_EQ(read("vk_code_0xA0"), 0.0f);
    EXPECT_EQ(read("vk_code_0xA1"), 0.0f);
    EXPECT_EQ(read("vk_code_0x10"), 0.0f);
}

TEST_F(KeyboardLibrary, TextGoesToTheFirstSinkUntilItIsCleared)
{
    ASSERT_EQ(start(), QE_OK);
    QeArray<uint32_t> first(pool), second(pool);
    keyboard.setTextSink(&first);
    keyboard.setTextSink(&second); // ignored while the first is set
    // The bytes C3 A9 are the UTF-8 form of U+00E9, so three bytes arrive as two code points, 0x68
    // and 0xE9.
    input.text("h\xC3\xA9");
    window.pumpMessages();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], uint32_t('h'));
    EXPECT_EQ(first[1], 0xE9u);
    EXPECT_EQ(second.size(), 0u);
    // A new sink is accepted after the old one has been cleared with null, so replacing a sink
    // takes two calls.
    keyboard.setTextSink(nullptr);
    keyboard.setTextSink(&second);
    input.text("x");
    window.pumpMessages();
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(second.size(), 1u);
    // The sink points at an array local to this test, so it is cleared before that array is
    // destroyed.
    keyboard.setTextSink(nullptr);
}

TEST_F(KeyboardLibrary, AnswersBeforeSetUpAndAfterRelease)
{
    const QeInputActionIdWrapper enter("vk_code_0x0D");
    QeArray<QeInputSourceRef> sources(pool);
    QeArray<QeInputActionIdWrapper> controls(pool);
    // This entry is a marker: before set-up listControls reports QE_OK but neither clears the
    // array nor adds to it.
    controls.pushBack(enter);
    // Before set-up a read gives -1, which differs from the 0 of a key that is up.
    EXPECT_EQ(keyboard.getValue(source(), enter), -1.0f);
    EXPECT_FALSE(keyboard.hasControl(source(), enter));
    EXPECT_EQ(keyboard.listSources(sources), QE_OK);
    EXPECT_EQ(sources.size(), 0u);
    EXPECT_EQ(keyboard.listControls(source(), controls), QE_OK);
    EXPECT_EQ(controls.size(), 1u) << "untouched before set-up";

    ASSERT_EQ(start(), QE_OK);
    EXPECT_TRUE(announcements.empty()) << "the keyboard is never announced as connected";
    EXPECT_EQ(keyboard.listSources(sources), QE_OK);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0], source());
    // 0xFF is the last scan code. The next check fails because of the lower-case d in the name.
    EXPECT_TRUE(keyboard.hasControl(source(), QeInputActionIdWrapper("scan_code_0xFF")));
    EXPECT_FALSE(keyboard.hasControl(source(), QeInputActionIdWrapper("vk_code_0x0d")));
    EXPECT_EQ(keyboard.listControls(source(), controls), QE_OK);
    // There are 256 virtual key names followed by 256 scan code names, so index 256 is the first
    // scan code. The marker is gone, as 513 entries would show otherwise.
    ASSERT_EQ(controls.size(), 512u);
    EXPECT_EQ(controls[0], QeInputActionIdWrapper("vk_code_0x00"));
    EXPECT_EQ(controls[256], QeInputActionIdWrapper("scan_code_0x00"));
    // Once set up, a name the keyboard does not know reads 0 and no longer -1.
    EXPECT_EQ(keyboard.getValue(source(), QeInputActionIdWrapper("xinput_button_a")), 0.0f);

    ASSERT_EQ(start(), QE_OK) << "a second set-up releases the first";
    // This announcement comes from releasing the first set-up. The new set-up adds none.
    ASSERT_EQ(announcements.size(), 1u);
    keyboard.release();
    ASSERT_EQ(announcements.size(), 2u);
    EXPECT_FALSE(announcements[1]);
    EXPECT_EQ(keyboard.getValue(source(), enter), -1.0f);
    press(kReturn, true);
    window.pumpMessages(); // no listener left on the window
    // The arrays of sources and controls still hold their memory, so a count of 2 means that the
    // keyboard gave back all of its own.
    EXPECT_EQ(pool.getLiveCount(), 2) << "only the two arrays";
}

TEST_F(KeyboardLibrary, SetUpFailures)
{
    pool.failAfter(0);
    EXPECT_EQ(start(), QE_ENOMEM);
    pool.failAfter(1);
    EXPECT_EQ(start(), QE_ENOMEM);
    pool.failAfter(-1);
    // Both failed set-ups must return whatever they had obtained before running out of memory.
    EXPECT_EQ(pool.getLiveCount(), 0);
    // A refused registration has an error code of its own, distinct from running out of memory.
    input.refuseRegistration = true;
    EXPECT_EQ(start(), QE_EDOOFUS);
}

TEST(QeInputKeyboardState, MessagesOfAnotherWindowAreRefused)
{
    QeWindow window(nullptr), other(nullptr);
    QeInputKeyboardState state(nullptr, &window);
    // The two calls differ in the window handle alone, so the handle is what decides between
    // QE_EINVAL and QE_OK.
    EXPECT_EQ(state.onMessage(other.getHandle(), 7, 0, 0), QE_EINVAL);
    EXPECT_EQ(state.onMessage(window.getHandle(), 7, 0, 0), QE_OK);
}
