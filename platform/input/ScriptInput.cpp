// Events are parsed up front into one sorted list; advance replays pad and joystick events into
// per-device SDL-style values under the lock the other threads read through, and queues window
// events, which pumpWindow delivers on the main thread as SDL's would be.
#include "platform/input/ScriptInput.h"

#include "platform/input/SdlPadMapping.h"
#include "platform/input/SdlWindowMapping.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace w32 {

namespace {

// The slot count bounds the pad numbers the parser accepts and sizes the slot array, so the two
// have to change together through this constant.
constexpr uint32_t kSlots = 4;
constexpr uint32_t kJoyAxes = 8, kJoyHats = 4, kJoyButtons = 128;

// Order matters here: isWindowEvent treats kKeyDown and everything after it as window input. A new
// window verb goes after kKeyDown, and a new device verb goes before kWait.
enum Verb : uint8_t {
    kConnect, kConnectWheel, kDisconnect, kButton, kAxis, kQuit,
    kJoyConnect, kJoyConnectWheel, kJoyDisconnect, kJoyButton, kJoyAxis, kJoyHat,
    kWait,
    kKeyDown, kKeyUp, kText, kMouseMove, kMouseButton, kMouseWheel, kFocus,
};

// One parsed line of the script. It is kept small and plain by holding strings as indexes into the
// texts, so an index stays valid as long as texts are appended and never removed or reordered.
struct Event {
    double time;
    Verb verb;
    uint8_t slot; // pad slot or joystick
    uint8_t code; // SDL button or axis, joystick button, axis or hat, SDL scancode, mouse button
    int32_t value;
    int32_t value2;  // mouse y
    uint32_t text;   // index into the texts; a wait's mark
    double limit;    // a wait's longest hold in seconds; infinite when none is given
};

// Marks are limited to ASCII letters, digits, '_', '.' and '-', tested by range so the locale
// plays no part. The same test guards the script's waits and reachMark, so both sides accept
// exactly the same names.
bool isMarkName(const char* name)
{
    const size_t length = strlen(name);
    if (length == 0 || length > kScriptMaxMarkName)
        return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_' ||
              *p == '.' || *p == '-'))
            return false;
    return true;
}

// Accepts "time wait mark" or "time wait mark limit". With three tokens e->limit keeps the
// infinity parseEvent put there, so that must be set before this call.
bool parseWait(char** t, uint32_t n, Event* e, std::vector<std::string>& texts)
{
    e->verb = kWait;
    if ((n != 3 && n != 4) || !isMarkName(t[2]))
        return false;
    if (n == 4) {
        char* end = nullptr;
        e->limit = strtod(t[3], &end);
        // strtod also reads "inf" and "nan", so finiteness is checked separately. A limit of 0
        // passes and makes a wait that only tests whether its mark has been reached.
        if (end == t[3] || *end != '\0' || !std::isfinite(e->limit) || e->limit < 0.0)
            return false;
    }
    e->text = uint32_t(texts.size());
    texts.emplace_back(t[2]);
    return true;
}

// Splits the line into at most `max` tokens; false when there are more.
bool split(char* line, char** tokens, uint32_t max, uint32_t* count)
{
    *count = 0;
    // strtok writes terminators into the line and the tokens point into that buffer, so the line
    // must outlive them. Runs of blanks count as one separator and give no empty tokens.
    for (char* p = strtok(line, " \t"); p != nullptr; p = strtok(nullptr, " \t")) {
        if (*count == max)
            return false;
        tokens[(*count)++] = p;
    }
    return true;
}

// Reads a whole decimal token within lo..hi; trailing characters as in "12x" fail, and *out is
// left alone on failure. errno is cleared first because strtol reports overflow through it and
// does not reset it on success.
bool parseLong(const char* text, long lo, long hi, long* out)
{
    char* end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// Verbs taking (device, code, value): the device's range, the code's and the value's.
struct Triple {
    const char* name;
    Verb verb;
    long deviceMax;
    long codeMax;
    // The limits are inclusive. They are what keeps the array indexes in advance within bounds,
    // since the replay does not check the code again.
    long valueMin, valueMax;
};
const Triple kTriples[] = {
    {"joy_button", kJoyButton, kScriptJoysticks - 1, kJoyButtons - 1, 0, 1},
    {"joy_axis", kJoyAxis, kScriptJoysticks - 1, kJoyAxes - 1, -32768, 32767},
    {"joy_hat", kJoyHat, kScriptJoysticks - 1, kJoyHats - 1, -1, 35999},
};

// Verbs taking one device number, optionally "wheel".
struct Connect {
    const char* name;
    Verb verb, wheelVerb;
    long deviceMax;
    // When false, the wheel verb repeats the plain one and a fourth token is refused.
    bool takesWheel;
};
const Connect kConnects[] = {
    {"pad_connect", kConnect, kConnectWheel, kSlots - 1, true},
    {"pad_disconnect", kDisconnect, kDisconnect, kSlots - 1, false},
    {"joy_connect", kJoyConnect, kJoyConnectWheel, kScriptJoysticks - 1, true},
    {"joy_disconnect", kJoyDisconnect, kJoyDisconnect, kScriptJoysticks - 1, false},
};

int mouseButtonNumber(const char* name)
{
    static const char* const kNames[3] = {"left", "middle", "right"};
    for (int i = 0; i < 3; ++i)
        if (strcmp(name, kNames[i]) == 0)
            return i + 1; // SDL's numbering
    return -1;
}

// Handles both pad verbs, whose control is given by name rather than by number. The code is stored
// before the name is checked, so an unknown name leaves a meaningless code in an event that the
// false result makes the caller discard.
bool parsePadValue(char** t, uint32_t n, Event* e)
{
    long value = 0;
    if (n != 5)
        return false;
    if (strcmp(t[1], "pad_button") == 0) {
        const int button = sdlPadButtonFromName(t[3]);
        e->verb = kButton;
        e->code = uint8_t(button);
        if (button < 0 || !parseLong(t[4], 0, 1, &value))
            return false;
    } else {
        const int axis = sdlPadAxisFromName(t[3]);
        e->verb = kAxis;
        e->code = uint8_t(axis);
        // Triggers are axes 4 and 5 and never go below 0.
        if (axis < 0 || !parseLong(t[4], axis >= 4 ? 0 : -32768, 32767, &value))
            return false;
    }
    e->value = int32_t(value);
    return true;
}

// The last parser tried, so an unknown verb ends here and fails the line. Strings are appended to
// the caller's working copy of the texts, which load throws away if a later line is bad.
bool parseWindowEvent(char** t, uint32_t n, Event* e, std::vector<std::string>& texts)
{
    const char* verb = t[1];
    long a = 0, b = 0;
    if (strcmp(verb, "key_down") == 0 || strcmp(verb, "key_up") == 0) {
        // A wrong token count becomes scancode -1, which the range test below refuses.
        const int scancode = n == 3 ? sdlScancodeFromName(t[2]) : -1;
        KeyCode key;
        // The fifth character tells the two verbs apart: "key_down" has 'd' there and "key_up" has
        // 'u'.
        e->verb = verb[4] == 'd' ? kKeyDown : kKeyUp;
        e->code = uint8_t(scancode);
        // The scancode must fit the event's 8-bit code and have a key mapping. The key found here
        // is dropped, and pumpWindow looks it up again from the scancode.
        return scancode >= 0 && scancode < 256 && keyFromSdlScancode(scancode, &key);
    }
    if (strcmp(verb, "text") == 0) {
        if (n != 3)
            return false;
        e->verb = kText;
        e->text = uint32_t(texts.size());
        // The text is a single token, so it cannot contain a space or a tab.
        texts.emplace_back(t[2]);
        return true;
    }
    if (strcmp(verb, "mouse_move") == 0) {
        e->verb = kMouseMove;
        if (n != 4 || !parseLong(t[2], -100000, 100000, &a) || !parseLong(t[3], -100000, 100000, &b))
            return false;
        e->value = int32_t(a);
        e->value2 = int32_t(b);
        return true;
    }
    if (strcmp(verb, "mouse_button") == 0) {
        const int button = n == 4 ? mouseButtonNumber(t[2]) : -1;
        e->verb = kMouseButton;
        e->code = uint8_t(button);
        e->value = 0;
        if (button < 0 || !parseLong(t[3], 0, 1, &a))
            return false;
        e->value = int32_t(a);
        return true;
    }
    if (strcmp(verb, "mouse_wheel") == 0) {
        e->verb = kMouseWheel;
        // A wheel event of 0 is refused, since it would carry no movement.
        if (n != 3 || !parseLong(t[2], -270, 270, &a) || a == 0)
            return false;
        e->value = int32_t(a);
        return true;
    }
    if (strcmp(verb, "focus") == 0) {
        e->verb = kFocus;
        if (n != 3 || !parseLong(t[2], 0, 1, &a))
            return false;
        e->value = int32_t(a);
        return true;
    }
    return false;
}

// Turns the tokens of one line into an event, choosing the parser by verb. On false the event may
// be half filled and must not be used.
bool parseEvent(char** t, uint32_t n, double previous, Event* e, std::vector<std::string>& texts)
{
    char* end = nullptr;
    e->time = strtod(t[0], &end);
    // Times may repeat but not go back, which keeps the list sorted without a sort and leaves
    // events of equal time in script order. The first line is compared with 0, so negative times
    // fail.
    if (n < 2 || end == t[0] || *end != '\0' || !std::isfinite(e->time) || e->time < previous)
        return false;
    // The caller's event is uninitialised, so the fields a verb may leave out get their defaults
    // here, before any parser runs.
    e->slot = 0;
    e->code = 0;
    e->value = 0;
    e->value2 = 0;
    e->text = 0;
    e->limit = HUGE_VAL;
    const char* verb = t[1];
    if (strcmp(verb, "quit") == 0) {
        e->verb = kQuit;
        return n == 2;
    }
    if (strcmp(verb, "wait") == 0)
        return parseWait(t, n, e, texts);
    long device = 0;
    for (const Connect& c : kConnects) {
        if (strcmp(verb, c.name) != 0)
            continue;
        if (n < 3 || !parseLong(t[2], 0, c.deviceMax, &device))
            return false;
        e->slot = uint8_t(device);
        // A fourth token other than "wheel" leaves the plain verb, which the return below then
        // refuses. So "0 pad_connect 1 wheel" gives kConnectWheel in slot 1, while "0 pad_connect
        // 1 car" fails.
        e->verb = n == 4 && c.takesWheel && strcmp(t[3], "wheel") == 0 ? c.wheelVerb : c.verb;
        return n == 3 || (n == 4 && e->verb == c.wheelVerb && c.takesWheel);
    }
    if (strcmp(verb, "pad_button") == 0 || strcmp(verb, "pad_axis") == 0) {
        if (n < 3 || !parseLong(t[2], 0, kSlots - 1, &device))
            return false;
        e->slot = uint8_t(device);
        return parsePadValue(t, n, e);
    }
    for (const Triple& c : kTriples) {
        if (strcmp(verb, c.name) != 0)
            continue;
        long code = 0, value = 0;
        e->verb = c.verb;
        if (n != 5 || !parseLong(t[2], 0, c.deviceMax, &device) || !parseLong(t[3], 0, c.codeMax, &code) ||
            !parseLong(t[4], c.valueMin, c.valueMax, &value))
            return false;
        e->slot = uint8_t(device);
        e->code = uint8_t(code);
        e->value = int32_t(value);
        return true;
    }
    return parseWindowEvent(t, n, e, texts);
}

bool isWindowEvent(Verb verb)
{
    return verb >= kKeyDown;
}

// Has the shape of a ScriptClock, with the start time as its data. While *start is still 0 it
// returns the raw steady clock, which is how pumpWindow obtains the start value.
double steadySeconds(void* start)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - *static_cast<double*>(start);
}

} // namespace

struct ScriptInputBackend::Impl {
    // A pad as the script or a feed drives it. Scripted values and the feed's last pad are kept
    // apart, each with its own packet count.
    struct Slot {
        bool connected = false;
        bool wheel = false;
        bool buttons[kSdlPadButtons] = {};
        int16_t axes[kSdlPadAxes] = {};
        // Goes up with each scripted button or axis event, even one that repeats the current
        // value.
        uint32_t packet = 0;
        XInputVibration rumble = {};
        ScriptPadFeed feed = nullptr;
        void* feedData = nullptr;
        XInputGamepad fed = {}; // what the feed gave last
        uint32_t fedPacket = 0;
    };
    struct Joystick {
        bool connected = false;
        bool wheel = false;
        DiJoyState2 state = {};
    };
    // Guards all the members below. It is not recursive, so the helpers of this struct expect it
    // to be held already, and callbacks and window messages run with it released.
    mutable std::mutex lock;
    std::vector<Event> events;
    std::vector<std::string> texts;
    // Applied events stay in the list; this index moves past them. load can therefore append at
    // the end without disturbing the replay.
    size_t next = 0;           // first event not yet applied
    std::vector<Event> window; // window events applied, waiting for the pump
    Slot slots[kSlots];
    Joystick joysticks[kScriptJoysticks];
    Point cursor = {};
    bool focused = true;
    bool quit = false;
    ScriptClock clock = nullptr;
    void* clockData = nullptr;
    double start = 0.0;
    bool started = false; // the default clock runs from the first pumpWindow
    // Only grows, and is added to an event's scripted time when it is compared with the clock, so
    // the stored times remain as written.
    double delay = 0.0;   // seconds every event not yet applied is late by, the waits' holds
    std::vector<std::string> marks; // reached, in order; at most kScriptMaxMarks
    uint32_t missedMarks = 0;

    bool reached(const std::string& mark) const
    {
        for (const std::string& m : marks)
            if (m == mark)
                return true;
        return false;
    }

    // Whether the wait at `e`, due since `due`, lets the script go on at `seconds`; it then adds
    // its hold to the delay.
    bool releases(const Event& e, double due, double seconds)
    {
        // Marks are remembered for good, so one reached before its wait comes due releases that
        // wait at once, and several waits may name the same mark.
        const bool markReached = reached(texts[e.text]);
        // With an infinite limit the comparison is always true, so such a wait holds until its
        // mark arrives.
        if (!markReached && seconds - due < e.limit)
            return false;
        // A wait out of time held exactly its limit, however late the clock was read.
        if (!markReached)
            ++missedMarks;
        // Take a wait due at 2.0 and a clock reading of 3.5. If the mark is there, the delay grows
        // by 1.5 and an event scripted for 2.25 comes due at 3.75. If instead a limit of 1.0 ran
        // out, the delay grows by 1.0 and that event is due at 3.25, so the same advance applies
        // it.
        delay += markReached ? (seconds > due ? seconds - due : 0.0) : e.limit;
        return true;
    }

    // The slot of a connected pad, or null; `lock` held.
    Slot* connected(uint32_t user)
    {
        // A feed alone makes a slot count as connected here, without any pad_connect event.
        // listJoysticks tests the connected flag instead, so a slot that has just a feed is not
        // listed.
        return user < kSlots && (slots[user].connected || slots[user].feed != nullptr) ? &slots[user] : nullptr;
    }

    // Builds the record afresh from the index, with `lock` held. The identity depends on nothing
    // but the kind and the number, so a device that is disconnected and connected again keeps its
    // GUIDs.
    JoystickDevice describe(uint32_t i, bool pad) const
    {
        JoystickDevice d = {};
        char key[32];
        // The kind is part of the text because pad 0 and joystick 0 would otherwise share an
        // instance GUID.
        snprintf(key, sizeof(key), "script-%s-%u", pad ? "pad" : "joystick", i);
        d.instance = guidFromText(key);
        d.vendorId = uint16_t(pad ? 0x5C01 : 0x5C00);
        d.productId = uint16_t(i);
        d.product = productGuid(d.vendorId, d.productId);
        const bool wheel = pad ? slots[i].wheel : joysticks[i].wheel;
        d.devType = wheel ? uint32_t(kDi8DevTypeDriving) : uint32_t(kDi8DevTypeJoystick);
        snprintf(d.name, sizeof(d.name), "%s", pad ? "Scripted Pad" : (wheel ? "Scripted Wheel" : "Scripted Joystick"));
        d.axes = kJoyAxes;
        d.buttons = kJoyButtons;
        d.povs = kJoyHats;
        // Marks pads as served by the pad library, which is how a caller of listJoysticks tells
        // them from the scripted joysticks.
        d.xinput = pad;
        return d;
    }
};

ScriptInputBackend::ScriptInputBackend() : impl(new Impl) {}

ScriptInputBackend::~ScriptInputBackend()
{
    delete impl;
}

// Appends a script to what is already loaded, all or nothing: lines are parsed into local lists
// that join the members after the last one succeeds. On a bad line *outLine holds its number,
// counted from 1 with comments and blank lines included; on success it is 0.
uint32_t ScriptInputBackend::load(const char* text, size_t size, uint32_t* outLine)
{
    *outLine = 0;
    std::vector<Event> parsed;
    std::vector<std::string> texts;
    // Held through the whole parse, because the last event's time, the text indexes and the event
    // count must still be true when the new events are added.
    std::lock_guard<std::mutex> held(impl->lock);
    // A further script continues the time of the one before: if the last event is at 5.0, a first
    // line at 4.0 is refused.
    double previous = impl->events.empty() ? 0.0 : impl->events.back().time;
    uint32_t lineNumber = 0;
    char line[kScriptMaxLine + 1];
    try {
        // Parsing works on a copy that starts with the existing texts, so new indexes follow on
        // from the old ones and a failure leaves the member as it was.
        texts = impl->texts;
        for (size_t pos = 0; pos < size;) {
            ++lineNumber;
            const char* start = text + pos;
            const void* newline = memchr(start, '\n', size - pos);
            size_t length = newline != nullptr ? size_t(static_cast<const char*>(newline) - start) : size - pos;
            pos += length + (newline != nullptr ? 1 : 0);
            if (length > 0 && start[length - 1] == '\r')
                --length;
            *outLine = lineNumber;
            // A zero byte would end the line early for the string functions below and hide the
            // rest of it, so it is refused. The length test keeps the copy and its terminator
            // inside the buffer.
            if (length > kScriptMaxLine || memchr(start, '\0', length) != nullptr)
                return kScriptErrorInvalidData;
            memcpy(line, start, length);
            line[length] = '\0';
            // A comment is skipped whole, however many words it has.
            const char* first = line + strspn(line, " \t");
            if (*first == '#') {
                *outLine = 0;
                continue;
            }
            char* tokens[5];
            uint32_t count = 0;
            if (!split(line, tokens, 5, &count))
                return kScriptErrorInvalidData;
            if (count == 0 || tokens[0][0] == '#') {
                *outLine = 0;
                continue;
            }
            Event e;
            // The event limit covers all scripts loaded so far together, not each one by itself.
            if (!parseEvent(tokens, count, previous, &e, texts) ||
                impl->events.size() + parsed.size() >= kScriptMaxEvents)
                return kScriptErrorInvalidData;
            previous = e.time;
            parsed.push_back(e);
            *outLine = 0;
        }
        // The memory is taken inside the try block, so the insert below needs no allocation and
        // the swap cannot fail. Without it, running out of memory there would escape as an
        // exception.
        impl->events.reserve(impl->events.size() + parsed.size());
    } catch (const std::bad_alloc&) {
        return kScriptErrorNotEnoughMemory;
    }
    impl->events.insert(impl->events.end(), parsed.begin(), parsed.end());
    impl->texts.swap(texts);
    return 0;
}

// Reads the file whole and hands it to load. Failures before that point leave *outLine at 0, as no
// line is to blame.
uint32_t ScriptInputBackend::loadFile(const char* path, uint32_t* outLine)
{
    *outLine = 0;
    // Binary mode keeps the bytes as they are; load strips a carriage return at a line's end
    // itself.
    FILE* file = path != nullptr ? fopen(path, "rb") : nullptr;
    if (file == nullptr)
        return kScriptErrorFileNotFound;
    std::string text;
    char block[4096];
    uint32_t result = 0;
    try {
        for (size_t n; (n = fread(block, 1, sizeof(block), file)) > 0;) {
            if (text.size() + n > kScriptMaxFileBytes) {
                result = kScriptErrorInvalidData;
                break;
            }
            text.append(block, n);
        }
    } catch (const std::bad_alloc&) {
        result = kScriptErrorNotEnoughMemory;
    }
    // fread returns 0 both at the end of the file and on an error, so the error has to be asked
    // for; a half-read script is not loaded.
    if (result == 0 && ferror(file))
        result = kScriptErrorFileNotFound;
    fclose(file);
    return result != 0 ? result : load(text.data(), text.size(), outLine);
}

// Applies the events due at `seconds`, in order, stopping at the first that is not yet due or at a
// wait that still holds. Must be called without the lock.
void ScriptInputBackend::advance(double seconds)
{
    std::lock_guard<std::mutex> held(impl->lock);
    // The delay is read again for each event, because a wait released in this same loop moves the
    // ones after it.
    for (; impl->next < impl->events.size() && impl->events[impl->next].time + impl->delay <= seconds;
         ++impl->next) {
        const Event& e = impl->events[impl->next];
        // Leaving the loop here does not move `next`, so the same wait is tested again on the next
        // advance. Nothing behind it is applied meanwhile, whatever its device.
        if (e.verb == kWait && !impl->releases(e, e.time + impl->delay, seconds))
            break;
        // Both references are formed before the verb is known. The remainder keeps them inside
        // their arrays when the number belongs to the other kind of device; for the matching kind
        // the parser has already checked it.
        Impl::Slot& s = impl->slots[e.slot % kSlots];
        Impl::Joystick& j = impl->joysticks[e.slot % kScriptJoysticks];
        switch (e.verb) {
        case kConnect:
        case kConnectWheel:
            // The whole slot is replaced, so buttons, axes, rumble, packet counts and an installed
            // feed go back to their defaults.
            s = Impl::Slot();
            s.connected = true;
            s.wheel = e.verb == kConnectWheel;
            break;
        case kDisconnect:
            s = Impl::Slot();
            break;
        case kButton:
            s.buttons[e.code] = e.value != 0;
            ++s.packet;
            break;
        case kAxis:
            s.axes[e.code] = int16_t(e.value);
            ++s.packet;
            break;
        case kQuit:
            // Takes effect as soon as it is applied, while window events of the same advance still
            // wait for the pump.
            impl->quit = true;
            break;
        case kJoyConnect:
        case kJoyConnectWheel:
            j.connected = true;
            j.wheel = e.verb == kJoyConnectWheel;
            // Values scripted for a joystick before it is connected are overwritten here, so it
            // always begins centred.
            centredJoyState(&j.state);
            break;
        case kJoyDisconnect:
            j = Impl::Joystick();
            break;
        case kJoyButton:
            j.state.rgbButtons[e.code] = e.value != 0 ? 0x80 : 0;
            break;
        case kJoyAxis: {
            // The table gives axis codes 0 to 7 their fields. Adding 32768 moves the signed script
            // value into the backend's range: -32768 becomes 0, 0 becomes 32768 and 32767 becomes
            // 65535.
            int32_t* axes[kJoyAxes] = {&j.state.lX, &j.state.lY, &j.state.lZ, &j.state.lRx, &j.state.lRy,
                                       &j.state.lRz, &j.state.rglSlider[0], &j.state.rglSlider[1]};
            *axes[e.code] = e.value + 32768;
            break;
        }
        case kJoyHat:
            j.state.rgdwPOV[e.code] = e.value < 0 ? 0xFFFFFFFFu : uint32_t(e.value);
            break;
        default:
            if (isWindowEvent(e.verb))
                impl->window.push_back(e); // the queue is bounded by the script
            break;
        }
    }
}

// Records that the program got somewhere a wait may be waiting for. The wait is not released here
// but by the next advance. Null or malformed names are ignored, as are repeats and new marks once
// the list is full.
void ScriptInputBackend::reachMark(const char* mark)
{
    if (mark == nullptr || !isMarkName(mark))
        return;
    std::lock_guard<std::mutex> held(impl->lock);
    try {
        if (!impl->reached(mark) && impl->marks.size() < kScriptMaxMarks)
            impl->marks.emplace_back(mark);
    } catch (const std::bad_alloc&) {
        // An unremembered mark only leaves its wait to its limit.
    }
}

uint32_t ScriptInputBackend::getMissedMarks() const
{
    std::lock_guard<std::mutex> held(impl->lock);
    return impl->missedMarks;
}

// A null clock selects the built-in steady one. The clock is called from pumpWindow with the lock
// released.
void ScriptInputBackend::setClock(ScriptClock clock, void* data)
{
    std::lock_guard<std::mutex> held(impl->lock);
    impl->clock = clock;
    impl->clockData = data;
}

XInputVibration ScriptInputBackend::lastRumble(uint32_t user) const
{
    std::lock_guard<std::mutex> held(impl->lock);
    return user < kSlots ? impl->slots[user].rumble : XInputVibration{};
}

void ScriptInputBackend::setPadFeed(uint32_t user, ScriptPadFeed feed, void* data)
{
    std::lock_guard<std::mutex> held(impl->lock);
    if (user >= kSlots)
        return;
    Impl::Slot& s = impl->slots[user];
    s.feed = feed;
    // The data pointer is dropped together with the feed, so getPadFeed never returns one without
    // the other.
    s.feedData = feed != nullptr ? data : nullptr;
    // The new feed is compared with a neutral pad on its first read, while the packet count
    // carries on from where it was.
    s.fed = XInputGamepad{};
}

void ScriptInputBackend::getPadFeed(uint32_t user, ScriptPadFeed* feed, void** data) const
{
    std::lock_guard<std::mutex> held(impl->lock);
    *feed = user < kSlots ? impl->slots[user].feed : nullptr;
    *data = user < kSlots ? impl->slots[user].feedData : nullptr;
}

// Answers from the scripted values, or from the feed when the slot has one; a feed hides the
// scripted buttons and axes.
uint32_t ScriptInputBackend::getState(uint32_t user, XInputState* state)
{
    ScriptPadFeed feed = nullptr;
    void* data = nullptr;
    {
        std::lock_guard<std::mutex> held(impl->lock);
        const Impl::Slot* s = impl->connected(user);
        if (s == nullptr)
            return kErrorDeviceNotConnected;
        if (s->feed == nullptr) {
            state->dwPacketNumber = s->packet;
            state->Gamepad = gamepadFromSdl(s->buttons, s->axes);
            return 0;
        }
        feed = s->feed;
        data = s->feedData;
    }
    // The feed may read the program's own state, which may take locks of its own.
    XInputGamepad pad = {};
    // Called on copies of the pointers, with the lock released. The mutex is not recursive, so a
    // feed that called back into this backend would otherwise block on it.
    feed(data, user, &pad);
    std::lock_guard<std::mutex> held(impl->lock);
    Impl::Slot& s = impl->slots[user];
    // The number advances when the pad differs from the last one given, so repeated reads of an
    // unchanged pad return the same packet number, as XInput callers expect.
    if (memcmp(&pad, &s.fed, sizeof(pad)) != 0) {
        s.fed = pad;
        ++s.fedPacket;
    }
    state->dwPacketNumber = s.fedPacket;
    state->Gamepad = pad;
    return 0;
}

uint32_t ScriptInputBackend::getCapabilities(uint32_t user, uint32_t, XInputCapabilities* capabilities)
{
    std::lock_guard<std::mutex> held(impl->lock);
    const Impl::Slot* s = impl->connected(user);
    if (s == nullptr)
        return kErrorDeviceNotConnected;
    *capabilities = padCapabilities(s->feed == nullptr && s->wheel);
    return 0;
}

uint32_t ScriptInputBackend::setState(uint32_t user, const XInputVibration* vibration)
{
    std::lock_guard<std::mutex> held(impl->lock);
    Impl::Slot* s = impl->connected(user);
    if (s == nullptr)
        return kErrorDeviceNotConnected;
    // Nothing vibrates; the value is kept for lastRumble to report.
    s->rumble = *vibration;
    return 0;
}

// Runs one step on the main thread: read the clock, advance the script, then deliver the queued
// window events in script order.
void ScriptInputBackend::pumpWindow(WindowMessageSink& sink)
{
    ScriptClock clock;
    void* data;
    {
        std::lock_guard<std::mutex> held(impl->lock);
        clock = impl->clock;
        data = impl->clockData;
        // The start is taken even when another clock is installed, so going back to the default
        // one counts from the first pump and not from the moment of the change.
        if (!impl->started) {
            impl->start = steadySeconds(&impl->start);
            impl->started = true;
        }
    }
    advance(clock != nullptr ? clock(data) : steadySeconds(&impl->start));
    std::vector<Event> due;
    {
        std::lock_guard<std::mutex> held(impl->lock);
        // Taking the queue by swap lets the delivery below run without the lock, so a sink may
        // call back into this backend while it handles a message.
        due.swap(impl->window);
    }
    KeyCode key;
    for (const Event& e : due) {
        switch (e.verb) {
        case kKeyDown:
        case kKeyUp:
            if (keyFromSdlScancode(e.code, &key))
                postKey(sink, key, e.verb == kKeyDown);
            break;
        case kText: {
            std::string text;
            {
                std::lock_guard<std::mutex> held(impl->lock);
                // Copied under the lock, because a load on another thread may swap the texts while
                // the sink is using the string.
                text = impl->texts[e.text];
            }
            postText(sink, text.c_str());
            break;
        }
        case kMouseMove: {
            {
                std::lock_guard<std::mutex> held(impl->lock);
                // The message carries no position, so the cursor has to be stored before it is
                // posted. Moves are applied one by one here, not in advance, so a click between
                // two moves finds the cursor where the script had it then.
                impl->cursor = Point{e.value, e.value2};
            }
            postMouse(sink, 0, 0);
            break;
        }
        case kMouseButton:
            postMouse(sink, mouseButtonFlags(e.code, e.value != 0), 0);
            break;
        case kMouseWheel:
            postMouse(sink, 0, e.value);
            break;
        case kFocus: {
            {
                std::lock_guard<std::mutex> held(impl->lock);
                // Set before the message goes out, so hasForeground already agrees with it while
                // the sink handles it.
                impl->focused = e.value != 0;
            }
            sink.onMessage(e.value != 0 ? kWmSetFocus : kWmKillFocus, 0, 0);
            break;
        }
        default:
            break;
        }
    }
}

// The client area starts at the screen's origin, so a scripted mouse position is a screen and a
// client position at once.
bool ScriptInputBackend::getCursor(Point* screen, Point* clientOrigin, Point* clientSize)
{
    std::lock_guard<std::mutex> held(impl->lock);
    *screen = impl->cursor;
    *clientOrigin = Point{0, 0};
    *clientSize = Point{int32_t(kScriptClientWidth), int32_t(kScriptClientHeight)};
    return true;
}

bool ScriptInputBackend::quitRequested()
{
    std::lock_guard<std::mutex> held(impl->lock);
    return impl->quit;
}

// Fills at most max entries but counts every attached device, so a result above max tells the
// caller that its array was too small.
uint32_t ScriptInputBackend::listJoysticks(JoystickDevice* out, uint32_t max)
{
    std::lock_guard<std::mutex> held(impl->lock);
    uint32_t n = 0;
    // Pads first, as DirectInput lists XInput pads too; the library leaves them to the pad library.
    for (uint32_t i = 0; i < kSlots; ++i)
        if (impl->slots[i].connected) {
            if (n < max)
                out[n] = impl->describe(i, true);
            ++n;
        }
    for (uint32_t i = 0; i < kScriptJoysticks; ++i)
        if (impl->joysticks[i].connected) {
            if (n < max)
                out[n] = impl->describe(i, false);
            ++n;
        }
    return n;
}

// Finds the joystick by building its GUID again from the index. Pads are not searched, so a pad's
// instance GUID gives false, and *state is written only on success.
bool ScriptInputBackend::readJoystick(const Guid& instance, DiJoyState2* state)
{
    std::lock_guard<std::mutex> held(impl->lock);
    for (uint32_t i = 0; i < kScriptJoysticks; ++i)
        if (impl->joysticks[i].connected && sameGuid(impl->describe(i, false).instance, instance)) {
            *state = impl->joysticks[i].state;
            return true;
        }
    return false;
}

// Follows the script's focus events as pumpWindow delivers them and is true until the first one.
bool ScriptInputBackend::hasForeground()
{
    std::lock_guard<std::mutex> held(impl->lock);
    return impl->focused;
}

} // namespace w32
