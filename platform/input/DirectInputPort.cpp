// The port's DirectInput objects ask the joystick backend afresh at every call, so a device
// unplugged in the backend is lost to its device object at the next read, as DirectInput's is.
#include "platform/input/DirectInputPort.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace w32 {

// Presents the joysticks of one replaceable backend through DirectInput-style objects and
// raw-input-style queries. directInput8Create makes the root object, which lists attached
// joysticks and creates a device object for one of them by its instance guid. A device object
// keeps a copy of the description it was created from and goes through setDataFormat, acquire and
// then reads; a failed read drops it back to unacquired. The raw-input functions hold no state and
// list the joysticks again on each call. The backend pointer is the only shared state that
// changes.
struct DiDataFormat {
    uint32_t size;
};

namespace {

constexpr uint32_t kMaxJoysticks = 16;
// setDataFormat recognises this format by its address, so an equal copy made elsewhere is refused.
const DiDataFormat kJoystick2Format = {sizeof(DiJoyState2)};
std::atomic<JoystickBackend*> gBackend{nullptr};

// `out` must have room for kMaxJoysticks entries. The count is clamped, so callers can index by it
// even if the backend reports more; with no backend it is 0.
uint32_t attached(JoystickDevice* out)
{
    JoystickBackend* backend = gBackend.load();
    if (backend == nullptr)
        return 0;
    const uint32_t n = backend->listJoysticks(out, kMaxJoysticks);
    return n < kMaxJoysticks ? n : kMaxJoysticks;
}

bool findAttached(const Guid& instance, JoystickDevice* out)
{
    JoystickDevice list[kMaxJoysticks];
    const uint32_t n = attached(list);
    for (uint32_t i = 0; i < n; ++i)
        if (sameGuid(list[i].instance, instance)) {
            *out = list[i];
            return true;
        }
    return false;
}

void fillInstance(const JoystickDevice& d, DiDeviceInstanceA* out)
{
    memset(out, 0, sizeof(*out));
    out->dwSize = sizeof(DiDeviceInstanceA);
    out->guidInstance = d.instance;
    out->guidProduct = d.product;
    out->dwDevType = d.devType;
    // snprintf cuts a long name to the field and always terminates it. Both name fields get the
    // same text.
    snprintf(out->tszInstanceName, sizeof(out->tszInstanceName), "%s", d.name);
    snprintf(out->tszProductName, sizeof(out->tszProductName), "%s", d.name);
}

class PortDevice final : public DirectInputDevice8A {
public:
    explicit PortDevice(const JoystickDevice& d) : device(d) {}

    HRESULT acquire() override
    {
        // The order is fixed: setDataFormat must have succeeded before a device can be acquired.
        if (!formatSet)
            return kEInvalidArg;
        JoystickBackend* backend = gBackend.load();
        if (backend != nullptr && !backend->hasForeground())
            return kDiErrOtherAppHasPrio;
        const bool was = acquired;
        acquired = true;
        // Acquiring twice is harmless and reports kSFalse. Whether the device is still attached is
        // not checked here; the next poll or read finds out.
        return was ? kSFalse : kDiOk;
    }
    HRESULT unacquire() override
    {
        const bool was = acquired;
        acquired = false;
        return was ? kDiOk : kSFalse;
    }
    HRESULT setDataFormat(const DiDataFormat* format) override
    {
        if (format != kDfDIJoystick2)
            return kEInvalidArg;
        formatSet = true;
        return kDiOk;
    }
    HRESULT setCooperativeLevel(WindowHandle window, uint32_t) override
    {
        // Only the window is checked; the cooperative flags have no effect.
        return window != nullptr ? kDiOk : kEHandle;
    }
    HRESULT getCapabilities(DiDevCaps* caps) override
    {
        if (caps == nullptr)
            return kEPointer;
        // The caller fills in dwSize first. It is tested before the memset wipes it, then written
        // back.
        if (caps->dwSize != sizeof(DiDevCaps))
            return kEInvalidArg;
        memset(caps, 0, sizeof(*caps));
        caps->dwSize = sizeof(DiDevCaps);
        caps->dwFlags = 1 | (device.forceFeedback ? uint32_t(kDidcForceFeedback) : 0u); // attached
        caps->dwDevType = device.devType;
        caps->dwAxes = device.axes;
        caps->dwButtons = device.buttons;
        caps->dwPOVs = device.povs;
        return kDiOk;
    }
    HRESULT enumObjects(DiEnumObjectsCallback callback, void* ref, uint32_t) override
    {
        if (callback == nullptr)
            return kEInvalidArg;
        DiDeviceObjectInstanceA object;
        const struct {
            uint32_t count, type;
        } groups[] = {{device.axes, kDidftAbsAxis}, {device.buttons, kDidftPshButton}, {device.povs, kDidftPov}};
        for (const auto& g : groups)
            for (uint32_t i = 0; i < g.count; ++i) {
                // Cleared for each object, so nothing a callback writes into it reaches the next
                // one.
                memset(&object, 0, sizeof(object));
                object.dwSize = sizeof(object);
                // The index within its group sits above the low byte: axis 2 is kDidftAbsAxis |
                // 0x200. setProperty takes the same ids apart again.
                object.dwType = g.type | (i << 8);
                if (callback(&object, ref) == kDiEnumStop)
                    return kDiOk;
            }
        return kDiOk;
    }
    HRESULT setProperty(uint32_t property, const DiPropHeader* header) override
    {
        if (header == nullptr || property != kDipropRange || header->dwSize != sizeof(DiPropRange) ||
            header->dwHeaderSize != sizeof(DiPropHeader))
            return kEInvalidArg;
        // The low two bits are DirectInput's axis types, so button and POV ids fail here. An id
        // with index 2 needs a device with at least three axes.
        if (header->dwHow != kDiphById || (header->dwObj & 3) == 0 || (header->dwObj >> 8) >= device.axes)
            return kDiErrObjectNotFound;
        return kDiOk; // the backend's axes already run 0..65535
    }
    HRESULT getDeviceInfo(DiDeviceInstanceA* instance) override
    {
        if (instance == nullptr || instance->dwSize != sizeof(DiDeviceInstanceA))
            return kEInvalidArg;
        fillInstance(device, instance); // kept from creation: an unplugged device still answers
        return kDiOk;
    }
    HRESULT poll() override
    {
        if (!acquired)
            return kDiErrNotAcquired;
        JoystickBackend* backend = gBackend.load();
        JoystickDevice now;
        if (backend == nullptr || !backend->hasForeground() || !findAttached(device.instance, &now)) {
            // After this the loss is reported once; further polls give kDiErrNotAcquired until
            // acquire succeeds again.
            acquired = false;
            return kDiErrInputLost;
        }
        return kSFalse; // DI_NOEFFECT: the backend's devices need no polling
    }
    HRESULT getDeviceState(uint32_t size, void* data) override
    {
        if (data == nullptr || size != sizeof(DiJoyState2))
            return kEInvalidArg;
        if (!acquired)
            return kDiErrNotAcquired;
        JoystickBackend* backend = gBackend.load();
        // The backend writes straight into the caller's buffer, which is why the exact size is
        // checked first.
        if (backend == nullptr || !backend->readJoystick(device.instance, static_cast<DiJoyState2*>(data))) {
            acquired = false;
            return kDiErrInputLost;
        }
        return kDiOk;
    }
    uint32_t release() override
    {
        // There is no reference count: the first release destroys the object, and the pointer must
        // not be used afterwards.
        delete this;
        return 0;
    }

private:
    JoystickDevice device;
    bool formatSet = false;
    bool acquired = false;
};

class PortDirectInput final : public DirectInput8A {
public:
    HRESULT enumDevices(uint32_t deviceClass, DiEnumDevicesCallback callback, void* ref, uint32_t) override
    {
        if (callback == nullptr || deviceClass != kDi8DevClassGameCtrl)
            return kEInvalidArg;
        JoystickDevice list[kMaxJoysticks];
        // The list is taken once before the callbacks, so plugging or unplugging during the
        // enumeration does not disturb it.
        const uint32_t n = attached(list);
        DiDeviceInstanceA instance;
        for (uint32_t i = 0; i < n; ++i) {
            // One structure is reused for all devices, so a callback must copy what it wants to
            // keep.
            fillInstance(list[i], &instance);
            if (callback(&instance, ref) == kDiEnumStop)
                break;
        }
        return kDiOk;
    }
    HRESULT createDevice(const Guid& instance, DirectInputDevice8A** device, void* outer) override
    {
        if (device == nullptr || outer != nullptr)
            return kEInvalidArg;
        *device = nullptr;
        JoystickDevice found;
        // A guid from an earlier enumeration fails here if its joystick has been unplugged since.
        if (!findAttached(instance, &found))
            return kDiErrDeviceNotReg;
        *device = new (std::nothrow) PortDevice(found);
        return *device != nullptr ? kDiOk : kEOutOfMemory;
    }
    uint32_t release() override
    {
        delete this;
        return 0;
    }
};

// Raw-input device handles are 1 + the joystick's position in the backend's list.
bool rawDevice(void* handle, JoystickDevice* out)
{
    JoystickDevice list[kMaxJoysticks];
    const uint32_t n = attached(list);
    const uintptr_t i = reinterpret_cast<uintptr_t>(handle);
    // With three joysticks the handles 1 to 3 are valid, and 3 means list[2]. As handles are
    // positions, they hold only while the backend's list stays the same.
    if (i == 0 || i > n)
        return false;
    *out = list[i - 1];
    return true;
}

} // namespace

const DiDataFormat* const kDfDIJoystick2 = &kJoystick2Format;
const Guid kIidIDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};

DirectInputDevice8A::~DirectInputDevice8A() {}
DirectInput8A::~DirectInput8A() {}
JoystickBackend::~JoystickBackend() {}

bool sameGuid(const Guid& a, const Guid& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && memcmp(a.Data4, b.Data4, 8) == 0;
}

// Returns the previous backend, which is not deleted here. A call already running on another
// thread may still be using it, so it must outlive such calls. Null detaches: listings are then
// empty and reads report lost input.
JoystickBackend* setJoystickBackend(JoystickBackend* backend)
{
    return gBackend.exchange(backend);
}

HRESULT directInput8Create(void*, uint32_t version, const Guid& iid, DirectInput8A** out, void* outer)
{
    if (out == nullptr || outer != nullptr || !sameGuid(iid, kIidIDirectInput8A))
        return kEInvalidArg;
    *out = nullptr;
    // Only the exact version is accepted. Arguments are checked before it, and *out is already
    // null when either version error is returned.
    if (version < kDirectInputVersion)
        return kDiErrOldVersion;
    if (version > kDirectInputVersion)
        return kDiErrBetaVersion;
    *out = new (std::nothrow) PortDirectInput();
    return *out != nullptr ? kDiOk : kEOutOfMemory;
}

uint32_t getRawInputDeviceList(RawInputDeviceList* list, uint32_t* count, uint32_t size)
{
    if (count == nullptr || size != sizeof(RawInputDeviceList))
        return ~0u;
    JoystickDevice devices[kMaxJoysticks];
    const uint32_t n = attached(devices);
    // The usual two-step query: call with a null list for the count, then with an array of that
    // many entries.
    if (list == nullptr) {
        *count = n;
        return 0;
    }
    // With room for 2 and 3 joysticks attached, nothing is listed, *count becomes 3 and the call
    // fails, so the caller can retry.
    if (*count < n) {
        *count = n;
        return ~0u;
    }
    for (uint32_t i = 0; i < n; ++i) {
        list[i].hDevice = reinterpret_cast<void*>(uintptr_t(i + 1));
        list[i].dwType = kRimTypeHid;
    }
    return n;
}

uint32_t getRawInputDeviceInfoA(void* handle, uint32_t command, void* data, uint32_t* size)
{
    JoystickDevice d;
    // This variant answers only kRidiDeviceInfo; the device name comes from
    // getRawInputDeviceInfoW.
    if (size == nullptr || command != kRidiDeviceInfo || !rawDevice(handle, &d))
        return ~0u;
    if (data == nullptr) {
        *size = sizeof(RidDeviceInfo);
        return 0;
    }
    if (*size < sizeof(RidDeviceInfo))
        return ~0u;
    RidDeviceInfo info;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(RidDeviceInfo);
    info.dwType = kRimTypeHid;
    info.hid.dwVendorId = d.vendorId;
    info.hid.dwProductId = d.productId;
    // HID usage page 1 is Generic Desktop, the page that the joystick usage below belongs to.
    info.hid.usUsagePage = 1;
    info.hid.usUsage = 4; // joystick
    memcpy(data, &info, sizeof(info));
    return sizeof(info);
}

uint32_t getRawInputDeviceInfoW(void* handle, uint32_t command, void* data, uint32_t* size)
{
    JoystickDevice d;
    if (size == nullptr || command != kRidiDeviceName || !rawDevice(handle, &d))
        return ~0u;
    char name[96];
    // The IG_ part is the mark by which programs recognise XInput devices in a raw-input name,
    // letting them skip those in DirectInput.
    const int length = snprintf(name, sizeof(name), "\\\\?\\HID#VID_%04X&PID_%04X%s#%08X", d.vendorId, d.productId,
                                d.xinput ? "&IG_00" : "", d.instance.Data1);
    // Sizes here count characters, not bytes, and include the terminator. With four-digit ids the
    // name has 34 characters, so 35 are needed, or 41 with the &IG_00 part.
    const uint32_t characters = uint32_t(length) + 1;
    if (data == nullptr) {
        *size = characters;
        return 0;
    }
    if (*size < characters) {
        *size = characters;
        return ~0u;
    }
    char16_t* out = static_cast<char16_t*>(data);
    // Runs over the terminator too. Going through unsigned char keeps a byte above 127 from being
    // sign-extended.
    for (uint32_t i = 0; i < characters; ++i)
        out[i] = char16_t(static_cast<unsigned char>(name[i]));
    return characters;
}

void centredJoyState(DiJoyState2* state)
{
    memset(state, 0, sizeof(*state));
    // The middle of the 0 to 65535 axis range. Zero would read as a stick pushed fully to one
    // side.
    state->lX = state->lY = state->lZ = state->lRx = state->lRy = state->lRz = 32768;
    state->rglSlider[0] = state->rglSlider[1] = 32768;
    // All bits set is DirectInput's value for a centred hat; the 0 left by memset would mean
    // pointing up.
    for (uint32_t& pov : state->rgdwPOV)
        pov = 0xFFFFFFFFu;
}

Guid guidFromText(const char* text)
{
    // 64-bit FNV-1a over the bytes, so the same text gives the same guid in every run. Null gives
    // the same guid as empty text.
    uint64_t h = 0xCBF29CE484222325ull;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p)
        h = (h ^ uint8_t(*p)) * 0x100000001B3ull;
    // Data4 is computed from h alone, so two texts whose 64-bit hashes collide share the whole
    // guid.
    uint64_t g = h * 0x9E3779B97F4A7C15ull;
    Guid guid;
    guid.Data1 = uint32_t(h);
    guid.Data2 = uint16_t(h >> 32);
    guid.Data3 = uint16_t(h >> 48);
    memcpy(guid.Data4, &g, 8);
    return guid;
}

Guid productGuid(uint16_t vendorId, uint16_t productId)
{
    // DirectInput's form for HID products: vendor id in the low half of Data1, product id in the
    // high half, and PIDVID at the end. Vendor 0x1234 with product 0x5678 gives Data1 =
    // 0x56781234.
    Guid guid = {uint32_t(productId) << 16 | vendorId, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
    return guid;
}

} // namespace w32
