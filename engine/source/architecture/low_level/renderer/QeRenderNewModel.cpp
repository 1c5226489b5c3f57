/*
 * Creates the render side of one model instance: the base constructor posts a zeroed create
 * record, and the body fills it from the arguments, or returns early when there is no payload.
 */
#include "architecture/low_level/renderer/QeRenderNewModel.h"

#include "architecture/low_level/renderer/QeRnNewModelPlugin.h"
#include "base/core/QeObjectTypeInfo.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeRenderNewModel::typeInfo("RINewModel", "QeRenderNewModel", &QeIRnInterface::typeInfo);

const QeObjectTypeInfo* QeRenderNewModel::getTypeInfo() const { return &typeInfo; }

QeRenderNewModel::QeRenderNewModel(QeRnModelResource* model, const char* groupName, int32_t groupLevel,
                                   uint32_t pvsBitCount, uint32_t pvsFirstBit)
    : QeIRnInterface(&typeInfo, sizeof(QeRnNewModelCreate))
{
    void* payload = getCreatePayload();
    if (payload == nullptr)
        return;
    QeRnNewModelCreate create = {};
    create.model = model;
    // Copies at most 31 characters into the zeroed 32-byte field, so the name stays terminated: a
    // longer one is cut, a null one stays empty.
    if (groupName != nullptr)
        strncpy(create.groupName, groupName, sizeof(create.groupName) - 1);
    create.groupLevel = groupLevel;
    create.pvsBitCount = pvsBitCount;
    create.pvsFirstBit = pvsFirstBit;
    memcpy(payload, &create, sizeof(create));
}

} // namespace qevo
