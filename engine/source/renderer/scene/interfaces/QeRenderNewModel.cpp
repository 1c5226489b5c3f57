/*
 * Posts the creation, pose, mask and address requests of a model instance, and sets its shader
 * parameters by name. The model resource is kept beside the proxy, so names are resolved to
 * register slots on the update thread and the record carries just the offset and the values. Tint
 * seeding goes through the same lookup, one cell at a time.
 */
#include "renderer/scene/interfaces/QeRenderNewModel.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/maths/QeVector.h"
#include "renderer/scene/materials/QeRnMaterial.h"
#include "renderer/scene/models/QeRnMeshGroup.h"
#include "renderer/scene/models/QeRnModel.h"
#include "renderer/scene/plugins/QeRnNewModelPlugin.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeRenderNewModel::typeInfo("RINewModel", "QeRenderNewModel", &QeIRnInterface::typeInfo);

const QeObjectTypeInfo* QeRenderNewModel::getTypeInfo() const { return &typeInfo; }

QeRenderNewModel::QeRenderNewModel(QeRnModelResource* modelIn, const char* groupName, int32_t groupLevel,
                                   uint32_t pvsBitCount, uint32_t pvsFirstBit, QeRnGIResource* gi,
                                   const QeRnGIEntry* giEntry)
    : QeIRnInterface(&typeInfo, sizeof(QeRnNewModelCreate)), model(modelIn)
{
    void* payload = getCreatePayload();
    if (payload == nullptr)
        return;
    QeRnNewModelCreate create = {};
    create.model = model;
    // The struct starts zeroed and the copy stops one byte short, so a name that is too long is
    // cut and still ends in a NUL; a null name stays empty.
    if (groupName != nullptr)
        strncpy(create.groupName, groupName, sizeof(create.groupName) - 1);
    create.groupLevel = groupLevel;
    create.pvsBitCount = pvsBitCount;
    create.pvsFirstBit = pvsFirstBit;
    create.gi = gi;
    // A GI entry is passed on only together with its GI resource.
    create.giEntry = gi != nullptr ? giEntry : nullptr;
    memcpy(payload, &create, sizeof(create));
}

void QeRenderNewModel::setPose(const QeMatrix4& world, const QeTransform* modelSpace, uint32_t count)
{
    // The 64-byte matrix comes first and the transforms follow without a gap; with a count of 0
    // the matrix goes alone and modelSpace is not read.
    uint8_t* out = static_cast<uint8_t*>(post(QE_RN_NEW_MODEL_POSE, 64 + uint32_t(sizeof(QeTransform)) * count));
    if (out == nullptr)
        return;
    memcpy(out, &world, 64);
    if (count != 0)
        memcpy(out + 64, modelSpace, sizeof(QeTransform) * count);
}

void QeRenderNewModel::postInt4(uint32_t renderMask) { postCopy(QE_RN_NEW_MODEL_MASK, &renderMask, 4); }

void QeRenderNewModel::postAddresses10(const void** paletteRecord, const void** coefficients)
{
    // The record holds the two destination addresses, not what they point to, because the values
    // are written when it executes.
    const QeRnNewModelAddresses to = {paletteRecord, coefficients};
    postCopy(QE_RN_NEW_MODEL_ADDRESSES, &to, sizeof(to));
}

uint32_t QeRenderNewModel::getLodCount() const { return model != nullptr ? model->lodCount : 0; }

const QeRnSkeleton* QeRenderNewModel::getSkeleton() const { return model != nullptr ? &model->nodeSkeleton : nullptr; }

// The result says whether the slot was found, not whether a record was posted: an object without a
// proxy still gets the slot back.
int32_t QeRnModelParameters::setByName(QeRenderNewModel& object, uint32_t lod, uint32_t node, const char* name,
                                       const QeVector4* values, uint32_t count)
{
    const QeRnModelResource* model = object.getModel();
    const int32_t slot = model != nullptr && name != nullptr ? model->findParameterSlot(lod, node, name) : -1;
    if (slot >= 0)
        object.postPartVectors(values, count, uint32_t(slot));
    return slot;
}

void QeRnModelParameters::seedMaterialTints(QeRenderNewModel& object)
{
    const QeRnModelResource* model = object.getModel();
    if (model == nullptr)
        return;
    for (uint32_t lod = 0; lod < model->lodCount; ++lod)
        for (uint32_t node = 0; node < model->nodeCount; ++node) {
            const QeRnMeshGroupResource* group = model->getMeshGroup(lod, node);
            // Cells with no group, no meshes or no first material are passed over and keep the
            // values they have.
            if (group == nullptr || group->meshCount == 0 || group->meshes[0].material == nullptr)
                continue;
            const QeRnMaterialResource& material = *group->meshes[0].material;
            const int32_t tint = material.findVector("g_tint");
            // Vectors take four elements each, so tint index 2 starts at element 8. If the cell
            // has no parameter of that name, setByName posts nothing.
            if (tint >= 0)
                setByName(object, lod, node, "g_tint", reinterpret_cast<const QeVector4*>(material.vectors + 4 * tint), 1);
        }
}

} // namespace qevo
