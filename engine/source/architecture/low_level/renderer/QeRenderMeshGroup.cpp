/*
 * Builds the create records of two render interfaces, one for mesh groups and one for models. In
 * both constructors the base class takes a proxy and posts a zeroed create record of the right
 * size, and the body then fills in that record's payload. With no payload to fill, the body does
 * nothing.
 */
#include "architecture/low_level/renderer/QeRenderMeshGroup.h"

#include "architecture/low_level/renderer/QeRnMeshGroupPlugin.h"
#include "architecture/low_level/renderer/QeRnModelPlugin.h"
#include "base/core/QeObjectTypeInfo.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeRenderMeshGroup::typeInfo("RIMeshGroup", "QeRenderMeshGroup", &QeIRnInterface::typeInfo);
const QeObjectTypeInfo QeRenderModel::typeInfo("RIModel", "QeRenderModel", &QeIRnInterface::typeInfo);

const QeObjectTypeInfo* QeRenderMeshGroup::getTypeInfo() const { return &typeInfo; }
const QeObjectTypeInfo* QeRenderModel::getTypeInfo() const { return &typeInfo; }

QeRenderMeshGroup::QeRenderMeshGroup(QeRnMeshGroupResource* group, bool secondPool, uint8_t slotByte,
                                     QeRnSkeletonObject* skeleton)
    : QeIRnInterface(&typeInfo, sizeof(QeRnMeshGroupCreate))
{
    if (void* payload = getCreatePayload()) {
        QeRnMeshGroupCreate create = {};
        create.secondPool = secondPool ? 1 : 0;
        create.slotByte = slotByte;
        create.group = group;
        create.skeleton = skeleton;
        memcpy(payload, &create, sizeof(create));
    }
}

QeRenderModel::QeRenderModel(uint32_t levelCount, const QeRnModelLevelDesc* levels, bool detached, uint32_t poolCapacity)
    : QeIRnInterface(&typeInfo, sizeof(QeRnModelCreate))
{
    if (void* payload = getCreatePayload()) {
        // The values are matched to QeRnModelCreate by position. The last two fields have the same
        // type, so swapping them in the struct would still compile but exchange their meaning.
        const QeRnModelCreate create = {levelCount, levels, detached ? 1u : 0u, poolCapacity};
        memcpy(payload, &create, sizeof(create));
    }
}

} // namespace qevo
