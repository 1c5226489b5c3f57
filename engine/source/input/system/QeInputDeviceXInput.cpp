/*
 * Turns the XInput user slots into input sources, with one timer per slot as its presence state. A
 * positive timer counts down to the next probe, and 0 means that the pad is present and is read at
 * each poll. poll moves slots between the two, announces each change to the listener and fills the
 * pads; getValue then converts the stored raw values without calling XInput. A source's index is
 * its slot number, so it leads straight back to the pad.
 */
#include "input/system/QeInputDeviceXInput.h"

#include "base/core/containers/QeArray.h"
#include "platform/input/XInputPort.h"
#include "input/system/QeInputBinding.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputDeviceCommon.h"

#include <cfloat>
#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeInputDeviceXInput::typeInfo("InputDevXInput", "QeInputDeviceXInput");

namespace {

// wButtons bits of the first 14 controls, in listing order.
const uint16_t kButtonBits[14] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040,
                                  0x0080, 0x0100, 0x0200, 0x1000, 0x2000, 0x4000, 0x8000};

// NaN gives 0, so the conversion to a motor speed is always defined.
float clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

float stick(int16_t raw)
{
    // Shifts -32768..32767 up to 0..65535 before scaling. Full left or down gives 0, full right or
    // up gives 1, and a raw 0 gives 32768 / 65535, just above 0.5.
    return clamp01(float(int32_t(raw) + 32768) / 65535.0f);
}

} // namespace

QeInputDeviceXInput::QeInputDeviceXInput(QeIAllocPool* pool) : pool(pool), listener(nullptr), listenerData(nullptr)
{
    for (uint32_t i = 0; i < kSlots; ++i) {
        // The smallest positive value: the first poll with time elapsed probes every slot.
        timers[i] = DBL_MIN;
        memset(&pads[i], 0, sizeof(Pad));
        pads[i].userIndex = int32_t(i);
    }
}

QeInputDeviceXInput::~QeInputDeviceXInput()
{
    // Must run before the pads are wiped, because sourceOf takes the kind from subType. After
    // release there is no listener left and announce does nothing.
    for (uint32_t i = 0; i < kSlots; ++i)
        if (timers[i] == 0.0)
            announce(false, i);
    listener = nullptr;
    for (Pad& pad : pads) {
        memset(&pad, 0, sizeof(Pad));
        pad.userIndex = -1;
    }
}

QEerrno QeInputDeviceXInput::initialise(QeInputGeneralListener, void*, QeInputConnectionListener connection,
                                        void* connectionData)
{
    // No XInput call is made here; pads that are already plugged in are found and announced by
    // later polls.
    listener = connection;
    listenerData = connectionData;
    return QE_OK;
}

QEerrno QeInputDeviceXInput::release()
{
    listener = nullptr;
    listenerData = nullptr;
    return QE_OK;
}

const QeInputActionIdWrapper* QeInputDeviceXInput::getLibraryId() const
{
    return &qeInputControlNames().libXInput;
}

QeInputSourceRef QeInputDeviceXInput::sourceOf(uint32_t slot) const
{
    const QeInputControlNames& names = qeInputControlNames();
    QeInputSourceRef s;
    s.library = names.libXInput;
    // subType is kept when a state read fails, so a wheel that goes away is announced under the
    // same kind as when it came.
    s.kind = pads[slot].subType == w32::kXInputDevSubtypeWheel ? names.xinputWheel : names.xinputPad;
    s.index = slot;
    return s;
}

void QeInputDeviceXInput::announce(bool connected, uint32_t slot)
{
    if (listener == nullptr)
        return;
    const QeInputSourceRef s = sourceOf(slot);
    listener(listenerData, connected, &s);
}

// Queues the slot behind the longest wait. When all four slots are found empty in the first poll,
// slot 0 sees only tiny timers and gets 1.0, then slot 1 gets 1.15, slot 2 gets 1.30 and slot 3
// gets 1.45.
double QeInputDeviceXInput::nextProbeDelay() const
{
    double largest = timers[0];
    for (uint32_t i = 1; i < kSlots; ++i)
        if (timers[i] > largest)
            largest = timers[i];
    return largest < 1.0 ? 1.0 : largest + 0.15;
}

bool QeInputDeviceXInput::readState(Pad& pad)
{
    w32::XInputState state;
    memset(&state, 0, sizeof(state));
    // XInput returns 0 on success. After a failure the old buttons and axes stay in the pad, and
    // connected is what keeps getValue from returning them.
    pad.connected = w32::xinputGetState(uint32_t(pad.userIndex), &state) == 0;
    if (pad.connected) {
        pad.packetNumber = state.dwPacketNumber;
        pad.buttons = state.Gamepad.wButtons;
        pad.leftTrigger = state.Gamepad.bLeftTrigger;
        pad.rightTrigger = state.Gamepad.bRightTrigger;
        pad.thumbLX = state.Gamepad.sThumbLX;
        pad.thumbLY = state.Gamepad.sThumbLY;
        pad.thumbRX = state.Gamepad.sThumbRX;
        pad.thumbRY = state.Gamepad.sThumbRY;
    }
    return pad.connected;
}

QEerrno QeInputDeviceXInput::poll(double dt)
{
    for (uint32_t i = 0; i < kSlots; ++i) {
        Pad& pad = pads[i];
        if (timers[i] > 0.0) {
            timers[i] -= dt;
            // A timer that has run out, even below 0, is replaced in this same pass by 0 or by a
            // new delay.
            if (timers[i] > 0.0)
                continue;
            if (!readState(pad)) {
                timers[i] = nextProbeDelay();
                continue;
            }
            w32::XInputCapabilities caps;
            memset(&caps, 0, sizeof(caps));
            if (w32::xinputGetCapabilities(uint32_t(pad.userIndex), 0, &caps) != 0) {
                // Readable but neither listed nor announced until a later probe reads it whole.
                pad.subType = 0;
                timers[i] = nextProbeDelay();
                continue;
            }
            pad.subType = caps.SubType;
            // Assigned rather than left from the subtraction, since presence is tested elsewhere
            // by comparing with exactly 0.0.
            timers[i] = 0.0;
            announce(true, i);
        } else if (timers[i] == 0.0) {
            if (!readState(pad)) {
                // Announced once only, because the new delay on the next line takes the slot out
                // of this branch.
                announce(false, i);
                timers[i] = nextProbeDelay();
            }
        }
    }
    return QE_OK;
}

QEerrno QeInputDeviceXInput::listSources(QeArray<QeInputSourceRef>& out)
{
    out.clear();
    for (uint32_t i = 0; i < kSlots; ++i)
        if (timers[i] == 0.0)
            out.pushBack(sourceOf(i));
    return QE_OK;
}

float QeInputDeviceXInput::getValue(const QeInputSourceRef& source, const QeInputActionIdWrapper& control)
{
    if (source.index >= kSlots)
        return -1.0f;
    const Pad& pad = pads[source.index];
    if (!pad.connected)
        return -1.0f;
    const int32_t i = qeInputFindId(qeInputControlNames().xinputControls, QE_INPUT_XINPUT_CONTROLS, control);
    if (i < 0)
        return -1.0f;
    // Controls 0 to 13 are buttons and index the bit table directly: control 10 tests 0x1000. The
    // higher ones are analogue.
    if (i < 14)
        return (pad.buttons & kButtonBits[i]) != 0 ? 1.0f : 0.0f;
    switch (i) {
    case 14: return clamp01(float(pad.leftTrigger) / 255.0f);
    case 15: return clamp01(float(pad.rightTrigger) / 255.0f);
    case 16: return stick(pad.thumbLX);
    case 17: return stick(pad.thumbLY);
    case 18: return stick(pad.thumbRX);
    default: return stick(pad.thumbRY);
    }
}

bool QeInputDeviceXInput::hasControl(const QeInputSourceRef& source, const QeInputActionIdWrapper& control)
{
    // Looks at the slot number and not at presence, so an empty slot still has its controls;
    // getValue reports the absence with -1.
    return source.index < kSlots &&
           qeInputFindId(qeInputControlNames().xinputControls, QE_INPUT_XINPUT_CONTROLS, control) >= 0;
}

QEerrno QeInputDeviceXInput::listControls(const QeInputSourceRef& source, QeArray<QeInputActionIdWrapper>& out)
{
    if (source.index >= kSlots)
        return qeSetErrno(QE_EINVAL);
    return qeInputListIds(qeInputControlNames().xinputControls, QE_INPUT_XINPUT_CONTROLS, out);
}

bool QeInputDeviceXInput::supportsVibration(const QeInputSourceRef& source)
{
    return source.index < kSlots;
}

void QeInputDeviceXInput::setVibration(const QeInputSourceRef& source, float left, float right)
{
    if (source.index >= kSlots)
        return;
    w32::XInputVibration v;
    // Clamping comes first, because converting a float outside the range of uint16_t is undefined.
    // The fraction is cut off: 0.5 gives 32767.5 and is sent as 32767.
    v.wLeftMotorSpeed = uint16_t(clamp01(left) * 65535.0f);
    v.wRightMotorSpeed = uint16_t(clamp01(right) * 65535.0f);
    w32::xinputSetState(uint32_t(pads[source.index].userIndex), &v);
}

} // namespace qevo
