// Events are parsed up front into one sorted list; advance replays them into per-slot SDL-style
// values under the lock the update thread reads through.
#include "platform/input/ScriptInput.h"

#include "platform/input/SdlPadMapping.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace w32 {

namespace {

constexpr uint32_t kSlots = 4;

enum Verb : uint8_t { kConnect, kConnectWheel, kDisconnect, kButton, kAxis, kQuit };

struct Event {
    double time;
    Verb verb;
    uint8_t slot;
    uint8_t code; // SDL button or axis
    int16_t value;
};

// Splits the line into at most `max` tokens; false when there are more.
bool split(char* line, char** tokens, uint32_t max, uint32_t* count)
{
    *count = 0;
    for (char* p = strtok(line, " \t"); p != nullptr; p = strtok(nullptr, " \t")) {
        if (*count == max)
            return false;
        tokens[(*count)++] = p;
    }
    return true;
}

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

bool parseEvent(char** t, uint32_t n, double previous, Event* e)
{
    char* end = nullptr;
    e->time = strtod(t[0], &end);
    if (n < 2 || end == t[0] || *end != '\0' || !std::isfinite(e->time) || e->time < previous)
        return false;
    e->slot = 0;
    e->code = 0;
    e->value = 0;
    const char* verb = t[1];
    if (strcmp(verb, "quit") == 0) {
        e->verb = kQuit;
        return n == 2;
    }
    long slot = 0;
    if (n < 3 || !parseLong(t[2], 0, kSlots - 1, &slot))
        return false;
    e->slot = uint8_t(slot);
    if (strcmp(verb, "pad_connect") == 0) {
        e->verb = n == 4 && strcmp(t[3], "wheel") == 0 ? kConnectWheel : kConnect;
        return n == 3 || e->verb == kConnectWheel;
    }
    if (strcmp(verb, "pad_disconnect") == 0) {
        e->verb = kDisconnect;
        return n == 3;
    }
    if (n != 5)
        return false;
    long value = 0;
    if (strcmp(verb, "pad_button") == 0) {
        const int button = sdlPadButtonFromName(t[3]);
        e->verb = kButton;
        e->code = uint8_t(button);
        if (button < 0 || !parseLong(t[4], 0, 1, &value))
            return false;
    } else if (strcmp(verb, "pad_axis") == 0) {
        const int axis = sdlPadAxisFromName(t[3]);
        e->verb = kAxis;
        e->code = uint8_t(axis);
        // Triggers are axes 4 and 5 and never go below 0.
        if (axis < 0 || !parseLong(t[4], axis >= 4 ? 0 : -32768, 32767, &value))
            return false;
    } else {
        return false;
    }
    e->value = int16_t(value);
    return true;
}

} // namespace

struct ScriptInputBackend::Impl {
    struct Slot {
        bool connected = false;
        bool wheel = false;
        bool buttons[kSdlPadButtons] = {};
        int16_t axes[kSdlPadAxes] = {};
        uint32_t packet = 0;
        XInputVibration rumble = {};
    };
    mutable std::mutex lock;
    std::vector<Event> events;
    size_t next = 0; // first event not yet applied
    Slot slots[kSlots];
    bool quit = false;

    // The slot of a connected pad, or null; `lock` held.
    Slot* connected(uint32_t user) { return user < kSlots && slots[user].connected ? &slots[user] : nullptr; }
};

ScriptInputBackend::ScriptInputBackend() : impl(new Impl) {}

ScriptInputBackend::~ScriptInputBackend()
{
    delete impl;
}

uint32_t ScriptInputBackend::load(const char* text, size_t size, uint32_t* outLine)
{
    *outLine = 0;
    std::vector<Event> parsed;
    double previous = impl->events.empty() ? 0.0 : impl->events.back().time;
    uint32_t lineNumber = 0;
    char line[kScriptMaxLine + 1];
    for (size_t pos = 0; pos < size;) {
        ++lineNumber;
        const char* start = text + pos;
        const void* newline = memchr(start, '\n', size - pos);
        size_t length = newline != nullptr ? size_t(static_cast<const char*>(newline) - start) : size - pos;
        pos += length + (newline != nullptr ? 1 : 0);
        if (length > 0 && start[length - 1] == '\r')
            --length;
        if (length > kScriptMaxLine || memchr(start, '\0', length) != nullptr) {
            *outLine = lineNumber;
            return kScriptErrorInvalidData;
        }
        memcpy(line, start, length);
        line[length] = '\0';
        char* tokens[5];
        uint32_t count = 0;
        if (!split(line, tokens, 5, &count)) {
            *outLine = lineNumber;
            return kScriptErrorInvalidData;
        }
        if (count == 0 || tokens[0][0] == '#')
            continue;
        Event e;
        if (!parseEvent(tokens, count, previous, &e) || impl->events.size() + parsed.size() >= kScriptMaxEvents) {
            *outLine = lineNumber;
            return kScriptErrorInvalidData;
        }
        previous = e.time;
        try {
            parsed.push_back(e);
        } catch (const std::bad_alloc&) {
            *outLine = lineNumber;
            return kScriptErrorNotEnoughMemory;
        }
    }
    std::lock_guard<std::mutex> held(impl->lock);
    try {
        impl->events.insert(impl->events.end(), parsed.begin(), parsed.end());
    } catch (const std::bad_alloc&) {
        return kScriptErrorNotEnoughMemory;
    }
    return 0;
}

void ScriptInputBackend::advance(double seconds)
{
    std::lock_guard<std::mutex> held(impl->lock);
    for (; impl->next < impl->events.size() && impl->events[impl->next].time <= seconds; ++impl->next) {
        const Event& e = impl->events[impl->next];
        Impl::Slot& s = impl->slots[e.slot];
        switch (e.verb) {
        case kConnect:
        case kConnectWheel:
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
            s.axes[e.code] = e.value;
            ++s.packet;
            break;
        case kQuit:
            impl->quit = true;
            break;
        }
    }
}

bool ScriptInputBackend::quitRequested() const
{
    std::lock_guard<std::mutex> held(impl->lock);
    return impl->quit;
}

XInputVibration ScriptInputBackend::lastRumble(uint32_t user) const
{
    std::lock_guard<std::mutex> held(impl->lock);
    return user < kSlots ? impl->slots[user].rumble : XInputVibration{};
}

uint32_t ScriptInputBackend::getState(uint32_t user, XInputState* state)
{
    std::lock_guard<std::mutex> held(impl->lock);
    const Impl::Slot* s = impl->connected(user);
    if (s == nullptr)
        return kErrorDeviceNotConnected;
    state->dwPacketNumber = s->packet;
    state->Gamepad = gamepadFromSdl(s->buttons, s->axes);
    return 0;
}

uint32_t ScriptInputBackend::getCapabilities(uint32_t user, uint32_t, XInputCapabilities* capabilities)
{
    std::lock_guard<std::mutex> held(impl->lock);
    const Impl::Slot* s = impl->connected(user);
    if (s == nullptr)
        return kErrorDeviceNotConnected;
    *capabilities = padCapabilities(s->wheel);
    return 0;
}

uint32_t ScriptInputBackend::setState(uint32_t user, const XInputVibration* vibration)
{
    std::lock_guard<std::mutex> held(impl->lock);
    Impl::Slot* s = impl->connected(user);
    if (s == nullptr)
        return kErrorDeviceNotConnected;
    s->rumble = *vibration;
    return 0;
}

} // namespace w32
