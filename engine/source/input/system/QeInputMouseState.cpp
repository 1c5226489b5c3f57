/*
 * Turns window messages into mouse button, wheel and cursor state that other code reads as control
 * values. Raw input records set latches and add to the wheel sums in onMessage; poll moves them
 * into the held, released and wheel fields, and readControl looks at those fields alone, so
 * nothing new shows there until the next poll. The cursor takes a separate path: updateCursor asks
 * the platform for it directly and replaces the stored copy, without waiting for poll.
 */
#include "input/system/QeInputMouseState.h"

#include "base/core/text/QeStringUtil.h"
#include "platform/input/WindowInputPort.h"
#include "input/system/QeInputControlNames.h"
#include "input/system/QeInputLocked.h"

#include <cstring>

namespace qevo {

namespace {

// Record flags of each button's press and release, in QeInputMouseButton order.
const uint16_t kDownFlags[3] = {w32::kRiMouseLeftDown, w32::kRiMouseMiddleDown, w32::kRiMouseRightDown};
const uint16_t kUpFlags[3] = {w32::kRiMouseLeftUp, w32::kRiMouseMiddleUp, w32::kRiMouseRightUp};

// Clamps a client coordinate into [0, extent]; a zero extent normalises to 0, never to a NaN.
void clampAxis(int32_t* coordinate, int32_t extent, float* normalised, bool* inside)
{
    // The flag is only ever cleared here, so the caller sets it true first and one flag can serve
    // both axes. With extent 800, 200 gives 0.25, 800 gives 1.0 and still counts as inside, and
    // 801 becomes 800 and outside.
    if (*coordinate < 0) {
        *coordinate = 0;
        *normalised = 0.0f;
        *inside = false;
    } else if (*coordinate > extent) {
        *coordinate = extent;
        *normalised = 1.0f;
        *inside = false;
    } else {
        *normalised = extent > 0 ? float(*coordinate) / float(extent) : 0.0f;
    }
}

// Adds without wrapping past the 16-bit range.
int16_t addClamped(int16_t sum, int32_t delta)
{
    // The sum is formed in 32 bits first: 32760 + 120 is 32880, stored as 32767 rather than a
    // negative number.
    const int32_t v = int32_t(sum) + delta;
    return int16_t(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

} // namespace

QEerrno QeInputMouseState::onMessage(QeWindowHandle handle, uint32_t message, uint64_t, int64_t lParam)
{
    if (window == nullptr || handle != window->getHandle())
        return QE_EINVAL;
    if (message == w32::kWmSetFocus) {
        {
            // This scope ends before updateCursor runs, because that method takes the cursor lock
            // itself.
            QeInputLocked held(cursorLock);
            focused = true;
        }
        updateCursor();
    } else if (message == w32::kWmKillFocus) {
        {
            QeInputLocked held(cursorLock);
            focused = false;
        }
        // Called after the cursor lock is released, as it takes the button lock.
        clearButtons();
    } else if (message == w32::kWmInput) {
        w32::RawInput record;
        memset(&record, 0, sizeof(record));
        uint32_t size = sizeof(record);
        if (w32::getRawInputData(lParam, w32::kRidInput, &record, &size, sizeof(w32::RawInputHeader)) == ~0u ||
            record.header.dwType != w32::kRimTypeMouse)
            return QE_OK;
        const uint16_t flags = record.data.mouse.usButtonFlags;
        const int16_t wheel = int16_t(record.data.mouse.usButtonData);
        {
            QeInputLocked held(buttonLock);
            for (uint32_t b = 0; b < 3; ++b) {
                if ((flags & kDownFlags[b]) != 0) {
                    // A new press cancels a pending release, so a release and press between two
                    // polls leave the button held.
                    buttons[b].downLatch = true;
                    buttons[b].upLatch = false;
                } else if ((flags & kUpFlags[b]) != 0) {
                    buttons[b].upLatch = true;
                }
            }
            if (wheel > 0)
                positiveSum = addClamped(positiveSum, wheel);
            else if (wheel < 0)
                negativeSum = addClamped(negativeSum, wheel);
        }
        updateCursor();
    }
    return QE_OK;
}

void QeInputMouseState::updateCursor()
{
    w32::Point screen;
    w32::Rect client;
    const w32::WindowHandle handle = window != nullptr ? window->getHandle() : nullptr;
    if (!w32::getCursorPos(&screen))
        return;
    w32::Point local = screen;
    if (!w32::screenToClient(handle, &local) || !w32::getClientRect(handle, &client))
        return;
    // Built in a local and stored in one step under the lock, so readCursor cannot see half an
    // update. A failed platform call above keeps the previous position.
    QeInputMouseCursor next;
    next.screenX = screen.x;
    next.screenY = screen.y;
    next.clientX = local.x;
    next.clientY = local.y;
    next.inside = true;
    clampAxis(&next.clientX, client.right - client.left, &next.normalisedX, &next.inside);
    clampAxis(&next.clientY, client.bottom - client.top, &next.normalisedY, &next.inside);
    QeInputLocked held(cursorLock);
    cursor = next;
}

void QeInputMouseState::poll()
{
    QeInputLocked held(buttonLock);
    for (Button& b : buttons) {
        // For a press and release between two polls, the first poll gives held, the second
        // released, the third neither.
        if (b.downLatch) {
            b.held = true;
            b.released = false;
        } else {
            b.released = b.held;
            b.held = false;
        }
    }
    wheelDown = negativeSum;
    wheelUp = positiveSum;
    // Latches are dropped only after the states are taken; clearing them earlier would lose a
    // short click.
    for (Button& b : buttons)
        if (b.upLatch)
            b.downLatch = b.upLatch = false;
    negativeSum = positiveSum = 0;
}

float QeInputMouseState::readControl(const QeInputActionIdWrapper& control)
{
    const QeInputControlNames& names = qeInputControlNames();
    const int32_t i = qeInputFindId(names.mouseControls, QE_INPUT_MOUSE_CONTROLS, control);
    if (i < 0)
        return control.getText() != nullptr && qeStringStartsWith(control.getText(), "win_mouse_") ? 0.0f : -1.0f;
    QeInputLocked held(buttonLock);
    bool on;
    // Index 3, for example, is odd and reads buttons[1].released.
    if (i < 6) // down and up of left, middle and right, in listing order
        on = (i & 1) == 0 ? buttons[i / 2].held : buttons[i / 2].released;
    else
        on = i == 6 ? wheelDown < 0 : wheelUp > 0;
    return on ? 1.0f : 0.0f;
}

void QeInputMouseState::clearButtons()
{
    // Held buttons vanish without a released state, since every field returns to false.
    QeInputLocked held(buttonLock);
    for (Button& b : buttons)
        b = Button();
    negativeSum = positiveSum = wheelDown = wheelUp = 0;
}

QeInputMouseCursor QeInputMouseState::readCursor()
{
    QeInputLocked held(cursorLock);
    return cursor;
}

bool QeInputMouseState::hasFocus()
{
    QeInputLocked held(cursorLock);
    return focused;
}

} // namespace qevo
