// The window input port: raw-input handles live for their message only, the virtual-key map,
// the scancode table, and SDL's key, text, mouse and focus events turned into window messages.
#include "platform/input/SdlInput.h"
#include "platform/input/SdlWindowMapping.h"
#include "platform/input/WindowInputPort.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Keeps every message, with the raw record read back while its handle is live.
class RecordingSink final : public w32::WindowMessageSink {
public:
    struct Message {
        uint32_t message;
        uint64_t wParam;
        int64_t lParam;
        bool readable;
        w32::RawInput record;
    };
    void onMessage(uint32_t message, uint64_t wParam, int64_t lParam) override
    {
        Message m = {message, wParam, lParam, false, {}};
        uint32_t size = sizeof(m.record);
        m.readable = w32::getRawInputData(lParam, w32::kRidInput, &m.record, &size, sizeof(w32::RawInputHeader)) ==
                     sizeof(w32::RawInput);
        messages.push_back(m);
    }
    std::vector<Message> messages;
};

} // namespace

TEST(WindowInputPort, RawInputHandlesLiveForTheirMessageOnly)
{
    RecordingSink sink;
    w32::postKey(sink, w32::KeyCode{0x12, 0x38, true}, true);
    ASSERT_EQ(sink.messages.size(), 1u);
    const RecordingSink::Message& m = sink.messages[0];
    EXPECT_EQ(m.message, uint32_t(w32::kWmInput));
    ASSERT_TRUE(m.readable);
    EXPECT_EQ(m.record.header.dwType, uint32_t(w32::kRimTypeKeyboard));
    EXPECT_EQ(m.record.data.keyboard.VKey, 0x12);
    EXPECT_EQ(m.record.data.keyboard.MakeCode, 0x38);
    EXPECT_EQ(m.record.data.keyboard.Flags, w32::kRiKeyE0);
    EXPECT_EQ(m.record.data.keyboard.Message, uint32_t(w32::kWmKeyDown));

    w32::RawInput record;
    uint32_t size = sizeof(record);
    EXPECT_EQ(w32::getRawInputData(m.lParam, w32::kRidInput, &record, &size, sizeof(w32::RawInputHeader)), ~0u)
        << "a handle kept past its message reads nothing";
    uint32_t small = 4;
    EXPECT_EQ(w32::getRawInputData(m.lParam, w32::kRidInput, &record, &small, sizeof(w32::RawInputHeader)), ~0u);
}

TEST(WindowInputPort, ThePressOfAControlKeyAlsoGivesItsCharacter)
{
    struct Case {
        w32::KeyCode key;
        bool down;
        int32_t character; // -1: none
    };
    const Case cases[] = {
        {{0x0D, 0x1C, false}, true, '\r'}, {{0x0D, 0x1C, false}, false, -1}, {{0x08, 0x0E, false}, true, '\b'},
        {{0x09, 0x0F, false}, true, '\t'}, {{0x1B, 0x01, false}, true, 0x1B}, {{0x41, 0x1E, false}, true, -1},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        w32::postKey(sink, c.key, c.down);
        ASSERT_GE(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0].message, uint32_t(w32::kWmInput)) << "the key itself first";
        if (c.character < 0) {
            EXPECT_EQ(sink.messages.size(), 1u) << int(c.key.vk);
        } else {
            ASSERT_EQ(sink.messages.size(), 2u) << int(c.key.vk);
            EXPECT_EQ(sink.messages[1].message, uint32_t(w32::kWmChar));
            EXPECT_EQ(sink.messages[1].wParam, uint64_t(c.character));
        }
    }
}

TEST(WindowInputPort, VirtualKeyMapTellsLeftFromRight)
{
    struct Case {
        uint32_t code;
        uint32_t vk;
    };
    const Case cases[] = {
        {0x2A, 0xA0}, {0x36, 0xA1}, {0x1D, 0xA2}, {0xE01D, 0xA3}, {0x38, 0xA4}, {0xE038, 0xA5},
        {0x1C, 0x0D}, {0x1E, 0x41}, {0xE04B, 0x25}, {0x4B, 0x64}, {0x00, 0x00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w32::mapVirtualKeyA(c.code, w32::kMapVkVscToVkEx), c.vk) << std::hex << c.code;
    EXPECT_EQ(w32::mapVirtualKeyA(0x2A, 0), 0u) << "other map types are not offered";
}

TEST(WindowInputPort, ScancodeTableAndNames)
{
    struct Case {
        const char* name;
        w32::KeyCode key;
    };
    const Case cases[] = {
        {"Return", {0x0D, 0x1C, false}},  {"Right_Alt", {0x12, 0x38, true}}, {"Left_Alt", {0x12, 0x38, false}},
        {"Left_Shift", {0x10, 0x2A, false}}, {"Keypad_Enter", {0x0D, 0x1C, true}}, {"Up", {0x26, 0x48, true}},
        {"A", {0x41, 0x1E, false}},       {"F12", {0x7B, 0x58, false}},
    };
    for (const Case& c : cases) {
        const int scancode = w32::sdlScancodeFromName(c.name);
        w32::KeyCode key = {};
        ASSERT_TRUE(w32::keyFromSdlScancode(scancode, &key)) << c.name;
        EXPECT_EQ(key.vk, c.key.vk) << c.name;
        EXPECT_EQ(key.make, c.key.make) << c.name;
        EXPECT_EQ(key.e0, c.key.e0) << c.name;
    }
    EXPECT_EQ(w32::sdlScancodeFromName("NoSuchKey"), -1);
    EXPECT_EQ(w32::sdlScancodeFromName(""), -1);
}

TEST(WindowInputPort, TextBecomesOneCharMessagePerCodePoint)
{
    RecordingSink sink;
    w32::postText(sink, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFFz\xC3");
    std::vector<uint64_t> chars;
    for (const auto& m : sink.messages) {
        EXPECT_EQ(m.message, uint32_t(w32::kWmChar));
        chars.push_back(m.wParam);
    }
    EXPECT_EQ(chars, (std::vector<uint64_t>{'a', 0xE9, 0x20AC, 0x1F600, 'z'})) << "malformed bytes are skipped";
}

TEST(SdlInputBackend, KeysTextMouseAndFocusBecomeWindowMessages)
{
    w32::SdlInputBackend backend;
    ASSERT_TRUE(backend.start()) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_RALT;
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof(e));
    e.type = SDL_TEXTINPUT;
    strcpy(e.text.text, "\xC3\xA9");
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof(e));
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof(e));
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -2;
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof(e));
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);

    RecordingSink sink;
    backend.pumpWindow(sink);
    ASSERT_EQ(sink.messages.size(), 5u);
    EXPECT_EQ(sink.messages[0].record.data.keyboard.VKey, 0x12);
    EXPECT_EQ(sink.messages[0].record.data.keyboard.Flags, w32::kRiKeyE0);
    EXPECT_EQ(sink.messages[1].message, uint32_t(w32::kWmChar));
    EXPECT_EQ(sink.messages[1].wParam, 0xE9u);
    EXPECT_EQ(sink.messages[2].record.header.dwType, uint32_t(w32::kRimTypeMouse));
    EXPECT_EQ(sink.messages[2].record.data.mouse.usButtonFlags, w32::kRiMouseRightDown);
    EXPECT_EQ(sink.messages[3].record.data.mouse.usButtonFlags, w32::kRiMouseWheel);
    EXPECT_EQ(int16_t(sink.messages[3].record.data.mouse.usButtonData), -240);
    EXPECT_EQ(sink.messages[4].message, uint32_t(w32::kWmKillFocus));
    EXPECT_FALSE(backend.hasForeground());
    w32::Point screen, origin, size;
    EXPECT_FALSE(backend.getCursor(&screen, &origin, &size)) << "no SDL window: no cursor";
}

// Pumps back to back come faster than the devices are asked; events queued between them are
// still handed over by each.
TEST(SdlInputBackend, BackToBackPumpsEachHandOverWhatWasQueued)
{
    w32::SdlInputBackend backend;
    ASSERT_TRUE(backend.start()) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int round = 0; round < 3; ++round) {
        SDL_Event e;
        memset(&e, 0, sizeof(e));
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = 1;
        SDL_PushEvent(&e);
        RecordingSink sink;
        backend.pumpWindow(sink);
        ASSERT_EQ(sink.messages.size(), 1u) << "round " << round;
        EXPECT_EQ(sink.messages[0].record.data.mouse.usButtonFlags, w32::kRiMouseWheel);
    }
}
