// Input scripts from untrusted bytes: loaded, replayed to the end with every pad, joystick and
// window event delivered, every slot and joystick read, and the mark "race" reached on the way.
#include "platform/input/ScriptInput.h"

#include <cstddef>
#include <cstdint>

namespace {

class ReadingSink final : public w32::WindowMessageSink {
public:
    void onMessage(uint32_t, uint64_t, int64_t lParam) override
    {
        w32::RawInput record;
        uint32_t size = sizeof(record);
        w32::getRawInputData(lParam, w32::kRidInput, &record, &size, sizeof(w32::RawInputHeader));
    }
};

double clockOf(void* seconds)
{
    return *static_cast<double*>(seconds);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    w32::ScriptInputBackend backend;
    double now = 0.0;
    backend.setClock(&clockOf, &now);
    uint32_t line = 0;
    if (backend.load(reinterpret_cast<const char*>(data), size, &line) != 0)
        return 0;
    ReadingSink sink;
    for (; now < 8.0; now += 0.5) {
        if (now == 2.0)
            backend.reachMark("race");
        backend.pumpWindow(sink);
        for (uint32_t user = 0; user < 5; ++user) {
            w32::XInputState state;
            w32::XInputCapabilities caps;
            backend.getState(user, &state);
            backend.getCapabilities(user, 0, &caps);
        }
        w32::JoystickDevice list[16];
        const uint32_t n = backend.listJoysticks(list, 16);
        for (uint32_t i = 0; i < n && i < 16; ++i) {
            w32::DiJoyState2 state;
            backend.readJoystick(list[i].instance, &state);
        }
    }
    now = 1e300;
    backend.pumpWindow(sink);
    backend.quitRequested();
    backend.getMissedMarks();
    return 0;
}
