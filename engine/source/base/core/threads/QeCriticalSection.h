// Critical section: a recursive lock without timeout, for short sections.
#pragma once
#include "base/core/QeErrno.h"

namespace w32 {
struct CriticalSection;
}

namespace qevo {

class QeCriticalSection {
public:
    QeCriticalSection();
    ~QeCriticalSection();
    QeCriticalSection(const QeCriticalSection&) = delete;
    QeCriticalSection& operator=(const QeCriticalSection&) = delete;

    void lock(); // the owning thread may lock again; each lock needs its unlock
    QEerrno unlock(); // always 0

private:
    w32::CriticalSection* section; // points at `storage`
    alignas(8) unsigned char storage[40];
};

} // namespace qevo
