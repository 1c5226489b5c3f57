/*
 * Defines the pose interface's type record and its virtual destructor out of line.
 */
#include "engine/systems/world/components/QeIPoseContainer.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QeIPoseContainer::typeInfo("IPoseContainer", "QeIPoseContainer");

QeIPoseContainer::~QeIPoseContainer() {}

} // namespace qevo
