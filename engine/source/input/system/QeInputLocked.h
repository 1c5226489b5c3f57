// Holds a critical section for the life of a scope; the input layer's one lock guard.
#pragma once
#include "base/core/threads/QeCriticalSection.h"

namespace qevo {

class QeInputLocked {
public:
    explicit QeInputLocked(QeCriticalSection& section) : section(section) { section.lock(); }
    ~QeInputLocked() { section.unlock(); }
    QeInputLocked(const QeInputLocked&) = delete;
    QeInputLocked& operator=(const QeInputLocked&) = delete;

private:
    QeCriticalSection& section;
};

} // namespace qevo
