// Interface of components that take part in object event links: the object system calls link
// and unlink on the source object's components and linkedBy and unlinkedBy on the target's, with
// the peer object's root component and the link's 16-byte zero-filled name. A component answers
// queryInterface(&QeILinkable::typeInfo) with its linkable sub-object. Update thread.
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {

class QeGameComponent;
class QeObjectTypeInfo;

class QeILinkable {
public:
    static const QeObjectTypeInfo typeInfo; // interface record "QeILinkable", no parent
    virtual ~QeILinkable();
    virtual QEerrno link(QeGameComponent* peer, const char name[16]) = 0;
    virtual QEerrno linkedBy(QeGameComponent* peer, const char name[16]) = 0;
    virtual QEerrno unlink(QeGameComponent* peer, const char name[16]) = 0;
    virtual QEerrno unlinkedBy(QeGameComponent* peer, const char name[16]) = 0;
};

} // namespace qevo
