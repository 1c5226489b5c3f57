// What the mouse library keeps between messages. Buttons are latched by the window listener (main
// thread) and folded into states once per poll (input update), so a click shorter than a frame
// still reads down for one poll and up for the next. Two independent locks, never held together:
// the button lock over latches, wheel sums and states, the cursor lock over the positions and
// the inside and focus flags.
#pragma once
#include "base/core/threads/QeCriticalSection.h"
#include "renderer/device/window/QeWindow.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeInputActionIdWrapper;

enum QeInputMouseButton : uint32_t { QE_MOUSE_LEFT = 0, QE_MOUSE_MIDDLE = 1, QE_MOUSE_RIGHT = 2 };

struct QeInputMouseCursor {
    int32_t screenX = 0, screenY = 0;
    int32_t clientX = 0, clientY = 0;         // clamped into the client area
    float normalisedX = 0.0f, normalisedY = 0.0f; // 0 left or top edge, 1 right or bottom edge
    bool inside = false;
};

class QeInputMouseState : public QeWindowMessageListener {
public:
    QeInputMouseState(QeIAllocPool* pool, QeWindow* window) : pool(pool), window(window) {}

    // 22 for another window's message; 0 otherwise.
    QEerrno onMessage(QeWindowHandle handle, uint32_t message, uint64_t wParam, int64_t lParam) override;
    // Reads the cursor and the client area from the platform. Any thread.
    void updateCursor();
    void poll();
    // One of the "win_mouse_" controls: 0 or 1; another "win_mouse_" name 0; any other -1.
    float readControl(const QeInputActionIdWrapper& control);
    void clearButtons();
    QeInputMouseCursor readCursor();
    bool hasFocus();

    QeIAllocPool* pool;
    QeWindow* window;
    bool connected = true;

private:
    struct Button {
        bool downLatch = false, upLatch = false;
        bool held = false, released = false;
    };

    QeInputMouseCursor cursor;      // cursor lock
    bool focused = true;            // cursor lock
    Button buttons[3];              // button lock
    int16_t negativeSum = 0, positiveSum = 0; // button lock
    int16_t wheelDown = 0, wheelUp = 0;       // button lock
    QeCriticalSection buttonLock;
    QeCriticalSection cursorLock;
};

} // namespace qevo
