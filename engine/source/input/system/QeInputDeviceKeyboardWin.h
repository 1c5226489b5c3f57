// The keyboard library: the window's raw keyboard input turned into held virtual keys and make
// codes, read through "vk_code_0xNN" and "scan_code_0xNN". The generic modifier codes (0x10 to
// 0x12) are never held: a press is recorded under its left or right code. Messages arrive on the
// main thread through the window's listener; readers run on the input update; one lock guards
// the key sets.
#pragma once
#include "input/system/QeInputActionIdWrapper.h"
#include "input/system/QeInputDevice.h"

namespace qevo {

class QeIAllocPool;
class QeInputKeyboardState;
class QeWindow;
struct QeInputSourceRef;

class QeInputDeviceKeyboardWin : public QeInputDevice {
public:
    static const QeObjectTypeInfo typeInfo; // "InputDevKbWin", no parent

    // The window may be null (no messages then); neither is owned.
    QeInputDeviceKeyboardWin(QeIAllocPool* pool, QeWindow* window);
    ~QeInputDeviceKeyboardWin() override; // release

    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    // 12 when the state cannot be allocated, 88 when raw-input registration is refused.
    QEerrno initialise(QeInputGeneralListener general, void* generalData, QeInputConnectionListener connection,
                       void* connectionData) override;
    // Announces the keyboard as disconnected and forgets every key.
    QEerrno release() override;
    QEerrno poll(double elapsedSeconds) override;
    const QeInputActionIdWrapper* getLibraryId() const override;
    QEerrno listSources(QeArray<QeInputSourceRef>& out) override;
    // 1 held, 0 not (Enter reads 0 while either Alt is held); -1 before initialise.
    float getValue(const QeInputSourceRef& source, const QeInputActionIdWrapper& control) override;
    bool hasControl(const QeInputSourceRef& source, const QeInputActionIdWrapper& control) override;
    QEerrno listControls(const QeInputSourceRef& source, QeArray<QeInputActionIdWrapper>& out) override;
    // Keeps the first sink until it is cleared with null.
    void setTextSink(QeInputTextSink* sink) override;

private:
    QeIAllocPool* pool;
    QeWindow* window;
    QeInputConnectionListener listener;
    void* listenerData;
    QeInputKeyboardState* state; // owned, from pool; null until initialise
    QeInputSourceRef* source;    // owned, from pool: {"lib_keyboard", "keyboard", 0}
};

} // namespace qevo
