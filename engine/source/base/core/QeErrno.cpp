// Per-thread error scopes, their shield and the Win32 error table.
#include "base/core/QeErrno.h"
#include "base/core/QeErrnoScopeShield.h"

namespace qevo {

// Head of the calling thread's live scopes, newest first.
static thread_local QeErrnoScope* t_scopeHead = nullptr;

// The old head is taken as next before the head moves to this scope, which keeps the list newest
// first.
QeErrnoScope::QeErrnoScope() : code(QE_OK), next(t_scopeHead)
{
    t_scopeHead = this;
}

QeErrnoScope::~QeErrnoScope()
{
    if (t_scopeHead == this) {
        t_scopeHead = next;
        return;
    }
    // Destroyed while a newer scope lives: bridge the predecessor past us.
    for (QeErrnoScope* s = t_scopeHead; s != nullptr; s = s->next) {
        // With scopes A, B and C created in that order, destroying B finds C pointing at it and
        // links C to A.
        if (s->next == this) {
            s->next = next;
            return;
        }
    }
}

QeErrnoScopeShield::QeErrnoScopeShield() : hidden(t_scopeHead)
{
    // Emptying the list keeps codes recorded from now on away from the older scopes.
    t_scopeHead = nullptr;
}

QeErrnoScopeShield::~QeErrnoScopeShield()
{
    // Overwrites the head, so scopes opened under the shield must be gone by now.
    t_scopeHead = hidden;
}

QEerrno qeSetErrno(QEerrno code)
{
    // Each scope is overwritten, so it holds the latest code and not the first.
    for (QeErrnoScope* s = t_scopeHead; s != nullptr; s = s->next)
        s->code = code;
    return code;
}

bool qeSetErrnoReturnFalse(QEerrno code)
{
    qeSetErrno(code);
    return false;
}

QEerrno qeFailWith(QEerrno code, const void*, const void*)
{
    return qeSetErrno(code);
}

QEerrno qeErrnoFromWin32(uint32_t win32Error)
{
    // Several system errors share one code: 32 and 33, sharing and lock violations, both become
    // QE_EACCES.
    switch (win32Error) {
    case 0: return QE_OK;
    case 2: case 3: case 123: return QE_ENOENT;
    case 4: return QE_EMFILE;
    case 5: return QE_EPERM;
    case 6: return QE_ENOATTR;
    case 8: return QE_ENOMEM;
    case 16: return QE_ENOTEMPTY;
    case 19: return QE_EROFS;
    case 23: return QE_EIO;
    case 25: return QE_ESPIPE;
    case 26: return QE_ENXIO;
    case 32: case 33: return QE_EACCES;
    case 39: case 112: return QE_ENOSPC;
    case 111: return QE_ENAMETOOLONG;
    case 183: return QE_EEXIST;
    default: return QE_EDOOFUS;
    }
}

QEerrno qeSetErrnoFromWin32(uint32_t win32Error)
{
    QEerrno code = qeErrnoFromWin32(win32Error);
    // Recording success would wipe an earlier failure from the open scopes.
    if (code == QE_OK)
        return QE_OK;
    return qeSetErrno(code);
}

} // namespace qevo
