/*
 * Turns a material value's name into a node reference that callers can keep, so writing the value
 * later needs no search.
 */
#include "gameplay/presentation/ModelMaterialValue.h"

#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "renderer/scene/models/QeRnModel.h"

namespace game {

using namespace qevo;

bool findModelMaterialValue(QeModelComponent* model, const char* name, QeModelNodeRef* out)
{
    *out = QeModelNodeRef();
    QeRenderNewModel* render = model != nullptr ? model->getNewModel() : nullptr;
    const QeRnModelResource* resource = render != nullptr ? render->getModel() : nullptr;
    if (resource == nullptr)
        return false;
    // The search stops at the first hit: when meshes 1 and 3 both have the name, the reference is
    // to mesh 1.
    for (uint32_t mesh = 0; mesh < resource->nodeCount; ++mesh) {
        model->findNode(*out, mesh, name);
        if (out->isValid())
            return true;
    }
    *out = QeModelNodeRef();
    return false;
}

void writeModelMaterialValue(QeModelComponent* model, const QeModelNodeRef& ref, const QeVector4& value)
{
    if (model != nullptr && ref.isValid())
        model->setNodeMatrices(ref, &value, 1);
}

} // namespace game
