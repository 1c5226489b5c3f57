// Mix-group records and their manager.
#include "architecture/high_level/sound/config/QeSoundMixGroups.h"

#include "architecture/high_level/sound/config/QeSoundReserve.h"
#include "architecture/high_level/sound/documents/QeSoundDebugText.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"

namespace qevo {

const QeObjectTypeInfo QeSoundObjectCommonProperties::typeInfo("SndCommonProps", "QeSoundObjectCommonProperties",
                                                               &QeObjectTypeInfo::nullClass);
const QeObjectTypeInfo QeSoundMixGroup::typeInfo("QeSoundMixGroup", "QeSoundMixGroup",
                                                 &QeSoundObjectCommonProperties::typeInfo);

const QeObjectTypeInfo* QeSoundObjectCommonProperties::getTypeInfo() const
{
    return &typeInfo;
}

const QeObjectTypeInfo* QeSoundMixGroup::getTypeInfo() const
{
    return &typeInfo;
}

QeSoundMixGroup::QeSoundMixGroup(QeIAllocPool& pool, uint32_t groupId, QeSoundMixGroup* parentGroup)
    : allocator(&pool), id(groupId), parent(parentGroup), values{}, hasMappings(false)
{
}

QeSoundMixGroup::~QeSoundMixGroup()
{
    for (QeSoundMappingTable& table : mappings)
        qeSoundFreeMappingTable(*allocator, table);
}

const char* QeSoundMixGroup::debugName() const
{
    return qeSoundIdText("MixGroup", id);
}

void QeSoundMixGroup::updateHasMappings()
{
    hasMappings = false;
    for (const QeSoundMappingTable& table : mappings)
        hasMappings = hasMappings || table.count > 0;
}

QeSoundMixGroupManagerLocal::QeSoundMixGroupManagerLocal(QeIAllocPool& allocator) : pool(&allocator), groups(allocator) {}

QeSoundMixGroupManagerLocal::~QeSoundMixGroupManagerLocal()
{
    for (QeSoundMixGroup* group : groups)
        qeDeleteFromPool(pool, group);
}

QEerrno QeSoundMixGroupManagerLocal::reserve(uint32_t countTotal)
{
    return qeSoundReserve(groups, countTotal);
}

QEerrno QeSoundMixGroupManagerLocal::add(uint32_t id, QeSoundMixGroup* parent, QeSoundMixGroup** out)
{
    QeSoundMixGroup* group = qeNewFromPool<QeSoundMixGroup>(pool, *pool, id, parent);
    const QEerrno err = qeSoundKeep(pool, groups, group);
    if (err == QE_OK)
        *out = group;
    return err;
}

QEerrno QeSoundMixGroupManagerLocal::find(uint32_t id, QeSoundMixGroup** out)
{
    for (QeSoundMixGroup* group : groups) {
        if (group->id == id) {
            *out = group;
            return QE_OK;
        }
    }
    return qeSetErrno(QE_ENOENT);
}

QeSoundManager* qeSoundMakeMixGroupManager(const QeSoundManagerMakeArgs& args)
{
    return qeNewFromPool<QeSoundMixGroupManagerLocal>(args.general, *args.descriptions);
}

} // namespace qevo
