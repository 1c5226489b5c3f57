/*
 * Makes and tears down the one source reference that a window-fed device owns, and copies control
 * ids into a caller's array; the reference qeInputNewSource allocates is the one
 * qeInputReleaseWindowDevice later announces and frees, so both must get the same pool.
 */
#include "input/system/QeInputDeviceCommon.h"

#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "input/system/QeInputBinding.h"
#include "renderer/device/window/QeWindow.h"

namespace qevo {

QEerrno qeInputNewSource(QeIAllocPool* pool, QeInputActionIdWrapper library, QeInputActionIdWrapper kind,
                         QeInputSourceRef** out)
{
    QeInputSourceRef* source = qeNewFromPool<QeInputSourceRef>(pool);
    if (source == nullptr)
        return qeSetErrno(QE_ENOMEM);
    source->library = library;
    source->kind = kind;
    source->index = 0;
    *out = source;
    return QE_OK;
}

void qeInputReleaseWindowDevice(QeIAllocPool* pool, QeWindow* window, QeWindowMessageListener* messages,
                                bool connected, QeInputConnectionListener* listener, void** listenerData,
                                QeInputSourceRef** source)
{
    // Comes first because the listener is handed *source, which is freed at the end, and because
    // the listener itself is cleared just below.
    if (connected && *listener != nullptr)
        (*listener)(*listenerData, false, *source);
    *listener = nullptr;
    *listenerData = nullptr;
    // Removed before the state goes: the window holds its list lock while it calls listeners.
    if (window != nullptr)
        window->removeMessageListener(messages);
    qeDeleteFromPoolAndNull(pool, *source);
}

QEerrno qeInputListIds(const QeInputActionIdWrapper* ids, uint32_t count, QeArray<QeInputActionIdWrapper>& out)
{
    out.clear();
    // Remains the result when nothing is appended, as with a count of 0.
    QEerrno last = QE_OK;
    for (uint32_t i = 0; i < count && out.size() < out.getMaximum(); ++i)
        last = out.pushBack(ids[i]);
    return last;
}

} // namespace qevo
