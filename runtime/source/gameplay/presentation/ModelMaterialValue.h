// Material values of a track object's model, found by name in the first mesh whose material has
// them and written as one vector. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/rendering/QeModelComponent.h"

namespace game {

// False (the reference invalid) without a model, a loaded render model or a mesh that has it.
bool findModelMaterialValue(qevo::QeModelComponent* model, const char* name, qevo::QeModelNodeRef* out);
// Nothing unless the reference is valid.
void writeModelMaterialValue(qevo::QeModelComponent* model, const qevo::QeModelNodeRef& ref, const qevo::QeVector4& value);

} // namespace game
