// Event: a wait object that is set and reset; auto-reset events release one waiter per set.
#pragma once
#include "base/core/threads/QeSyncObject.h"

namespace qevo {

class QeEvent : public QeSyncObject {
public:
    QeEvent(); // auto-reset, not set
    QeEvent(bool autoReset, bool initiallySet); // autoReset false: manual reset
    ~QeEvent() override;
    QeEvent(const QeEvent&) = delete;
    QeEvent& operator=(const QeEvent&) = delete;

    QeHandle getHandle() const override;
    QEerrno set();   // 0; 3 for an invalid handle (recorded)
    QEerrno reset(); // 0; 3 for an invalid handle (recorded)

private:
    QeHandle handle;
};

} // namespace qevo
