// Steps the device libraries share: the one-device reference of the keyboard and the mouse, the
// undoing of their window registration, and control listing into a bounded array.
#pragma once
#include "input/system/QeInputDevice.h"

namespace qevo {

class QeIAllocPool;
class QeWindow;
class QeWindowMessageListener;

// Allocates {library, kind, 0} from pool into *out; 12 when the pool refuses.
QEerrno qeInputNewSource(QeIAllocPool* pool, QeInputActionIdWrapper library, QeInputActionIdWrapper kind,
                         QeInputSourceRef** out);
// Announces *source as disconnected when `connected`, clears the connection listener, removes
// the message listener from the window and frees *source (left null).
void qeInputReleaseWindowDevice(QeIAllocPool* pool, QeWindow* window, QeWindowMessageListener* messages,
                                bool connected, QeInputConnectionListener* listener, void** listenerData,
                                QeInputSourceRef** source);
// Empties out, then appends ids[0, count) while the array's maximum allows; the last append's result.
QEerrno qeInputListIds(const QeInputActionIdWrapper* ids, uint32_t count, QeArray<QeInputActionIdWrapper>& out);

} // namespace qevo
