// The mouse library: the window's raw mouse input as three buttons (held, and released for one
// poll) and the wheel's two directions; the cursor is read by the input system from the state.
#pragma once
#include "input/system/QeInputActionIdWrapper.h"
#include "input/system/QeInputDevice.h"

namespace qevo {

class QeIAllocPool;
class QeInputMouseState;
class QeWindow;

class QeInputDeviceMouseWin : public QeInputDevice {
public:
    static const QeObjectTypeInfo typeInfo; // "InputDevMseWin", no parent

    // The window may be null (no messages then); neither is owned.
    QeInputDeviceMouseWin(QeIAllocPool* pool, QeWindow* window);
    ~QeInputDeviceMouseWin() override; // release

    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    // 12 when the state cannot be allocated; 6 when raw-input registration is refused (the cursor
    // is still read and the buttons cleared).
    QEerrno initialise(QeInputGeneralListener general, void* generalData, QeInputConnectionListener connection,
                       void* connectionData) override;
    QEerrno release() override;
    QEerrno poll(double elapsedSeconds) override; // folds the latched clicks into button states
    const QeInputActionIdWrapper* getLibraryId() const override;
    QEerrno listSources(QeArray<QeInputSourceRef>& out) override;
    float getValue(const QeInputSourceRef& source, const QeInputActionIdWrapper& control) override;
    bool hasControl(const QeInputSourceRef& source, const QeInputActionIdWrapper& control) override;
    QEerrno listControls(const QeInputSourceRef& source, QeArray<QeInputActionIdWrapper>& out) override;

    QeInputMouseState* getState() const { return state; } // null until initialise

private:
    QeIAllocPool* pool;
    QeWindow* window;
    QeInputConnectionListener listener;
    void* listenerData;
    QeInputMouseState* state; // owned, from pool
    QeInputSourceRef* source; // owned, from pool: {"lib_mouse", "mouse", 0}
};

} // namespace qevo
