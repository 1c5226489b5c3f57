// The modal message box behind the engine's error boxes and the console command "testerror".
// One process-wide object, made on first use. It is a wait object: it is signalled while a box
// is up, so other threads can notice a box; boxes are shown one at a time. With a window on screen
// and no fixed answer the box is SDL's and waits for the user; otherwise it is written to stderr
// and answered at once (see platform/win32/Win32MessageBox.h).
#pragma once
#include <cstdint>

#include "base/core/threads/QeCriticalSection.h"
#include "base/core/threads/QeEvent.h"

namespace qevo {

class QeWindow;

// Shows one box and returns the pressed button's Win32 ID, as win32::MessageBoxA does.
typedef int (*QeMessageBoxPresenter)(void* owner, const char* text, const char* caption, uint32_t type);

class QeModalMessageBox : public QeSyncObject {
public:
    static QeModalMessageBox& instance();

    QEerrno wait(uint32_t milliseconds) override; // on the event
    QEerrno tryWait() override;
    QeHandle getHandle() const override;
    bool sameHandle(const QeHandle& handle) const override;
    // Waits for `other` or the event, again while the event is the one set, until `other` is
    // signalled or the wait fails; the wait's result.
    virtual QEerrno waitWithOther(QeSyncObject* other, uint32_t milliseconds);

    // The window a box must get out of the way of; 88 recorded for null (the window is still stored).
    QEerrno setWindow(QeWindow* window);
    QeWindow* getWindow() const { return window; }

    // Shows a box and waits for the answer: 0 (Abort or OK), 1 (Retry) or 2 (Ignore or Cancel).
    // Buttons: one when flags is 0 or has bit 0, plus one for bit 1, plus one for bit 2. A window
    // in full screen leaves it while the box is up and goes back after; one without a device
    // (nothing to change the display mode with) is hidden instead and shown again after.
    uint32_t show(const char* title, const char* text, uint32_t flags);
    // What shows the boxes; null goes back to the platform's (SDL's or the stderr box).
    void setPresenter(QeMessageBoxPresenter presenter);

private:
    QeModalMessageBox();
    enum class Clearing : uint32_t { None, Windowed, Hidden };
    // Gets a full-screen window out of the box's way; what it did, for restoreWindow.
    Clearing clearWindow();
    void restoreWindow(Clearing clearing);
    ~QeModalMessageBox() override;

    QeEvent event;           // manual reset: set while a box is up
    QeCriticalSection lock;  // one box at a time
    QeWindow* window;        // null until the render task sets it
    QeMessageBoxPresenter presenter;
};

} // namespace qevo
