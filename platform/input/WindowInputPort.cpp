// A raw-input handle names the one record being delivered on this thread; a counter makes every
// handle new, so a handle kept past its message reads nothing.
#include "platform/input/WindowInputPort.h"

#include "platform/input/SdlWindowMapping.h"

#include <atomic>
#include <cstring>

namespace w32 {

namespace {
std::atomic<WindowInputBackend*> gBackend{nullptr};
thread_local const RawInput* tLiveRecord = nullptr;
thread_local int64_t tLiveHandle = 0;
std::atomic<int64_t> gNextHandle{0};
} // namespace

WindowInputBackend::~WindowInputBackend() {}

WindowInputBackend* setWindowInputBackend(WindowInputBackend* backend)
{
    return gBackend.exchange(backend);
}

void pumpWindowInput(WindowMessageSink& sink)
{
    if (WindowInputBackend* backend = gBackend.load())
        backend->pumpWindow(sink);
}

bool windowInputQuitRequested()
{
    WindowInputBackend* backend = gBackend.load();
    return backend != nullptr && backend->quitRequested();
}

void translateWindowInputEvent(const void* nativeEvent, WindowMessageSink& sink)
{
    if (WindowInputBackend* backend = gBackend.load())
        backend->translateNativeEvent(nativeEvent, sink);
}

void postRawInput(WindowMessageSink& sink, const RawInput& record)
{
    const RawInput* outerRecord = tLiveRecord;
    const int64_t outerHandle = tLiveHandle;
    tLiveRecord = &record;
    tLiveHandle = ++gNextHandle;
    sink.onMessage(kWmInput, 0, tLiveHandle);
    tLiveRecord = outerRecord;
    tLiveHandle = outerHandle;
}

bool registerRawInputDevices(const RawInputDevice* devices, uint32_t count, uint32_t size)
{
    if (devices == nullptr || count == 0 || size != sizeof(RawInputDevice))
        return false;
    WindowInputBackend* backend = gBackend.load();
    for (uint32_t i = 0; i < count; ++i)
        if (backend != nullptr && !backend->registerRawInput(devices[i]))
            return false;
    return true;
}

uint32_t getRawInputData(int64_t handle, uint32_t command, void* data, uint32_t* size, uint32_t headerSize)
{
    const uint32_t failed = ~0u;
    if (size == nullptr || command != kRidInput || headerSize != sizeof(RawInputHeader))
        return failed;
    if (tLiveRecord == nullptr || handle != tLiveHandle)
        return failed;
    if (data == nullptr) {
        *size = sizeof(RawInput);
        return 0;
    }
    if (*size < sizeof(RawInput))
        return failed;
    memcpy(data, tLiveRecord, sizeof(RawInput));
    return sizeof(RawInput);
}

uint32_t mapVirtualKeyA(uint32_t code, uint32_t mapType)
{
    if (mapType != kMapVkVscToVkEx)
        return 0;
    const uint32_t prefix = code >> 8;
    const bool extended = prefix == 0xE0 || prefix == 0xE1;
    switch (code & 0xFF) {
    case 0x2A: return 0xA0;                      // left shift
    case 0x36: return 0xA1;                      // right shift
    case 0x1D: return extended ? 0xA3 : 0xA2;    // control
    case 0x38: return extended ? 0xA5 : 0xA4;    // alt
    default: return vkFromMakeCode((code & 0xFF) | (extended ? 0x100u : 0u));
    }
}

bool getCursorPos(Point* point)
{
    WindowInputBackend* backend = gBackend.load();
    Point origin, size;
    return point != nullptr && backend != nullptr && backend->getCursor(point, &origin, &size);
}

bool screenToClient(WindowHandle window, Point* point)
{
    WindowInputBackend* backend = gBackend.load();
    Point screen, origin, size;
    if (window == nullptr || point == nullptr || backend == nullptr || !backend->getCursor(&screen, &origin, &size))
        return false;
    point->x -= origin.x;
    point->y -= origin.y;
    return true;
}

bool getClientRect(WindowHandle window, Rect* rect)
{
    WindowInputBackend* backend = gBackend.load();
    Point screen, origin, size;
    if (window == nullptr || rect == nullptr || backend == nullptr || !backend->getCursor(&screen, &origin, &size))
        return false;
    *rect = Rect{0, 0, size.x, size.y};
    return true;
}

} // namespace w32
