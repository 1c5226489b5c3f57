// Hiding a thread's error scopes while it works for another thread (built with QeErrno.cpp,
// which owns the scope list).
#pragma once

namespace qevo {

class QeErrnoScope;

// Hides the calling thread's live scopes while it lives, so codes recorded meanwhile reach none
// of them: for work a thread does on another thread's behalf. Scopes opened inside it are closed
// before it ends. Construct and destroy on one thread.
class QeErrnoScopeShield {
public:
    QeErrnoScopeShield();
    ~QeErrnoScopeShield();
    QeErrnoScopeShield(const QeErrnoScopeShield&) = delete;
    QeErrnoScopeShield& operator=(const QeErrnoScopeShield&) = delete;

private:
    QeErrnoScope* hidden;
};

} // namespace qevo
