#include "platform/input/XInputPort.h"

#include <atomic>

namespace w32 {

namespace {
std::atomic<XInputBackend*> gBackend{nullptr};
} // namespace

XInputBackend::~XInputBackend() {}

XInputBackend* setXInputBackend(XInputBackend* backend)
{
    return gBackend.exchange(backend);
}

uint32_t xinputGetState(uint32_t user, XInputState* state)
{
    XInputBackend* backend = gBackend.load();
    if (state == nullptr)
        return 87;
    return backend != nullptr ? backend->getState(user, state) : kErrorDeviceNotConnected;
}

uint32_t xinputGetCapabilities(uint32_t user, uint32_t flags, XInputCapabilities* capabilities)
{
    XInputBackend* backend = gBackend.load();
    if (capabilities == nullptr)
        return 87;
    return backend != nullptr ? backend->getCapabilities(user, flags, capabilities) : kErrorDeviceNotConnected;
}

uint32_t xinputSetState(uint32_t user, XInputVibration* vibration)
{
    XInputBackend* backend = gBackend.load();
    if (vibration == nullptr)
        return 87;
    return backend != nullptr ? backend->setState(user, vibration) : kErrorDeviceNotConnected;
}

} // namespace w32
