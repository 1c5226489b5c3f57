/*
 * Serves the keyboard as one input source whose readings come from key sets kept by a state
 * object. initialise builds that state and the source, registers for raw input and hooks the state
 * to the window. From then on window messages change the key sets, and getValue parses a control's
 * name to look its key up. The state pointer doubles as the initialised flag: the readers test it
 * first, and release sets it back to null.
 */
#include "input/system/QeInputDeviceKeyboardWin.h"

#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "platform/input/WindowInputPort.h"
#include "input/system/QeInputBinding.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputDeviceCommon.h"
#include "input/system/QeInputKeyboardState.h"

#include <cstdlib>

namespace qevo {

const QeObjectTypeInfo QeInputDeviceKeyboardWin::typeInfo("InputDevKbWin", "QeInputDeviceKeyboardWin");

QeInputDeviceKeyboardWin::QeInputDeviceKeyboardWin(QeIAllocPool* pool, QeWindow* window)
    : pool(pool), window(window), listener(nullptr), listenerData(nullptr), state(nullptr), source(nullptr)
{
}

QeInputDeviceKeyboardWin::~QeInputDeviceKeyboardWin()
{
    release();
}

QEerrno QeInputDeviceKeyboardWin::initialise(QeInputGeneralListener, void*, QeInputConnectionListener connection,
                                             void* connectionData)
{
    // Drops the state and source of an earlier initialise. The new listener is stored only
    // afterwards, because release hands the addresses of both listener fields to its helper.
    release();
    listener = connection;
    listenerData = connectionData;
    const QeInputControlNames& names = qeInputControlNames();
    state = qeNewFromPool<QeInputKeyboardState>(pool, pool, window);
    if (state == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = qeInputNewSource(pool, names.libKeyboard, names.keyboard, &source);
    if (err != QE_OK) {
        qeDeleteFromPoolAndNull(pool, state);
        return err;
    }
    // HID usage page 1 with usage 6 is the keyboard. With zero flags and no target window, raw
    // input follows the keyboard focus.
    const w32::RawInputDevice device = {1, 6, 0, nullptr};
    if (!w32::registerRawInputDevices(&device, 1, sizeof(device)))
        return qeSetErrno(QE_EDOOFUS);
    if (window != nullptr)
        window->addMessageListener(state);
    return QE_OK;
}

QEerrno QeInputDeviceKeyboardWin::release()
{
    if (state == nullptr || source == nullptr)
        return QE_OK;
    // The state must outlive this call, which still takes it and its connected flag, so it is
    // deleted last.
    qeInputReleaseWindowDevice(pool, window, state, state->connected, &listener, &listenerData, &source);
    state->forgetKeys();
    qeDeleteFromPoolAndNull(pool, state);
    return QE_OK;
}

QEerrno QeInputDeviceKeyboardWin::poll(double)
{
    // Nothing to advance here: the key sets change as messages arrive, not per poll.
    return QE_OK;
}

const QeInputActionIdWrapper* QeInputDeviceKeyboardWin::getLibraryId() const
{
    return &qeInputControlNames().libKeyboard;
}

QEerrno QeInputDeviceKeyboardWin::listSources(QeArray<QeInputSourceRef>& out)
{
    out.clear();
    // Testing state alone is enough before dereferencing source, since initialise deletes the
    // state again when the source cannot be made.
    return state != nullptr ? out.pushBack(*source) : QE_OK;
}

float QeInputDeviceKeyboardWin::getValue(const QeInputSourceRef&, const QeInputActionIdWrapper& control)
{
    if (state == nullptr)
        return -1.0f;
    const char* name = control.getText();
    if (name == nullptr)
        return 0.0f;
    if (qeStringStartsWith(name, "vk_code_0x")) {
        // Skips the 10 characters of the prefix and reads the rest as hexadecimal: "vk_code_0x41"
        // gives 0x41, which is 65.
        const uint32_t vk = uint32_t(strtoul(name + 10, nullptr, 16));
        // Alt+Enter belongs to the window (full screen), never to Enter's actions.
        if (control == qeInputControlNames().keyboardControls[0x0D] && (state->isKeyHeld(0xA4) || state->isKeyHeld(0xA5)))
            return 0.0f;
        return state->isKeyHeld(vk) ? 1.0f : 0.0f;
    }
    if (qeStringStartsWith(name, "scan_code_0x"))
        return state->isScanHeld(uint32_t(strtoul(name + 12, nullptr, 16))) ? 1.0f : 0.0f;
    return 0.0f;
}

bool QeInputDeviceKeyboardWin::hasControl(const QeInputSourceRef&, const QeInputActionIdWrapper& control)
{
    return state != nullptr &&
           qeInputFindId(qeInputControlNames().keyboardControls, QE_INPUT_KEYBOARD_CONTROLS, control) >= 0;
}

QEerrno QeInputDeviceKeyboardWin::listControls(const QeInputSourceRef&, QeArray<QeInputActionIdWrapper>& out)
{
    if (state == nullptr)
        return QE_OK;
    return qeInputListIds(qeInputControlNames().keyboardControls, QE_INPUT_KEYBOARD_CONTROLS, out);
}

void QeInputDeviceKeyboardWin::setTextSink(QeInputTextSink* sink)
{
    if (state != nullptr)
        state->setTextSink(sink);
}

} // namespace qevo
