// The window's focus messages as the "Application" module's events: WM_SETFOCUS becomes kind 7,
// WM_KILLFOCUS kind 8; other messages pass by. Main thread, as the window calls its listeners.
#pragma once
#include "renderer/device/window/QeWindow.h"

namespace qevo {

class QeApplicationServices;

class QeApplicationWindowEvents final : public QeWindowMessageListener {
public:
    explicit QeApplicationWindowEvents(QeApplicationServices* target) : target(target) {}
    QEerrno onMessage(QeWindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) override;

private:
    QeApplicationServices* target; // not owned; outlives the listener's registration
};

} // namespace qevo
