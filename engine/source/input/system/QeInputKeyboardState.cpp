// Key translation and the keypad rule. Raw input reports the generic shift, control and alt
// codes; a shift is told apart by its make code, control and alt by the E0 prefix. With Num Lock
// on, Windows wraps a keypad navigation key in a fake shift release and press: the key arrives
// with its navigation code while the keypad code is meant, which the pending set sorts out when
// the shift comes back.
#include "input/system/QeInputKeyboardState.h"

#include "base/core/containers/QeArray.h"
#include "platform/input/WindowInputPort.h"
#include "input/system/QeInputLocked.h"

#include <cstring>

namespace qevo {

namespace {

constexpr uint32_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;
constexpr uint32_t kVkLShift = 0xA0, kVkRShift = 0xA1, kVkLControl = 0xA2, kVkRControl = 0xA3;
constexpr uint32_t kVkLMenu = 0xA4, kVkRMenu = 0xA5;

// The keypad key that shares a navigation key's position; 0 for any other code.
uint32_t keypadTwin(uint32_t code)
{
    switch (code) {
    case 0x0C: return 0x65;
    case 0x21: return 0x69;
    case 0x22: return 0x63;
    case 0x23: return 0x61;
    case 0x24: return 0x67;
    case 0x25: return 0x64;
    case 0x26: return 0x68;
    case 0x27: return 0x66;
    case 0x28: return 0x62;
    case 0x2D: return 0x60;
    case 0x2E: return 0x6E;
    default: return 0;
    }
}

// The left or right code of a modifier; false when a shift's make code names neither shift.
bool translate(uint32_t vk, uint32_t make, bool extended, uint32_t* out)
{
    switch (vk) {
    case kVkShift:
        *out = w32::mapVirtualKeyA(make, w32::kMapVkVscToVkEx);
        if (*out == kVkLShift || *out == kVkRShift)
            return true;
        qeSetErrno(QE_ENOATTR);
        return false;
    case kVkControl: *out = extended ? kVkRControl : kVkLControl; return true;
    case kVkMenu: *out = extended ? kVkRMenu : kVkLMenu; return true;
    default: *out = vk; return true;
    }
}

bool isTextMessage(uint32_t message)
{
    return message == w32::kWmChar || message == w32::kWmDeadChar || message == w32::kWmSysChar ||
           message == w32::kWmSysDeadChar || message == w32::kWmUniChar;
}

} // namespace

QEerrno QeInputKeyboardState::onMessage(QeWindowHandle handle, uint32_t message, uint64_t wParam, int64_t lParam)
{
    if (window == nullptr || handle != window->getHandle())
        return QE_EINVAL;
    if (message == w32::kWmSetFocus || message == w32::kWmKillFocus) {
        QeInputLocked held(lock);
        this->held.clear();
        heldScans.clear();
        return QE_OK;
    }
    if (isTextMessage(message)) {
        QeInputLocked held(lock);
        if (textSink != nullptr)
            textSink->pushBack(uint32_t(wParam));
        return QE_OK;
    }
    if (message != w32::kWmInput)
        return QE_OK;
    w32::RawInput record;
    memset(&record, 0, sizeof(record));
    uint32_t size = sizeof(record);
    if (w32::getRawInputData(lParam, w32::kRidInput, &record, &size, sizeof(w32::RawInputHeader)) == ~0u)
        return QE_OK;
    const w32::RawKeyboard& k = record.data.keyboard;
    if (record.header.dwType != w32::kRimTypeKeyboard || k.VKey >= 0xFF)
        return QE_OK;
    const bool extended = (k.Flags & (w32::kRiKeyE0 | w32::kRiKeyE1)) != 0;
    if (k.Message == w32::kWmKeyDown || k.Message == w32::kWmSysKeyDown)
        key(k.VKey, k.MakeCode, extended, true);
    else if (k.Message == w32::kWmKeyUp || k.Message == w32::kWmSysKeyUp)
        key(k.VKey, k.MakeCode, extended, false);
    return QE_OK;
}

void QeInputKeyboardState::key(uint32_t vk, uint32_t make, bool extended, bool down)
{
    uint32_t code = 0;
    const bool ok = translate(vk, make, extended, &code);
    {
        QeInputLocked guard(lock);
        if (ok)
            down ? held.add(code) : held.remove(code);
        down ? heldScans.add(make) : heldScans.remove(make);
    }
    if (!ok)
        reconcile(code);
    else if (!down && (code == kVkLShift || code == kVkRShift))
        resolvePending();
}

void QeInputKeyboardState::reconcile(uint32_t code)
{
    QeInputLocked guard(lock);
    const uint32_t twin = keypadTwin(code);
    if (twin != 0 && held.has(twin))
        held.remove(twin);
    else if (pending.has(code))
        pending.remove(code);
    else
        pending.add(code);
}

void QeInputKeyboardState::resolvePending()
{
    QeInputLocked guard(lock);
    for (uint32_t code = 0; code < 256; ++code) {
        if (!pending.has(code) || !held.has(code))
            continue;
        held.remove(code);
        if (const uint32_t twin = keypadTwin(code))
            held.add(twin);
    }
    pending.clear();
}

bool QeInputKeyboardState::isKeyHeld(uint32_t vk)
{
    QeInputLocked guard(lock);
    return held.has(vk);
}

bool QeInputKeyboardState::isScanHeld(uint32_t make)
{
    QeInputLocked guard(lock);
    return heldScans.has(make);
}

void QeInputKeyboardState::setTextSink(QeInputTextSink* sink)
{
    QeInputLocked guard(lock);
    if (textSink == nullptr || sink == nullptr)
        textSink = sink;
}

void QeInputKeyboardState::forgetKeys()
{
    QeInputLocked guard(lock);
    held.clear();
    heldScans.clear();
    pending.clear();
}

} // namespace qevo
