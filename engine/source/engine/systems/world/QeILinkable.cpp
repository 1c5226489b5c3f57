// The linkable interface's record.
#include "engine/systems/world/QeILinkable.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QeILinkable::typeInfo("QeILinkable", "QeILinkable");

QeILinkable::~QeILinkable() {}

} // namespace qevo
