// Input scripts from untrusted bytes: loaded, replayed to the end and every slot read.
#include "platform/input/ScriptInput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    w32::ScriptInputBackend backend;
    uint32_t line = 0;
    if (backend.load(reinterpret_cast<const char*>(data), size, &line) != 0)
        return 0;
    for (double t = 0.0; t < 8.0; t += 0.5) {
        backend.advance(t);
        for (uint32_t user = 0; user < 5; ++user) {
            w32::XInputState state;
            w32::XInputCapabilities caps;
            backend.getState(user, &state);
            backend.getCapabilities(user, 0, &caps);
        }
    }
    backend.advance(1e300);
    backend.quitRequested();
    return 0;
}
