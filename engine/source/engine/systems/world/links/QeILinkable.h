// Interface of components that take part in object links: the presence component calls onLinked
// and onUnlinked on the linking object's components (QeExistComponent::link), and linkedBy and
// unlinkedBy on the target's, with the peer object's root component and the link's 16-byte
// zero-filled name. A component answers queryInterface(&QeILinkable::typeInfo) with its linkable
// sub-object. Update thread.
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {

class QeGameComponent;
class QeObjectTypeInfo;

class QeILinkable {
public:
    static const QeObjectTypeInfo typeInfo; // interface record "QeILinkable", no parent
    virtual ~QeILinkable();
    virtual QEerrno onLinked(QeGameComponent* peer, const char name[16]) = 0;
    virtual QEerrno linkedBy(QeGameComponent* peer, const char name[16]); // 0
    virtual QEerrno onUnlinked(QeGameComponent* peer, const char name[16]) = 0;
    virtual QEerrno unlinkedBy(QeGameComponent* peer, const char name[16]); // 0
};

} // namespace qevo
