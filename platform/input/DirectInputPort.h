// The DirectInput 8 calls the DirectInput library makes, with the platform's records and
// HRESULTs, and the raw HID device list it checks controllers against. Devices come from the
// installed joystick backend (SDL joysticks, a script, a test double), which reports axes
// from 0 to 65535, hats in hundredths of a degree and buttons as 0x80; without a backend there are none.
#pragma once
#include "platform/input/WindowInputPort.h"

#include <cstdint>

namespace w32 {

typedef int32_t HRESULT;

enum : HRESULT {
    kDiOk = 0,
    kSFalse = 1, // also DI_NOEFFECT
    kEPending = HRESULT(0x8000000A),
    kEOutOfMemory = HRESULT(0x8007000E),
    kEInvalidArg = HRESULT(0x80070057),
    kEHandle = HRESULT(0x80070006),
    kEPointer = HRESULT(0x80004003),
    kENotImpl = HRESULT(0x80004001),
    kDiErrNotInitialized = HRESULT(0x80070015),
    kDiErrInputLost = HRESULT(0x8007001E),
    kDiErrNotAcquired = HRESULT(0x8007000C),
    kDiErrOtherAppHasPrio = HRESULT(0x80070005),
    kDiErrObjectNotFound = HRESULT(0x80070002),
    kDiErrDeviceNotReg = HRESULT(0x80040154),
    kDiErrOldVersion = HRESULT(0x8007047E),
    kDiErrBetaVersion = HRESULT(0x80070481),
};

enum : uint32_t {
    kDirectInputVersion = 0x0800,
    kDi8DevClassGameCtrl = 4,
    kDiEdflAttachedOnly = 1,
    kDiEnumStop = 0,
    kDiEnumContinue = 1,
    kDi8DevTypeGamepad = 0x15,
    kDi8DevTypeDriving = 0x16,
    kDi8DevTypeJoystick = 0x14,
    kDi8DevTypeGamepadStandard = 3,
    kDidcForceFeedback = 0x100,
    kDisclExclusive = 1,
    kDisclForeground = 4,
    kDidftAll = 0,
    kDidftRelAxis = 1,
    kDidftAbsAxis = 2,
    kDidftPshButton = 4,
    kDidftPov = 0x10,
    kDiphById = 2,
    kDipropRange = 4,
    kRidiDeviceName = 0x20000007,
    kRidiDeviceInfo = 0x2000000B,
};

struct Guid {
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];
};
bool sameGuid(const Guid& a, const Guid& b);

struct DiDevCaps {
    uint32_t dwSize; // 44
    uint32_t dwFlags;
    uint32_t dwDevType;
    uint32_t dwAxes, dwButtons, dwPOVs;
    uint32_t dwFFSamplePeriod, dwFFMinTimeResolution, dwFirmwareRevision, dwHardwareRevision, dwFFDriverVersion;
};

struct DiDeviceInstanceA {
    uint32_t dwSize; // 580
    Guid guidInstance;
    Guid guidProduct; // Data1 = product id << 16 | vendor id
    uint32_t dwDevType;
    char tszInstanceName[260];
    char tszProductName[260];
    Guid guidFFDriver;
    uint16_t wUsagePage, wUsage;
};

struct DiDeviceObjectInstanceA {
    uint32_t dwSize;
    Guid guidType;
    uint32_t dwOfs;
    uint32_t dwType; // kDidft... | instance << 8
    uint32_t dwFlags;
    char tszName[260];
};

struct DiPropHeader {
    uint32_t dwSize, dwHeaderSize, dwObj, dwHow;
};

struct DiPropRange {
    DiPropHeader diph;
    int32_t lMin, lMax;
};

struct DiJoyState2 {
    int32_t lX, lY, lZ, lRx, lRy, lRz;
    int32_t rglSlider[2];
    uint32_t rgdwPOV[4]; // hundredths of a degree; 0xFFFFFFFF centred
    uint8_t rgbButtons[128];
    int32_t lVX, lVY, lVZ, lVRx, lVRy, lVRz;
    int32_t rglVSlider[2];
    int32_t lAX, lAY, lAZ, lARx, lARy, lARz;
    int32_t rglASlider[2];
    int32_t lFX, lFY, lFZ, lFRx, lFRy, lFRz;
    int32_t rglFSlider[2];
};
static_assert(sizeof(DiJoyState2) == 272, "the joystick state is 272 bytes");

struct DiDataFormat; // opaque; the library passes kDfDIJoystick2
extern const DiDataFormat* const kDfDIJoystick2;
extern const Guid kIidIDirectInput8A;

typedef uint32_t (*DiEnumDevicesCallback)(const DiDeviceInstanceA* instance, void* ref);
typedef uint32_t (*DiEnumObjectsCallback)(const DiDeviceObjectInstanceA* object, void* ref);

class DirectInputDevice8A {
public:
    virtual HRESULT acquire() = 0;
    virtual HRESULT unacquire() = 0;
    virtual HRESULT setDataFormat(const DiDataFormat* format) = 0;
    virtual HRESULT setCooperativeLevel(WindowHandle window, uint32_t flags) = 0;
    virtual HRESULT getCapabilities(DiDevCaps* caps) = 0;
    virtual HRESULT enumObjects(DiEnumObjectsCallback callback, void* ref, uint32_t flags) = 0;
    virtual HRESULT setProperty(uint32_t property, const DiPropHeader* header) = 0;
    virtual HRESULT getDeviceInfo(DiDeviceInstanceA* instance) = 0;
    virtual HRESULT poll() = 0;
    virtual HRESULT getDeviceState(uint32_t size, void* data) = 0;
    virtual uint32_t release() = 0; // destroys the device

protected:
    virtual ~DirectInputDevice8A();
};

class DirectInput8A {
public:
    virtual HRESULT enumDevices(uint32_t deviceClass, DiEnumDevicesCallback callback, void* ref, uint32_t flags) = 0;
    virtual HRESULT createDevice(const Guid& instance, DirectInputDevice8A** device, void* outer) = 0;
    virtual uint32_t release() = 0; // destroys the interface

protected:
    virtual ~DirectInput8A();
};

HRESULT directInput8Create(void* module, uint32_t version, const Guid& iid, DirectInput8A** out, void* outer);

// The raw-input device list: every joystick as a HID device whose name carries "IG_" when the
// pad library serves it.
struct RawInputDeviceList {
    void* hDevice;
    uint32_t dwType; // kRimTypeHid
};
struct RidDeviceInfo {
    uint32_t cbSize; // 32
    uint32_t dwType;
    struct {
        uint32_t dwVendorId, dwProductId, dwVersionNumber;
        uint16_t usUsagePage, usUsage;
    } hid;
    uint8_t reserved[8];
};
static_assert(sizeof(RidDeviceInfo) == 32, "the device info is 32 bytes");
// With a null list *count becomes the number of devices and the result is 0; else the number
// copied, all ones when *count is too small.
uint32_t getRawInputDeviceList(RawInputDeviceList* list, uint32_t* count, uint32_t size);
// kRidiDeviceInfo into a RidDeviceInfo (*size in bytes); the bytes copied, all ones on failure.
uint32_t getRawInputDeviceInfoA(void* device, uint32_t command, void* data, uint32_t* size);
// kRidiDeviceName as UTF-16 (*size in characters, the zero included); null data asks the length.
uint32_t getRawInputDeviceInfoW(void* device, uint32_t command, void* data, uint32_t* size);

// One attached joystick as a backend reports it.
struct JoystickDevice {
    Guid instance;
    Guid product;
    uint32_t devType; // low byte kDi8DevType..., second byte the subtype
    char name[260];
    uint32_t axes, buttons, povs;
    bool forceFeedback;
    bool xinput; // served by the pad library
    uint16_t vendorId, productId;
};

class JoystickBackend {
public:
    virtual ~JoystickBackend();
    // Copies up to max attached joysticks into out; the number attached. Any thread.
    virtual uint32_t listJoysticks(JoystickDevice* out, uint32_t max) = 0;
    // The device's state; false when it is no longer attached. Any thread.
    virtual bool readJoystick(const Guid& instance, DiJoyState2* state) = 0;
    // Exclusive foreground devices are lost while the window is in the background.
    virtual bool hasForeground() { return true; }
};

JoystickBackend* setJoystickBackend(JoystickBackend* backend); // returns the previous; not owned

// A centred joystick state: axes 32768, hats 0xFFFFFFFF, buttons up.
void centredJoyState(DiJoyState2* state);
// A 16-byte GUID from a 64-bit FNV-1a hash of text (device paths give instance GUIDs).
Guid guidFromText(const char* text);
// The product GUID DirectInput gives a USB vendor and product.
Guid productGuid(uint16_t vendorId, uint16_t productId);

} // namespace w32
