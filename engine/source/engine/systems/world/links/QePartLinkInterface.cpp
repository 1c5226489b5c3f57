/*
 * Holds the interface's type record, whose address is the key passed to queryInterface.
 */
#include "engine/systems/world/links/QePartLinkInterface.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QePartLinkInterface::typeInfo("PartLink", "QePartLinkInterface");

QePartLinkInterface::~QePartLinkInterface() = default;

} // namespace qevo
