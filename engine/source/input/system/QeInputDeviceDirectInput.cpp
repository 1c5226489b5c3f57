// Device records, the XInput test against the raw HID list, the enumeration loop and the
// HRESULT-to-error mappings of each DirectInput call.
#include "input/system/QeInputDeviceDirectInput.h"

#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/threads/QeThread.h"
#include "platform/input/DirectInputPort.h"
#include "input/system/QeInputBinding.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputDeviceCommon.h"
#include "input/system/QeInputLocked.h"

#include <cstddef>
#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeInputDeviceDirectInput::typeInfo("InputDevDI", "QeInputDeviceDirectInput");

// One opened controller: the interface it owns, the last state read and the facts setUp learned
// about it. createDevice makes it, readDevice refreshes it on each poll and destroyRecord gives it
// back.
struct QeInputDIDevice {
    w32::DirectInputDevice8A* device;
    void* window;
    w32::DiDevCaps caps;
    // Means something only while valid is true; getValue checks that flag before it reads a
    // control from here.
    w32::DiJoyState2 state;
    bool valid;
    bool driving;
    bool standardGamepad;
    // The braced GUID text takes 38 characters and its terminator, so it fits with room to spare.
    char productGuid[64];
    char productName[261];
    QeInputActionIdWrapper kind; // the interned product GUID text
};

// Wheels and pads that report force feedback but play none of it well.
static const char* const kNoForceFeedback[] = {
    "Logitech RumblePad 2 USB",      "Logitech Rumblepad 2 USB", "Logitech Cordless RumblePad 2",
    "Logitech Cordless RumblePad 2 USB", "Run'N' Drive Rumble Force", "Run'N' Drive Wireless",
    "Thrustmaster T-Mini Wireless 3-in-1", "Dual Trigger 3-in-1",
};

namespace {

// Where each of the 32 axis controls sits in the joystick state, in listing order.
const uint32_t kAxisOffsets[QE_INPUT_DI_AXES] = {
    offsetof(w32::DiJoyState2, lX),           offsetof(w32::DiJoyState2, lY),
    offsetof(w32::DiJoyState2, lZ),           offsetof(w32::DiJoyState2, lRx),
    offsetof(w32::DiJoyState2, lRy),          offsetof(w32::DiJoyState2, lRz),
    offsetof(w32::DiJoyState2, rglSlider),    offsetof(w32::DiJoyState2, rglSlider) + 4,
    offsetof(w32::DiJoyState2, lVX),          offsetof(w32::DiJoyState2, lVY),
    offsetof(w32::DiJoyState2, lVZ),          offsetof(w32::DiJoyState2, lVRx),
    offsetof(w32::DiJoyState2, lVRy),         offsetof(w32::DiJoyState2, lVRz),
    offsetof(w32::DiJoyState2, rglVSlider),   offsetof(w32::DiJoyState2, rglVSlider) + 4,
    offsetof(w32::DiJoyState2, lAX),          offsetof(w32::DiJoyState2, lAY),
    offsetof(w32::DiJoyState2, lAZ),          offsetof(w32::DiJoyState2, lARx),
    offsetof(w32::DiJoyState2, lARy),         offsetof(w32::DiJoyState2, lARz),
    offsetof(w32::DiJoyState2, rglASlider),   offsetof(w32::DiJoyState2, rglASlider) + 4,
    offsetof(w32::DiJoyState2, lFX),          offsetof(w32::DiJoyState2, lFY),
    offsetof(w32::DiJoyState2, lFZ),          offsetof(w32::DiJoyState2, lFRx),
    offsetof(w32::DiJoyState2, lFRy),         offsetof(w32::DiJoyState2, lFRz),
    offsetof(w32::DiJoyState2, rglFSlider),   offsetof(w32::DiJoyState2, rglFSlider) + 4,
};

// Written so that a NaN fails the first comparison and gives 0 instead of passing through.
float unitClamp(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// A hat direction's range in hundredths: up wraps round north.
bool hatDirection(uint32_t raw, uint32_t direction)
{
    // Both ends of each range are inclusive, so an exact diagonal presses two directions: 4500
    // satisfies up and right, while 4600 is right alone. The case numbers follow the up, down,
    // left, right order of the diDpads table.
    switch (direction) {
    case 0: return raw <= 4500 || raw >= 31500;
    case 1: return raw >= 13500 && raw <= 22500;
    case 2: return raw >= 22500 && raw <= 31500;
    default: return raw >= 4500 && raw <= 13500;
    }
}

// A negative direction asks for the whole angle as a fraction of the circle, so 9000 (east) gives
// about 0.25; 0 to 3 asks whether that one direction is pressed.
float hatValue(const w32::DiJoyState2& state, uint32_t hat, int32_t direction)
{
    const uint32_t raw = state.rgdwPOV[hat];
    // Only the low word is tested, because some drivers report centred as 65535 and others as all
    // 32 bits set.
    if ((raw & 0xFFFF) == 0xFFFF) // centred
        return 0.0f;
    if (direction < 0)
        return unitClamp(float(raw) / 35999.0f);
    return hatDirection(raw, uint32_t(direction)) ? 1.0f : 0.0f;
}

// Searches the four id tables in turn; the position found in a table says which part of the state
// to read. An id in none of them gives -1, the interface's "no reading".
float readControl(const w32::DiJoyState2& state, QeInputActionIdWrapper control)
{
    const QeInputControlNames& n = qeInputControlNames();
    int32_t i = qeInputFindId(n.diAxes, QE_INPUT_DI_AXES, control);
    if (i >= 0) {
        int32_t raw;
        // Copied by byte offset because the axes are separate members and not one array; each is a
        // 32-bit signed value. The divisor below matches the 0 to 65535 range that setAxisRange
        // asks for, so a raw 32768 reads as about 0.5.
        memcpy(&raw, reinterpret_cast<const char*>(&state) + kAxisOffsets[i], sizeof(raw));
        return raw < 0 ? -1.0f : unitClamp(float(raw) / 65535.0f);
    }
    if ((i = qeInputFindId(n.diHats, QE_INPUT_DI_HATS, control)) >= 0)
        return hatValue(state, uint32_t(i), -1);
    if ((i = qeInputFindId(n.diDpads, QE_INPUT_DI_HATS * 4, control)) >= 0)
        return hatValue(state, uint32_t(i) / 4, i % 4);
    if ((i = qeInputFindId(n.diButtons, QE_INPUT_DI_BUTTONS, control)) >= 0)
        return (state.rgbButtons[i] & 0x80) != 0 ? 1.0f : 0.0f;
    return -1.0f;
}

// Looks in the same four tables as readControl, so a control is known here exactly when
// readControl has a place to read it from. A table added to one must be added to the other.
bool isDiControl(QeInputActionIdWrapper control)
{
    const QeInputControlNames& n = qeInputControlNames();
    return qeInputFindId(n.diAxes, QE_INPUT_DI_AXES, control) >= 0 ||
           qeInputFindId(n.diHats, QE_INPUT_DI_HATS, control) >= 0 ||
           qeInputFindId(n.diDpads, QE_INPUT_DI_HATS * 4, control) >= 0 ||
           qeInputFindId(n.diButtons, QE_INPUT_DI_BUTTONS, control) >= 0;
}

// The usual mapping of a device call: not initialised 6, a bad argument 22, anything else 88.
QEerrno mapFailure(w32::HRESULT hr)
{
    if (hr == w32::kDiErrNotInitialized)
        return qeSetErrno(QE_ENXIO);
    if (hr == w32::kEInvalidArg)
        return qeSetErrno(QE_EINVAL);
    return qeSetErrno(QE_EDOOFUS);
}

// Carries the device through the untyped reference argument of enumObjects to setAxisRange; it
// lives on the stack of setUp for the length of that call.
struct RangeScan {
    w32::DirectInputDevice8A* device;
};

// Called once per object of the device during setUp. A refused range is only recorded in errno and
// the enumeration goes on, so one stubborn axis does not keep the others from being scaled.
uint32_t setAxisRange(const w32::DiDeviceObjectInstanceA* object, void* ref)
{
    if (object == nullptr || ref == nullptr)
        return w32::kDiEnumStop;
    // The low two type bits mark relative and absolute axes; buttons and hats have neither and
    // take no range.
    if ((object->dwType & 3) == 0)
        return w32::kDiEnumContinue;
    w32::DiPropRange range;
    range.diph = {sizeof(w32::DiPropRange), sizeof(w32::DiPropHeader), object->dwType, w32::kDiphById};
    range.lMin = 0;
    range.lMax = 65535;
    const w32::HRESULT hr = static_cast<RangeScan*>(ref)->device->setProperty(w32::kDipropRange, &range.diph);
    if (hr == w32::kDiErrObjectNotFound)
        qeSetErrno(QE_ENOENT);
    else if (hr == w32::kENotImpl)
        qeSetErrno(QE_EPERM);
    else if (hr < 0)
        mapFailure(hr);
    return w32::kDiEnumContinue;
}

void trimTrailingSpaces(char* text)
{
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = '\0';
}

// The device's set-up: data format, cooperative level, capabilities, axis ranges, names, acquire.
QEerrno setUp(QeInputDIDevice& r)
{
    w32::DirectInputDevice8A* d = r.device;
    if (d == nullptr || r.window == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    // DirectInput refuses a new data format, cooperative level or axis range while the device is
    // acquired, so it is let go first and acquired again as the last step.
    d->unacquire();
    w32::HRESULT hr = d->setDataFormat(w32::kDfDIJoystick2);
    if (hr < 0)
        return qeSetErrno(hr == w32::kEInvalidArg ? QE_EINVAL : QE_EDOOFUS);
    // Foreground access means the device is lost whenever the window is not in front; readDevice
    // deals with that by acquiring again. Exclusive access is what DirectInput demands for playing
    // force feedback.
    hr = d->setCooperativeLevel(r.window, w32::kDisclExclusive | w32::kDisclForeground);
    if (hr < 0)
        return hr == w32::kEHandle ? qeSetErrno(QE_EINVAL) : mapFailure(hr);
    // DirectInput reads the size field to learn which version of the structure it was given, so it
    // must be set before the call. The same holds for the device information below.
    r.caps.dwSize = sizeof(w32::DiDevCaps);
    hr = d->getCapabilities(&r.caps);
    if (hr < 0)
        return hr == w32::kEPointer ? qeSetErrno(QE_EINVAL) : mapFailure(hr);
    RangeScan scan = {d};
    hr = d->enumObjects(&setAxisRange, &scan, w32::kDidftAll);
    if (hr < 0)
        return mapFailure(hr);
    w32::DiDeviceInstanceA info;
    memset(&info, 0, sizeof(info));
    info.dwSize = sizeof(info);
    hr = d->getDeviceInfo(&info);
    if (hr < 0)
        return mapFailure(hr);
    const w32::Guid& g = info.guidProduct;
    qeStringFormat(r.productGuid, sizeof(r.productGuid), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                   unsigned(g.Data1), unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2],
                   g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    // Devices of the same product share this kind; the index in a source reference tells them
    // apart.
    r.kind = QeInputActionIdWrapper(r.productGuid);
    info.tszProductName[sizeof(info.tszProductName) - 1] = '\0';
    qeStringCopy(r.productName, info.tszProductName, sizeof(r.productName));
    // supportsForceFeedback compares the whole name exactly, so padding left by a driver would
    // make a known name miss.
    trimTrailingSpaces(r.productName);
    // The lowest byte of the device type is the main type and the next byte its subtype; a
    // standard gamepad must match in both.
    r.driving = (info.dwDevType & 0xFF) == w32::kDi8DevTypeDriving;
    r.standardGamepad = (info.dwDevType & 0xFF) == w32::kDi8DevTypeGamepad &&
                        ((info.dwDevType >> 8) & 0xFF) == w32::kDi8DevTypeGamepadStandard;
    hr = d->acquire();
    if (hr == w32::kDiOk || hr == w32::kSFalse)
        return QE_OK;
    return hr == w32::kDiErrOtherAppHasPrio ? qeSetErrno(QE_EPERM) : mapFailure(hr);
}

// Refreshes the state of one device and decides whether its readings count. A lost device is
// reported as QE_OK, so that poll carries on with the devices after it.
QEerrno readDevice(QeInputDIDevice& r)
{
    w32::HRESULT hr = r.device->poll();
    // S_FALSE from the device's poll means that it needs no polling, so its state can be fetched
    // all the same.
    if (hr == w32::kDiOk || hr == w32::kSFalse)
        hr = r.device->getDeviceState(sizeof(w32::DiJoyState2), &r.state);
    if (hr == w32::kDiOk) {
        r.valid = true;
        return QE_OK;
    }
    // The data is not there yet: valid and the previous state are left as they were, and only
    // errno records the delay.
    if (hr == w32::kEPending) {
        qeSetErrno(QE_EALREADY);
        return QE_OK;
    }
    // From here the old state no longer counts, and getValue answers -1 until a later read
    // succeeds.
    r.valid = false;
    if (hr == w32::kDiErrInputLost || hr == w32::kDiErrNotAcquired) {
        r.device->acquire(); // lost with the foreground; each poll tries again
        return QE_OK;
    }
    return hr == w32::kSFalse ? QE_OK : mapFailure(hr);
}

} // namespace

// The two lists and the thread come from the pool and may be null; initialise checks for that and
// refuses to start. The thread is only created here, and its loop does not run until initialise
// starts it.
QeInputDeviceDirectInput::QeInputDeviceDirectInput(QeIAllocPool* pool, void* window)
    : pool(pool), window(window), directInput(nullptr), listener(nullptr), listenerData(nullptr), devices(*pool),
      scratch(qeNewFromPool<QeArray<w32::Guid>>(pool, *pool)), published(qeNewFromPool<QeArray<w32::Guid>>(pool, *pool)),
      thread(qeNewFromPool<QeThread>(pool, "DirectInput EnumDevices", 8192u)), enumerations(0)
{
    if (thread != nullptr)
        thread->setPriority(1);
}

QeInputDeviceDirectInput::~QeInputDeviceDirectInput()
{
    release();
    // Goes before the two lists, because a pass on that thread writes to both.
    qeDeleteFromPoolAndNull(pool, thread); // wakes the loop, which ends on the null interface
    qeDeleteFromPoolAndNull(pool, scratch);
    qeDeleteFromPoolAndNull(pool, published);
}

QEerrno QeInputDeviceDirectInput::initialise(QeInputGeneralListener, void*, QeInputConnectionListener connection,
                                             void* connectionData)
{
    // Stored before anything can fail, so the listener is in place even when initialise returns an
    // error; release clears it.
    listener = connection;
    listenerData = connectionData;
    if (scratch == nullptr || published == nullptr || thread == nullptr)
        return qeSetErrno(QE_ENOMEM);
    w32::DirectInput8A* created = nullptr;
    const w32::HRESULT hr =
        w32::directInput8Create(nullptr, w32::kDirectInputVersion, w32::kIidIDirectInput8A, &created, nullptr);
    if (hr == w32::kEOutOfMemory)
        return qeSetErrno(QE_ENOMEM);
    if (hr == w32::kEInvalidArg || hr == w32::kDiErrOldVersion || hr == w32::kDiErrBetaVersion)
        return qeSetErrno(QE_EINVAL);
    if (hr != w32::kDiOk || created == nullptr)
        return qeSetErrno(QE_ENXIO);
    {
        // Taken only for the exchange. A pass uses the interface for its whole length, so the old
        // one must not be released in the middle of one.
        QeInputLocked pass(passLock);
        if (directInput != nullptr)
            directInput->release();
        directInput = created;
    }
    // After release the loop ends on the null interface, so a later initialise has to start it
    // again; only a loop that is still alive is left alone.
    const uint32_t state = thread->getState();
    // A loop still running picks the new interface up at its next pass.
    return state == QE_THREAD_RUNNING || state == QE_THREAD_SIGNALLED ? QE_OK : thread->run(&enumerationLoop, this);
}

QEerrno QeInputDeviceDirectInput::release()
{
    for (uint32_t i = 0; i < devices.size(); ++i) {
        // Announced while the record still exists, since the kind in the reference is read from
        // it.
        announce(false, devices[i]);
        destroyRecord(devices[i].record);
    }
    devices.clear();
    if (published != nullptr) {
        // Let go before the pass lock is taken below. enumerateOnce takes the pass lock first and
        // this one inside it, so holding this one while waiting for the other could deadlock.
        QeInputLocked held(lock);
        published->clear();
    }
    listener = nullptr;
    listenerData = nullptr;
    {
        // Waits for a pass in progress, which holds the interface until it ends.
        QeInputLocked pass(passLock);
        if (directInput != nullptr)
            directInput->release();
        directInput = nullptr;
    }
    if (thread != nullptr)
        thread->signal();
    return QE_OK;
}

// Runs on the library's own thread. It only finds out which controllers are attached; opening,
// announcing and reading them is left to poll.
uint32_t QeInputDeviceDirectInput::enumerationLoop(QeEvent* signal, void* data)
{
    QeInputDeviceDirectInput* self = static_cast<QeInputDeviceDirectInput*>(data);
    if (self == nullptr)
        return QE_ENXIO;
    while (self->enumerateOnce() == QE_OK)
        signal->wait(kEnumerationMs); // woken early by release and the destructor
    return QE_OK;
}

QEerrno QeInputDeviceDirectInput::enumerateOnce()
{
    // Held for the whole pass, so the interface and the scratch list stay put while enumDevices
    // calls back into enumCallback.
    QeInputLocked pass(passLock);
    if (directInput == nullptr || scratch == nullptr)
        return QE_ENXIO;
    scratch->clear();
    const w32::HRESULT hr = directInput->enumDevices(
        w32::kDi8DevClassGameCtrl, &enumCallback, this,
        w32::kDiEdflAttachedOnly);
    // Taken only after the slow enumeration, so poll waits no longer than it takes to copy the
    // list.
    QeInputLocked held(lock);
    if (hr == w32::kDiOk) // a failed pass leaves the published list as it was
        published->assign(*scratch);
    // Counts failed passes too: it tells that a pass has ended, not that the published list
    // changed.
    ++enumerations;
    return QE_OK;
}

uint32_t QeInputDeviceDirectInput::getEnumerationCount()
{
    QeInputLocked held(lock);
    return enumerations;
}

// Runs inside enumDevices, under the pass lock, which is why it may append to scratch without
// taking another. It gathers instance GUIDs, which tell apart two controllers of the same product.
uint32_t QeInputDeviceDirectInput::enumCallback(const w32::DiDeviceInstanceA* info, void* self)
{
    QeInputDeviceDirectInput* library = static_cast<QeInputDeviceDirectInput*>(self);
    if (library == nullptr || info == nullptr)
        return w32::kDiEnumStop;
    if (library->xinputTest(info->guidProduct.Data1) == 0)
        library->scratch->pushBack(info->guidInstance);
    return w32::kDiEnumContinue;
}

// 1 for a controller the pad library serves (its raw HID name carries "IG_"), 0 for one it does
// not, -1 when the raw list cannot tell; only 0 admits the controller here.
int32_t QeInputDeviceDirectInput::xinputTest(uint32_t productKey)
{
    uint32_t count = 0;
    // A null buffer asks only for the number of entries; the second call below fills the array
    // sized from it.
    if (w32::getRawInputDeviceList(nullptr, &count, sizeof(w32::RawInputDeviceList)) == ~0u || count == 0)
        return -1;
    QeArray<w32::RawInputDeviceList> list(*pool);
    if (list.resize(count) != QE_OK)
        return -1;
    // If a device comes or goes between the two calls, the count no longer matches and the answer
    // is -1. The controller then stays out of this pass, and the next one asks again.
    if (w32::getRawInputDeviceList(list.begin(), &count, sizeof(w32::RawInputDeviceList)) != list.size()) {
        qeSetErrno(QE_EINVAL);
        return -1;
    }
    for (const w32::RawInputDeviceList& entry : list) {
        if (entry.dwType != w32::kRimTypeHid)
            continue;
        w32::RidDeviceInfo info;
        memset(&info, 0, sizeof(info));
        info.cbSize = sizeof(info);
        uint32_t size = sizeof(info);
        // An entry that cannot be queried is skipped, as another one may still match the key.
        if (w32::getRawInputDeviceInfoA(entry.hDevice, w32::kRidiDeviceInfo, &info, &size) != sizeof(info)) {
            qeSetErrno(QE_EINVAL);
            continue;
        }
        // DirectInput puts the product id in the high half of the GUID's first field and the
        // vendor id in the low half: vendor 0x1234 with product 0x5678 gives 0x56781234. The first
        // entry that matches settles the answer.
        if (((info.hid.dwProductId & 0xFFFF) << 16 | (info.hid.dwVendorId & 0xFFFF)) != productKey)
            continue;
        uint32_t length = 0;
        if (w32::getRawInputDeviceInfoW(entry.hDevice, w32::kRidiDeviceName, nullptr, &length) != 0 || length == 0)
            return -1;
        // One element more than the reported length, so that the terminator written below always
        // has room.
        QeArray<char16_t> name(*pool);
        if (name.resize(length + 1) != QE_OK)
            return -1;
        if (w32::getRawInputDeviceInfoW(entry.hDevice, w32::kRidiDeviceName, name.begin(), &length) == ~0u) {
            qeSetErrno(QE_EINVAL);
            return -1;
        }
        name[length] = 0;
        // The bound i + 2 keeps the three-character comparison inside the name and also handles
        // names shorter than three.
        for (uint32_t i = 0; i + 2 < length && name[i] != 0; ++i)
            if (name[i] == u'I' && name[i + 1] == u'G' && name[i + 2] == u'_')
                return 1;
        return 0;
    }
    return -1;
}

// Searches by the index given to the device, not by its place in the array; once a device has
// left, the two can differ, so index 2 may sit at place 1.
QeInputDIDevice* QeInputDeviceDirectInput::findDevice(uint32_t index) const
{
    for (const Entry& e : devices)
        if (e.index == index)
            return e.record;
    return nullptr;
}

QeInputSourceRef QeInputDeviceDirectInput::sourceOf(const Entry& entry) const
{
    QeInputSourceRef s;
    s.library = qeInputControlNames().libDirectInput;
    s.kind = entry.record != nullptr ? entry.record->kind : QeInputActionIdWrapper();
    s.index = entry.index;
    return s;
}

// The reference is a local that ends with this call, so a listener that wants to keep it must copy
// it.
void QeInputDeviceDirectInput::announce(bool connected, const Entry& entry)
{
    if (listener == nullptr)
        return;
    const QeInputSourceRef s = sourceOf(entry);
    listener(listenerData, connected, &s);
}

void QeInputDeviceDirectInput::destroyRecord(QeInputDIDevice* record)
{
    if (record == nullptr)
        return;
    // Unacquired before the last reference goes, so that the device is free for others. The record
    // must already be out of the list, or leave it right after, since nothing here removes its
    // entry.
    if (record->device != nullptr) {
        record->device->unacquire();
        record->device->release();
    }
    record->device = nullptr;
    qeDeleteFromPool(pool, record);
}

// Opens one controller and hands the caller a record to own, to be given back through
// destroyRecord. *out is written only on success.
QEerrno QeInputDeviceDirectInput::createDevice(const w32::Guid& instance, QeInputDIDevice** out)
{
    if (directInput == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    w32::DirectInputDevice8A* device = nullptr;
    const w32::HRESULT hr = directInput->createDevice(instance, &device, nullptr);
    if (hr == w32::kEOutOfMemory)
        return qeSetErrno(QE_ENOMEM);
    if (hr == w32::kDiErrNotInitialized)
        return qeSetErrno(QE_EDOOFUS);
    if (hr < 0)
        return qeSetErrno(QE_EINVAL);
    if (device == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    QeInputDIDevice* record = qeNewFromPool<QeInputDIDevice>(pool);
    if (record == nullptr) {
        // No record exists yet to own the interface, so it has to be released by hand here.
        device->release();
        return qeSetErrno(QE_ENOMEM);
    }
    record->device = device;
    record->window = window;
    setUp(*record); // a device whose set-up failed stays and reads -1 until a read succeeds
    *out = record;
    return QE_OK;
}

// Brings the opened devices in line with the list published by the enumeration thread. Departed
// devices go first, so an index they free can be given to a newcomer in the same call. The lock is
// held throughout, listener calls included.
void QeInputDeviceDirectInput::maintainDevices()
{
    QeInputLocked held(lock);
    w32::DiDeviceInstanceA info;
    for (uint32_t i = 0; i < devices.size();) {
        QeInputDIDevice* r = devices[i].record;
        memset(&info, 0, sizeof(info));
        info.dwSize = sizeof(info);
        if (r == nullptr || r->device == nullptr || r->device->getDeviceInfo(&info) < 0) {
            ++i; // a device that cannot tell what it is stays
            continue;
        }
        bool listed = false;
        for (const w32::Guid& g : *published)
            listed = listed || w32::sameGuid(g, info.guidInstance);
        if (listed) {
            ++i;
            continue;
        }
        announce(false, devices[i]);
        destroyRecord(r);
        // The next entry slides into place i, so i is not advanced here.
        devices.eraseAt(i);
    }
    for (const w32::Guid& g : *published) {
        bool present = false;
        for (const Entry& e : devices) {
            // Cleared and sized again for every query, because the previous call has overwritten
            // the structure.
            memset(&info, 0, sizeof(info));
            info.dwSize = sizeof(info);
            present = present || (e.record != nullptr && e.record->device != nullptr &&
                                  e.record->device->getDeviceInfo(&info) >= 0 && w32::sameGuid(info.guidInstance, g));
        }
        QeInputDIDevice* record = nullptr;
        if (present || createDevice(g, &record) != QE_OK)
            continue; // a failed creation is tried again at the next poll
        // The smallest free index: devices are kept ascending, so the first gap.
        uint32_t index = 0, at = 0;
        // With indices 0, 1 and 3 in use the walk stops at place 2 with index 2, so the newcomer
        // becomes 2 and is inserted before 3. The others keep their indices, and the references
        // made from them stay good.
        for (; at < devices.size() && devices[at].index == index; ++at)
            ++index;
        if (devices.insertAt(at, Entry{index, record}) != QE_OK) {
            destroyRecord(record);
            continue;
        }
        // Announced only once the entry is in the list, so a listener that asks about the device
        // at once finds it.
        announce(true, devices[at]);
    }
}

QEerrno QeInputDeviceDirectInput::poll(double)
{
    if (published == nullptr)
        return QE_OK;
    // Runs before the reads, so a controller that has just been opened gets its first state in
    // this same poll.
    maintainDevices();
    for (const Entry& e : devices) {
        if (e.record == nullptr)
            return qeSetErrno(QE_EDOOFUS);
        if (e.record->device == nullptr)
            continue;
        const QEerrno err = readDevice(*e.record);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

const QeInputActionIdWrapper* QeInputDeviceDirectInput::getLibraryId() const
{
    return &qeInputControlNames().libDirectInput;
}

QEerrno QeInputDeviceDirectInput::listSources(QeArray<QeInputSourceRef>& out)
{
    out.clear();
    QEerrno err = QE_OK;
    for (const Entry& e : devices) {
        if (e.record == nullptr)
            err = qeSetErrno(QE_EDOOFUS);
        // An entry without a record is still listed, with a null kind, and the error is returned
        // alongside the full list.
        out.pushBack(sourceOf(e));
    }
    return err;
}

// The index alone picks the device; the library and kind in the reference are not compared. It
// reads the state stored by the last poll and does not touch the hardware.
float QeInputDeviceDirectInput::getValue(const QeInputSourceRef& source, const QeInputActionIdWrapper& control)
{
    const QeInputDIDevice* r = findDevice(source.index);
    if (r == nullptr || !r->valid)
        return -1.0f;
    return readControl(r->state, control);
}

bool QeInputDeviceDirectInput::hasControl(const QeInputSourceRef& source, const QeInputActionIdWrapper& control)
{
    // Each device is taken to have the whole DirectInput vocabulary, whatever its capabilities
    // report.
    return findDevice(source.index) != nullptr && isDiControl(control);
}

QEerrno QeInputDeviceDirectInput::listControls(const QeInputSourceRef& source, QeArray<QeInputActionIdWrapper>& out)
{
    if (findDevice(source.index) == nullptr)
        return qeSetErrno(QE_ENOENT);
    out.clear();
    QEerrno last = QE_OK;
    // The full listing is 32 axes, 4 hats with 5 names each and 128 buttons, 180 ids in all; a
    // smaller array gets the first ones in that order.
    for (uint32_t i = 0; i < QE_INPUT_DI_CONTROLS && out.size() < out.getMaximum(); ++i)
        last = out.pushBack(qeInputDirectInputControlAt(i));
    return last;
}

bool QeInputDeviceDirectInput::supportsVibration(const QeInputSourceRef& source)
{
    const QeInputDIDevice* r = findDevice(source.index);
    return r != nullptr && !r->driving;
}

bool QeInputDeviceDirectInput::supportsForceFeedback(const QeInputSourceRef& source)
{
    const QeInputDIDevice* r = findDevice(source.index);
    if (r == nullptr)
        return false;
    // This one name is accepted before the capability flag is looked at, so it counts even when
    // the driver does not report force feedback. For the rest the flag must be set and the name
    // must not be in kNoForceFeedback.
    if (strcmp(r->productName, "SideWinder Force Feedback Wheel (USB)") == 0)
        return true;
    if ((r->caps.dwFlags & w32::kDidcForceFeedback) == 0)
        return false;
    for (const char* name : kNoForceFeedback)
        if (strcmp(r->productName, name) == 0)
            return false;
    return true;
}

bool QeInputDeviceDirectInput::isStandardGamepad(const QeInputSourceRef& source)
{
    const QeInputDIDevice* r = findDevice(source.index);
    // Settled once by setUp from the device type, so no device call is made here.
    return r != nullptr && r->standardGamepad;
}

} // namespace qevo
