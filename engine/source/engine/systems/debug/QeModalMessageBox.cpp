// The modal message box over the platform's message box.
#include "engine/systems/debug/QeModalMessageBox.h"

#include "platform/win32/Win32MessageBox.h"
#include "platform/window/SdlMessageBox.h"
#include "renderer/device/window/QeWindow.h"

namespace qevo {

namespace {

// A desktop box when a window is on screen and nobody fixed the answer; otherwise, or when the
// desktop box cannot be shown, the stderr box that answers at once.
int showPlatformBox(void* owner, const char* text, const char* caption, uint32_t type)
{
    // The presenter signature carries no window, so it is read from the one object here.
    const QeWindow* window = QeModalMessageBox::instance().getWindow();
    if (window != nullptr && !window->isHeadless() && !win32::isMessageBoxAnswerFixed()) {
        // Zero means the desktop box could not be shown; any other value is the pressed button's
        // ID. On zero the same text and buttons go to the stderr box below, so the caller still
        // gets an answer.
        const int pressed = w32::showSdlMessageBox(text, caption, type);
        if (pressed != 0)
            return pressed;
    }
    return win32::MessageBoxA(owner, text, caption, type);
}

} // namespace

QeModalMessageBox& QeModalMessageBox::instance()
{
    static QeModalMessageBox object;
    return object;
}

QeModalMessageBox::QeModalMessageBox() : event(false, false), window(nullptr), presenter(&showPlatformBox)
{
}

QeModalMessageBox::~QeModalMessageBox()
{
}

QEerrno QeModalMessageBox::wait(uint32_t milliseconds)
{
    return event.wait(milliseconds);
}

QEerrno QeModalMessageBox::tryWait()
{
    return event.tryWait();
}

QeHandle QeModalMessageBox::getHandle() const
{
    return event.getHandle();
}

bool QeModalMessageBox::sameHandle(const QeHandle& handle) const
{
    return event.getHandle() == handle;
}

QEerrno QeModalMessageBox::waitWithOther(QeSyncObject* other, uint32_t milliseconds)
{
    // The other object comes first, so it wins when both are signalled.
    QeSyncObject* objects[2] = {other, &event};
    for (;;) {
        uint32_t index = 0;
        QEerrno err = qeWaitForMultiple(objects, 2, milliseconds, false, &index);
        if (err != QE_OK || index != 1)
            return err;
    }
}

QEerrno QeModalMessageBox::setWindow(QeWindow* newWindow)
{
    window = newWindow;
    return newWindow == nullptr ? qeSetErrno(QE_EDOOFUS) : QE_OK;
}

void QeModalMessageBox::setPresenter(QeMessageBoxPresenter newPresenter)
{
    presenter = newPresenter != nullptr ? newPresenter : &showPlatformBox;
}

QeModalMessageBox::Clearing QeModalMessageBox::clearWindow()
{
    if (window == nullptr || !window->isOpen() || !window->isFullScreen())
        return Clearing::None;
    if (window->getDevice() == nullptr) {
        window->setVisible(false);
        return Clearing::Hidden;
    }
    // Only the fullscreen field of this description changes, so the other settings are applied
    // again as the window reported them.
    QeWindowDesc windowed = window->getDesc();
    windowed.fullscreen = 0;
    window->applyDisplaySettings(windowed);
    return Clearing::Windowed;
}

void QeModalMessageBox::restoreWindow(Clearing clearing)
{
    // The window is checked again because it may have been closed while the box was up.
    if (clearing == Clearing::None || window == nullptr || !window->isOpen())
        return;
    if (clearing == Clearing::Hidden) {
        window->setVisible(true);
        return;
    }
    // The description is read anew instead of being kept from clearWindow, so other settings that
    // changed while the box was up stay as they are now.
    QeWindowDesc fullScreen = window->getDesc();
    fullScreen.fullscreen = 1;
    window->applyDisplaySettings(fullScreen);
}

uint32_t QeModalMessageBox::show(const char* title, const char* text, uint32_t flags)
{
    // Flags 0 count one button and give OK; flags 6 count 0 + 1 + 1 = 2 and give Retry and Cancel;
    // flags 7 count three and give Abort, Retry and Ignore. Only the count picks the box, so flags
    // 5 also give Retry and Cancel.
    uint32_t buttons = (flags == 0 || (flags & 1u) != 0 ? 1u : 0u) + ((flags & 2u) != 0 ? 1u : 0u) +
                       ((flags & 4u) != 0 ? 1u : 0u);
    uint32_t type = buttons >= 3 ? win32::MB_ABORTRETRYIGNORE : buttons == 2 ? win32::MB_RETRYCANCEL : win32::MB_OK;
    lock.lock();
    // The event is set before the window changes and reset after it is restored, so waiters see
    // the whole interruption. The reset must come before the unlock, or it could clear the signal
    // of the next thread's box.
    event.set();
    const Clearing clearing = clearWindow();
    const int answer = presenter(nullptr, text, title, type | win32::MB_ICONERROR);
    restoreWindow(clearing);
    event.reset();
    lock.unlock();
    if (answer == win32::IDRETRY)
        return 1;
    if (answer == win32::IDIGNORE || answer == win32::IDCANCEL)
        return 2;
    return 0;
}

} // namespace qevo
