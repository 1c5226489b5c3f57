// Thread-local slots over platform slots.
#include "base/core/threads/QeTlsSlot.h"

#include "platform/win32/W32Tls.h"

namespace qevo {

QeTlsSlot::QeTlsSlot() : index(w32::tlsAlloc())
{
}

QeTlsSlot::~QeTlsSlot()
{
    // Frees the index only; whatever the stored pointers refer to stays with the code that set
    // them.
    if (index != w32::kTlsOutOfIndexes)
        w32::tlsFree(index);
}

void* QeTlsSlot::get() const
{
    if (index == w32::kTlsOutOfIndexes) {
        qeSetErrno(QE_EPERM);
        return nullptr;
    }
    return w32::tlsGetValue(index);
}

QEerrno QeTlsSlot::set(void* value)
{
    // The index is tested first, so the platform call is not made for a slot that was never
    // allocated.
    if (index == w32::kTlsOutOfIndexes || !w32::tlsSetValue(index, value))
        return qeSetErrno(QE_EPERM);
    return QE_OK;
}

} // namespace qevo
