// The scripted backend: events apply when their time comes, and malformed lines are refused with
// their line number.
#include "platform/input/ScriptInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Passes the length explicitly, so a zero byte inside the text reaches the parser instead of
// ending it.
uint32_t load(w32::ScriptInputBackend& backend, const std::string& text, uint32_t* line)
{
    return backend.load(text.data(), text.size(), line);
}

} // namespace

// The script also mixes the accepted layouts: a comment, a CRLF ending, an empty line, a tab
// between words, a whole-number time and a last line without a newline.
TEST(ScriptInputBackend, EventsApplyWhenTheirTimeComes)
{
    w32::ScriptInputBackend backend;
    // Starts at a value no success leaves behind, so the check for 0 proves that load writes it.
    uint32_t line = 99;
    ASSERT_EQ(load(backend,
                   "# a short run\r\n"
                   "0.5 pad_connect 0\n"
                   "\n"
                   "0.5 pad_connect 2 wheel\n"
                   "1.0 pad_button 0 a 1\n"
                   "1.0\tpad_axis 0 lefty 32767\n"
                   "1.0 pad_axis 0 righttrigger 32767\n"
                   "2.0 pad_disconnect 0\n"
                   "3 quit",
                   &line),
              0u);
    EXPECT_EQ(line, 0u);
    w32::XInputState state = {};
    w32::XInputCapabilities caps = {};
    // advance takes the absolute script time, not a step. At 0.49 the events of 0.5 are still
    // pending; at exactly 0.5 they apply.
    backend.advance(0.49);
    EXPECT_EQ(backend.getState(0, &state), w32::kErrorDeviceNotConnected);
    backend.advance(0.5);
    ASSERT_EQ(backend.getState(0, &state), 0u);
    EXPECT_EQ(state.Gamepad.wButtons, 0);
    ASSERT_EQ(backend.getCapabilities(2, 0, &caps), 0u);
    EXPECT_EQ(caps.SubType, w32::kXInputDevSubtypeWheel);
    backend.advance(1.0);
    ASSERT_EQ(backend.getState(0, &state), 0u);
    // 0x1000 is XInput's bit for the A button.
    EXPECT_EQ(state.Gamepad.wButtons, 0x1000);
    // Plain negation of 32767 would give -32767; the expected -32768 shows that full deflection
    // reaches the very end of XInput's range. The trigger likewise goes from 32767 to the full 255
    // of its byte.
    EXPECT_EQ(state.Gamepad.sThumbLY, -32768) << "SDL's down is XInput's negative y";
    EXPECT_EQ(state.Gamepad.bRightTrigger, 255);
    w32::XInputVibration rumble = {100, 200};
    EXPECT_EQ(backend.setState(0, &rumble), 0u);
    EXPECT_EQ(backend.lastRumble(0).wRightMotorSpeed, 200);
    EXPECT_FALSE(backend.quitRequested());
    // One jump over several times applies everything on the way, here the disconnect at 2 and the
    // quit at 3.
    backend.advance(10.0);
    EXPECT_EQ(backend.getState(0, &state), w32::kErrorDeviceNotConnected);
    EXPECT_TRUE(backend.quitRequested());
}

namespace {

// The pad state that feedPad hands out, and how often it was asked. The test edits pad between
// reads and uses the count to see exactly when the backend calls the feed.
struct Feed {
    w32::XInputGamepad pad = {};
    uint32_t reads = 0;
};

// The slot argument is ignored, so one Feed can serve slots 0 and 1 and count the reads of both.
void feedPad(void* data, uint32_t, w32::XInputGamepad* pad)
{
    Feed& feed = *static_cast<Feed*>(data);
    ++feed.reads;
    *pad = feed.pad;
}

} // namespace

TEST(ScriptInputBackend, AFedPadReadsWhatItsFeedGivesUntilGivenBack)
{
    w32::ScriptInputBackend backend;
    uint32_t line = 0;
    ASSERT_EQ(load(backend, "0 pad_connect 1 wheel\n0 pad_button 1 a 1\n", &line), 0u);
    // Applies the script to slot 1 before the feed goes in, so the wheel and its pressed button
    // exist underneath: hidden while the feed is set, visible again once it is removed.
    backend.advance(0.0);
    Feed feed;
    backend.setPadFeed(1, &feedPad, &feed);
    // Slot 0 has no script event at all, which makes the feed the only reason it can be connected.
    backend.setPadFeed(0, &feedPad, &feed);

    w32::XInputState state = {};
    w32::XInputCapabilities caps = {};
    ASSERT_EQ(backend.getState(0, &state), 0u) << "a fed slot is connected without a script event";
    ASSERT_EQ(backend.getCapabilities(1, 0, &caps), 0u);
    EXPECT_NE(caps.SubType, w32::kXInputDevSubtypeWheel) << "a feed drives a gamepad";

    feed.pad.sThumbLX = -12000;
    feed.pad.bRightTrigger = 200;
    ASSERT_EQ(backend.getState(1, &state), 0u);
    EXPECT_EQ(state.Gamepad.sThumbLX, -12000);
    EXPECT_EQ(state.Gamepad.bRightTrigger, 200);
    EXPECT_EQ(state.Gamepad.wButtons, 0) << "the script's button is under the feed";
    // The packet number tells a caller whether anything changed: it must stay the same across
    // equal reads and differ once the stick moves back to 0.
    const uint32_t packet = state.dwPacketNumber;
    ASSERT_EQ(backend.getState(1, &state), 0u);
    EXPECT_EQ(state.dwPacketNumber, packet) << "the same state keeps its packet";
    feed.pad.sThumbLX = 0;
    ASSERT_EQ(backend.getState(1, &state), 0u);
    EXPECT_NE(state.dwPacketNumber, packet);
    // One getState on slot 0 and three on slot 1. getCapabilities does not call the feed, and the
    // count must still be 4 after both feeds are removed.
    EXPECT_EQ(feed.reads, 4u);

    w32::ScriptPadFeed handed = nullptr;
    void* data = nullptr;
    backend.getPadFeed(1, &handed, &data);
    EXPECT_EQ(handed, &feedPad);
    EXPECT_EQ(data, &feed);
    // A null feed gives the slot back to the script.
    backend.setPadFeed(0, nullptr, nullptr);
    backend.setPadFeed(1, nullptr, nullptr);
    backend.getPadFeed(1, &handed, &data);
    EXPECT_EQ(handed, nullptr);
    EXPECT_EQ(data, nullptr);
    backend.getPadFeed(4, &handed, &data); // past the four slots: none
    EXPECT_EQ(handed, nullptr);
    // Without its feed slot 0 has nothing to connect it, while slot 1 falls back to the scripted
    // wheel.
    EXPECT_EQ(backend.getState(0, &state), w32::kErrorDeviceNotConnected);
    ASSERT_EQ(backend.getState(1, &state), 0u);
    EXPECT_EQ(state.Gamepad.wButtons, 0x1000) << "given back, the slot reads the script again";
    ASSERT_EQ(backend.getCapabilities(1, 0, &caps), 0u);
    EXPECT_EQ(caps.SubType, w32::kXInputDevSubtypeWheel);
    EXPECT_EQ(feed.reads, 4u);
    backend.setPadFeed(4, &feedPad, &feed); // past the four slots: nothing
    EXPECT_EQ(backend.getState(4, &state), w32::kErrorDeviceNotConnected);
}

// Each case gets its own backend, so no earlier failure can affect it, and the expected line
// number counts from 1, with comment lines included.
TEST(ScriptInputBackend, MalformedLinesAreRefusedWithTheirNumber)
{
    struct Case {
        const char* text;
        uint32_t line;
    };
    // Many cases lie just outside a range: pad 4 of slots 0 to 3, 32768 for a signed 16-bit axis,
    // or a hat at 36000 hundredths of a degree, which would be a full circle. Others have a word
    // too few or too many, an unknown name, or a number with trailing characters such as 5s. Times
    // must be finite, not negative and never smaller than the one before.
    const Case cases[] = {
        {"pad_connect 0", 1},
        {"0 pad_connect", 1},
        {"0 pad_connect 4", 1},
        {"0 pad_connect -1", 1},
        {"0 pad_connect 0 wheel extra", 1},
        {"0 pad_connect 0 lorry", 1},
        {"0 pad_disconnect 0 0", 1},
        {"# ok\n0 pad_button 0 a 2", 2},
        {"0 pad_button 0 guide2 1", 1},
        {"0 pad_button 0 a", 1},
        {"0 pad_axis 0 leftx 32768", 1},
        {"0 pad_axis 0 lefttrigger -1", 1},
        {"0 pad_axis 0 leftx 1.5", 1},
        {"0 pad_axis 0 sideways 0", 1},
        {"0 quit now", 1},
        {"0 jump", 1},
        {"nan quit", 1},
        {"inf quit", 1},
        {"-1 quit", 1},
        {"2 quit\n1 quit", 2}, // times never go back
        {"1e999 quit", 1},
        {"0x pad_connect 0", 1},
        {"0 joy_connect 8", 1},
        {"0 joy_connect 0 lorry", 1},
        {"0 joy_button 0 128 1", 1},
        {"0 joy_button 0 5", 1},
        {"0 joy_axis 0 8 0", 1},
        {"0 joy_axis 0 0 32768", 1},
        {"0 joy_hat 0 4 0", 1},
        {"0 joy_hat 0 0 36000", 1},
        {"0 joy_hat 0 0 -2", 1},
        {"0 key_down NoSuchKey", 1},
        {"0 key_down", 1},
        {"0 key_up Return Return", 1},
        {"0 text", 1},
        {"0 text two words", 1},
        {"0 mouse_move 1", 1},
        {"0 mouse_move 1 2 3", 1},
        {"0 mouse_move 1 y", 1},
        {"0 mouse_button fourth 1", 1},
        {"0 mouse_button left 2", 1},
        {"0 mouse_wheel 0", 1},
        {"0 mouse_wheel 1000", 1},
        {"0 focus 2", 1},
        {"0 wait", 1},
        {"0 wait race 5 more", 1},
        {"0 wait ../race", 1},
        {"0 wait race -1", 1},
        {"0 wait race nan", 1},
        {"0 wait race 5s", 1},
        {"0 wait aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1}, // 32 characters
    };
    for (const Case& c : cases) {
        w32::ScriptInputBackend backend;
        uint32_t line = 0;
        EXPECT_EQ(load(backend, c.text, &line), w32::kScriptErrorInvalidData) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
    }
    w32::ScriptInputBackend backend;
    uint32_t line = 0;
    // An empty line is fine, but one of 300 blanks is refused, so the length of a line counts even
    // when it holds no words.
    EXPECT_EQ(load(backend, "0 quit\n" + std::string(300, ' ') + "\n", &line), w32::kScriptErrorInvalidData);
    EXPECT_EQ(line, 2u);
    // The explicit 7 keeps the zero byte in the string; built from the literal alone, it would
    // stop before it.
    EXPECT_EQ(load(backend, std::string("0 quit\0", 7), &line), w32::kScriptErrorInvalidData);
    // An empty script is valid and has no events.
    EXPECT_EQ(load(backend, "", &line), 0u);
    EXPECT_EQ(load(backend, "# a comment of many more words than a line has\n  # indented too\n", &line), 0u)
        << "comments are skipped whole";
    // Both refused texts began with a good quit at time 0. Had either load kept the lines before
    // the bad one, the quit would apply here.
    backend.advance(100.0);
    EXPECT_FALSE(backend.quitRequested()) << "a failed load adds nothing";
}

namespace {

// Keeps one entry in messages and one in words for each message, so the same index in both
// describes the same event. The word is wParam except for raw input, where it is taken from the
// record behind lParam.
class Recorder final : public w32::WindowMessageSink {
public:
    void onMessage(uint32_t message, uint64_t wParam, int64_t lParam) override
    {
        w32::RawInput record = {};
        uint32_t size = sizeof(record);
        // lParam is the handle of the raw input record, as with WM_INPUT, so the record is fetched
        // while the message is being handled.
        w32::getRawInputData(lParam, w32::kRidInput, &record, &size, sizeof(w32::RawInputHeader));
        messages.push_back(message);
        // A key packs its virtual key into the low 16 bits and its flags into the high 16, so one
        // word tells both which key it was and whether it went down or up. For the mouse only the
        // button flags are kept.
        words.push_back(message == w32::kWmInput ? (record.header.dwType == w32::kRimTypeKeyboard
                                                        ? record.data.keyboard.VKey | record.data.keyboard.Flags << 16
                                                        : record.data.mouse.usButtonFlags)
                                                 : uint32_t(wParam));
    }
    std::vector<uint32_t> messages, words;
};

// The pointer leads to the test's own variable, so assigning to that variable moves the backend's
// time.
double clockOf(void* seconds)
{
    return *static_cast<double*>(seconds);
}

} // namespace

// No call to advance is needed here: pumpWindow takes the time from the clock and delivers
// whatever is due, in script order.
TEST(ScriptInputBackend, WindowEventsWaitForThePumpAndKeepTheirOrder)
{
    w32::ScriptInputBackend backend;
    double now = 0.0;
    backend.setClock(&clockOf, &now);
    uint32_t line = 0;
    ASSERT_EQ(load(backend,
                   "0.1 key_down Right_Alt\n0.1 text ok\n0.2 mouse_move 1280 10\n0.2 mouse_button left 1\n"
                   "0.2 mouse_wheel -1\n0.3 focus 0\n0.3 key_up Right_Alt\n",
                   &line),
              0u);
    Recorder sink;
    backend.pumpWindow(sink);
    EXPECT_TRUE(sink.messages.empty());
    now = 0.1;
    backend.pumpWindow(sink);
    // The key gives one raw input message, and the text gives one character message for each
    // letter of "ok".
    EXPECT_EQ(sink.messages, (std::vector<uint32_t>{w32::kWmInput, w32::kWmChar, w32::kWmChar}));
    // 0x12 is the virtual key for Alt; the E0 flag marks it as the right-hand one.
    EXPECT_EQ(sink.words[0], 0x12u | uint32_t(w32::kRiKeyE0) << 16);
    now = 0.3;
    backend.pumpWindow(sink);
    // The three earlier messages, then move, button and wheel at indexes 3 to 5, loss of focus at
    // 6 and key release at 7. The release still arrives after focus is lost, so the key does not
    // stay down.
    ASSERT_EQ(sink.messages.size(), 8u);
    EXPECT_EQ(sink.words[4], uint32_t(w32::kRiMouseLeftDown));
    EXPECT_EQ(sink.words[5], uint32_t(w32::kRiMouseWheel));
    EXPECT_EQ(sink.messages[6], uint32_t(w32::kWmKillFocus));
    EXPECT_EQ(sink.words[7], 0x12u | uint32_t(w32::kRiKeyE0 | w32::kRiKeyBreak) << 16);
    EXPECT_FALSE(backend.hasForeground());
    w32::Point screen, origin, size;
    // The cursor stays where the last mouse_move put it, even without focus.
    ASSERT_TRUE(backend.getCursor(&screen, &origin, &size));
    EXPECT_EQ(screen.x, 1280);
    EXPECT_EQ(size.x, int32_t(w32::kScriptClientWidth));
}

// A wait holds every later event until its mark, then lets them follow at their distance from it.
TEST(ScriptInputBackend, AWaitHoldsTheScriptUntilItsMarkAndShiftsWhatFollows)
{
    w32::ScriptInputBackend backend;
    uint32_t line = 0;
    ASSERT_EQ(load(backend, "1 pad_connect 0\n2 wait race\n3 pad_button 0 a 1\n5 quit\n", &line), 0u);
    // Far past every time in the script, yet only the connect at 1 applies, since the wait at 2
    // blocks the button and the quit.
    backend.advance(30.0);
    w32::XInputState state = {};
    EXPECT_EQ(backend.getState(0, &state), 0u) << "events before the wait apply";
    EXPECT_EQ(state.Gamepad.wButtons, 0u) << "held at the wait";
    // Carries no time of its own; the next advance decides when the wait ends.
    backend.reachMark("race");
    backend.advance(32.0); // reached at 32: the wait held 30 s, so 3 s becomes 33 and 5 s 35
    ASSERT_EQ(backend.getState(0, &state), 0u);
    EXPECT_EQ(state.Gamepad.wButtons, 0u);
    backend.advance(33.0);
    ASSERT_EQ(backend.getState(0, &state), 0u);
    EXPECT_NE(state.Gamepad.wButtons, 0u);
    // Just short of 35, the quit's own 5 s plus the 30 s hold, which shows that the shift applies
    // to every later event and not only to the first.
    backend.advance(34.9);
    EXPECT_FALSE(backend.quitRequested());
    backend.advance(35.0);
    EXPECT_TRUE(backend.quitRequested());
    EXPECT_EQ(backend.getMissedMarks(), 0u);
}

// Checks when the quit applies and whether the wait counts as missed. A timed wait that runs out
// shifts later events as a reached mark does: starting at 1 and holding for 10 s, it ends at 11,
// and the quit that was 1 s behind it comes at 12.
TEST(ScriptInputBackend, AMarkReachedEarlyOrAWaitOutOfTimeLetsTheScriptGoOn)
{
    struct Case {
        const char* script;
        const char* marks[2]; // reached before the first advance
        double quitAt;    // the first time the quit applies
        uint32_t missed;
    };
    const Case cases[] = {
        {"1 wait race\n2 quit\n", {"race", nullptr}, 2.0, 0},       // reached before the wait: no hold
        {"1 wait race 10\n2 quit\n", {nullptr, nullptr}, 12.0, 1}, // holds its 10 s, then goes on
        {"1 wait race 10\n2 quit\n", {"grid", nullptr}, 12.0, 1},  // another mark does not release it
        {"1 wait a\n1 wait b\n2 quit\n", {"b", "a"}, 2.0, 0},     // marks in any order
    };
    for (const Case& c : cases) {
        w32::ScriptInputBackend backend;
        uint32_t line = 0;
        ASSERT_EQ(load(backend, c.script, &line), 0u) << c.script;
        for (const char* mark : c.marks)
            if (mark != nullptr)
                backend.reachMark(mark);
        // Half-second steps land exactly on the start of a wait and on its end at 11. The last
        // step is half a second before quitAt, 11.5 for a quit at 12, so a quit that comes too
        // early is caught.
        for (double t = 0.0; t < c.quitAt - 0.25; t += 0.5)
            backend.advance(t);
        EXPECT_FALSE(backend.quitRequested()) << c.script;
        backend.advance(c.quitAt);
        EXPECT_TRUE(backend.quitRequested()) << c.script;
        // Only a wait that ran out of time counts as missed; one whose mark was reached, early or
        // not, does not.
        EXPECT_EQ(backend.getMissedMarks(), c.missed) << c.script;
    }
    w32::ScriptInputBackend backend;
    backend.reachMark("../race"); // not a mark name: ignored
    backend.reachMark(nullptr);
    uint32_t line = 0;
    // With both marks ignored, the wait holds for its full second, and the quit moves from 0.5 to
    // 1.5.
    ASSERT_EQ(load(backend, "0 wait race 1\n0.5 quit\n", &line), 0u);
    backend.advance(0.5);
    EXPECT_FALSE(backend.quitRequested());
    backend.advance(1.5);
    EXPECT_TRUE(backend.quitRequested());
}

// Follows one pad and one joystick from connection to removal, checking how script values turn
// into DirectInput's ranges.
TEST(ScriptInputBackend, JoysticksAreListedForDirectInput)
{
    w32::ScriptInputBackend backend;
    uint32_t line = 0;
    ASSERT_EQ(load(backend,
                   "0 pad_connect 1\n0 joy_connect 3 wheel\n1 joy_hat 3 0 4500\n1 joy_button 3 7 1\n"
                   "1 joy_axis 3 1 -32768\n2 joy_hat 3 0 -1\n3 joy_disconnect 3\n",
                   &line),
              0u);
    w32::JoystickDevice list[4];
    // Even events at time 0 wait for the first advance.
    EXPECT_EQ(backend.listJoysticks(list, 4), 0u);
    backend.advance(0);
    // The list holds only connected devices, without gaps for empty slots: pad 1 comes first and
    // joystick 3 second.
    ASSERT_EQ(backend.listJoysticks(list, 4), 2u);
    EXPECT_TRUE(list[0].xinput) << "a pad is listed as the pad library's";
    EXPECT_FALSE(list[1].xinput);
    // The low byte of DirectInput's device type is the kind of device; the subtype sits above it,
    // so it is masked off.
    EXPECT_EQ(list[1].devType & 0xFF, uint32_t(w32::kDi8DevTypeDriving));
    w32::DiJoyState2 state;
    backend.advance(1);
    ASSERT_TRUE(backend.readJoystick(list[1].instance, &state));
    // Hats are given in hundredths of a degree, so 4500 is 45 degrees, and a pressed button reads
    // 0x80.
    EXPECT_EQ(state.rgdwPOV[0], 4500u);
    EXPECT_EQ(state.rgbButtons[7], 0x80);
    // Axes move from signed to unsigned by adding 32768: -32768 becomes 0, and the untouched X
    // axis rests at 32768.
    EXPECT_EQ(state.lY, 0);
    EXPECT_EQ(state.lX, 32768);
    backend.advance(2);
    ASSERT_TRUE(backend.readJoystick(list[1].instance, &state));
    // The script's -1 lets the hat go, which DirectInput reports as all bits set.
    EXPECT_EQ(state.rgdwPOV[0], 0xFFFFFFFFu);
    backend.advance(3);
    // The instance from the earlier list stops working once the joystick is disconnected, and only
    // the pad is still listed.
    EXPECT_FALSE(backend.readJoystick(list[1].instance, &state));
    EXPECT_EQ(backend.listJoysticks(list, 4), 1u);
}

TEST(ScriptInputBackend, LoadFileRefusesWhatItCannotRead)
{
    w32::ScriptInputBackend backend;
    // Starts non-zero to show that a file that cannot be opened sets the line to 0, as no line is
    // to blame. A null path gives the same error as a missing file.
    uint32_t line = 7;
    EXPECT_EQ(backend.loadFile("/nonexistent/input_script.txt", &line), w32::kScriptErrorFileNotFound);
    EXPECT_EQ(line, 0u);
    EXPECT_EQ(backend.loadFile(nullptr, &line), w32::kScriptErrorFileNotFound);
}
