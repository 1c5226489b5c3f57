// The interface record of parent-transform listeners.
#include "kart/physics/IParentTransformListener.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo IParentTransformListener::typeInfo("IParentTransLis", "IParentTransformListener");

IParentTransformListener::~IParentTransformListener() = default;

} // namespace game
