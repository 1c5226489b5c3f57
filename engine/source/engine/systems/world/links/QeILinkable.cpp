// The linkable interface's record.
#include "engine/systems/world/links/QeILinkable.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QeILinkable::typeInfo("QeILinkable", "QeILinkable");

QeILinkable::~QeILinkable() {}

// The default accepts and does nothing, so a component that cares only about its own outgoing
// links need not override it.
QEerrno QeILinkable::linkedBy(QeGameComponent*, const char[16])
{
    return QE_OK;
}

QEerrno QeILinkable::unlinkedBy(QeGameComponent*, const char[16])
{
    return QE_OK;
}

} // namespace qevo
