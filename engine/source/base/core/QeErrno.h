// Engine error codes (FreeBSD numbering, 0 = success) and the per-thread error record.
// A failing operation returns its code and records it with qeSetErrno into every live
// QeErrnoScope of the calling thread.
#pragma once
#include <cstdint>

namespace qevo {

enum QEerrno : int32_t {
    QE_OK = 0,
    QE_EPERM = 1,
    QE_ENOENT = 2,
    QE_ESRCH = 3,
    QE_EINTR = 4,
    QE_EIO = 5,
    QE_ENXIO = 6,
    QE_ENOEXEC = 8,
    QE_EDEADLK = 11,
    QE_ENOMEM = 12,
    QE_EACCES = 13,
    QE_EFAULT = 14,
    QE_EBUSY = 16,
    QE_EEXIST = 17,
    QE_ENODEV = 19,
    QE_EISDIR = 21,
    QE_EINVAL = 22,
    QE_EMFILE = 24,
    QE_EFBIG = 27,
    QE_ENOSPC = 28,
    QE_ESPIPE = 29,
    QE_EROFS = 30,
    QE_EDOM = 33,
    QE_ERANGE = 34,
    QE_EAGAIN = 35,
    QE_EINPROGRESS = 36,
    QE_EALREADY = 37,
    QE_EMSGSIZE = 40,
    QE_EPROTONOSUPPORT = 43,
    QE_EOPNOTSUPP = 45,
    QE_EADDRINUSE = 48,
    QE_EADDRNOTAVAIL = 49,
    QE_ENETDOWN = 50,
    QE_ENOBUFS = 55,
    QE_EISCONN = 56,
    QE_ENOTCONN = 57,
    QE_ETIMEDOUT = 60,
    QE_ECONNREFUSED = 61,
    QE_ENAMETOOLONG = 63,
    QE_EHOSTUNREACH = 65,
    QE_ENOTEMPTY = 66,
    QE_EPROCUNAVAIL = 76,
    QE_ENOSYS = 78,
    QE_EFTYPE = 79,
    QE_EAUTH = 80,
    QE_ENOMSG = 83,
    QE_EOVERFLOW = 84,
    QE_ECANCELED = 85,
    QE_EILSEQ = 86,
    QE_ENOATTR = 87,
    QE_EDOOFUS = 88,
};

// Collects, while it lives on a thread's stack, the last code recorded on that thread.
// Scopes nest; a code reaches every live scope of the thread. Construct and destroy on one thread.
class QeErrnoScope {
public:
    QeErrnoScope();
    ~QeErrnoScope();
    QeErrnoScope(const QeErrnoScope&) = delete;
    QeErrnoScope& operator=(const QeErrnoScope&) = delete;

    QEerrno code;        // last code recorded on this thread while the scope lives; 0 at start
    QeErrnoScope* next;  // next older live scope of this thread
};

// Records `code` in every live scope of the calling thread and returns it unchanged.
QEerrno qeSetErrno(QEerrno code);
// Records the code and returns false (for operations whose result is a boolean).
bool qeSetErrnoReturnFalse(QEerrno code);
// Records and returns the code; the shared body of failure stubs. Extra arguments are ignored.
QEerrno qeFailWith(QEerrno code, const void* ignored0 = nullptr, const void* ignored1 = nullptr);
// Maps a Win32 error number to a QEerrno (unlisted numbers give QE_EDOOFUS).
QEerrno qeErrnoFromWin32(uint32_t win32Error);
// Maps and records a Win32 error number; 0 is returned without recording.
QEerrno qeSetErrnoFromWin32(uint32_t win32Error);

} // namespace qevo
