/*
 * Offers the mouse as one input source and leaves the button, wheel and cursor bookkeeping to a
 * state object that listens to the window. initialise creates state and source together, poll
 * advances the state on each input update, and getValue reads a control from it. Without a state,
 * poll and the listing calls succeed and a reading is -1.
 */
#include "input/system/QeInputDeviceMouseWin.h"

#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "platform/input/WindowInputPort.h"
#include "input/system/QeInputBinding.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputDeviceCommon.h"
#include "input/system/QeInputMouseState.h"

namespace qevo {

const QeObjectTypeInfo QeInputDeviceMouseWin::typeInfo("InputDevMseWin", "QeInputDeviceMouseWin");

QeInputDeviceMouseWin::QeInputDeviceMouseWin(QeIAllocPool* pool, QeWindow* window)
    : pool(pool), window(window), listener(nullptr), listenerData(nullptr), state(nullptr), source(nullptr)
{
}

QeInputDeviceMouseWin::~QeInputDeviceMouseWin()
{
    release();
}

QEerrno QeInputDeviceMouseWin::initialise(QeInputGeneralListener, void*, QeInputConnectionListener connection,
                                          void* connectionData)
{
    // Clears out an earlier initialise while the old listener is still stored, since release
    // passes both listener fields to its helper.
    release();
    listener = connection;
    listenerData = connectionData;
    const QeInputControlNames& names = qeInputControlNames();
    state = qeNewFromPool<QeInputMouseState>(pool, pool, window);
    if (state == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = qeInputNewSource(pool, names.libMouse, names.mouse, &source);
    if (err != QE_OK) {
        // The state goes too, so that state and source are either both set or both null;
        // listSources dereferences source on that ground.
        qeDeleteFromPoolAndNull(pool, state);
        return err;
    }
    // HID usage page 1 with usage 2 is the mouse.
    const w32::RawInputDevice device = {1, 2, 0, nullptr};
    if (w32::registerRawInputDevices(&device, 1, sizeof(device))) {
        if (window != nullptr)
            window->addMessageListener(state);
    } else {
        err = qeSetErrno(QE_ENXIO);
    }
    // Reached whether or not registration succeeded; err carries a refusal out, while state and
    // source stay until release.
    state->updateCursor();
    state->clearButtons();
    return err;
}

QEerrno QeInputDeviceMouseWin::release()
{
    if (state == nullptr || source == nullptr)
        return QE_OK;
    qeInputReleaseWindowDevice(pool, window, state, state->connected, &listener, &listenerData, &source);
    qeDeleteFromPoolAndNull(pool, state);
    return QE_OK;
}

QEerrno QeInputDeviceMouseWin::poll(double)
{
    if (state != nullptr)
        state->poll();
    return QE_OK;
}

const QeInputActionIdWrapper* QeInputDeviceMouseWin::getLibraryId() const
{
    return &qeInputControlNames().libMouse;
}

QEerrno QeInputDeviceMouseWin::listSources(QeArray<QeInputSourceRef>& out)
{
    out.clear();
    return state != nullptr ? out.pushBack(*source) : QE_OK;
}

float QeInputDeviceMouseWin::getValue(const QeInputSourceRef&, const QeInputActionIdWrapper& control)
{
    return state != nullptr ? state->readControl(control) : -1.0f;
}

bool QeInputDeviceMouseWin::hasControl(const QeInputSourceRef&, const QeInputActionIdWrapper& control)
{
    // Decides by prefix alone, without looking in the table that listControls hands out.
    return state != nullptr && control.getText() != nullptr && qeStringStartsWith(control.getText(), "win_mouse_");
}

QEerrno QeInputDeviceMouseWin::listControls(const QeInputSourceRef&, QeArray<QeInputActionIdWrapper>& out)
{
    if (state == nullptr)
        return QE_OK;
    return qeInputListIds(qeInputControlNames().mouseControls, QE_INPUT_MOUSE_CONTROLS, out);
}

} // namespace qevo
