// Thread-local slot: one pointer per thread, null until the thread sets it.
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {

class QeTlsSlot {
public:
    QeTlsSlot(); // allocates the slot; on failure the index is all ones
    ~QeTlsSlot();
    QeTlsSlot(const QeTlsSlot&) = delete;
    QeTlsSlot& operator=(const QeTlsSlot&) = delete;

    void* get() const;        // null when never set; null and 1 recorded for a failed slot
    QEerrno set(void* value); // 0, or 1 (recorded) when refused or never allocated

private:
    uint32_t index;
};

} // namespace qevo
