// Instance records.
#include "engine/systems/world/builder/QeGameObjectInstance.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"

#include <cstring>

namespace qevo {

// Keeps an instance's id pointer and texts consistent through construction, copying and
// assignment. Both constructors and the assignment end by aiming objectId at the record's own
// uniqueId bytes, since a pointer into the source would dangle once that record moved or went
// away. Name storage belongs to each record.
const QeObjectTypeInfo QeGameObjectInstance::typeInfo("GameObjInstance", "QeGameObjectInstance",
                                                      &QeObjectTypeInfo::nullClass);

QeGameObjectInstance::QeGameObjectInstance(QeIAllocPool& pool_) : name(pool_), templateName{}, uniqueId{}, pool(&pool_)
{
    objectId = uniqueId;
}

QeGameObjectInstance::QeGameObjectInstance(const QeGameObjectInstance& other)
    : QeGameObjectBuildContext(other), name(other.name), pool(other.pool)
{
    memcpy(templateName, other.templateName, sizeof(templateName));
    memcpy(uniqueId, other.uniqueId, sizeof(uniqueId));
    objectId = uniqueId;
}

QeGameObjectInstance& QeGameObjectInstance::operator=(const QeGameObjectInstance& other)
{
    if (&other == this)
        return *this;
    QeGameObjectBuildContext::operator=(other);
    name = other.name;
    memcpy(templateName, other.templateName, sizeof(templateName));
    memcpy(uniqueId, other.uniqueId, sizeof(uniqueId));
    pool = other.pool;
    objectId = uniqueId;
    return *this;
}

// Frees no overrides: the list's clear and the asset's dropLast do that, so a temporary copy can
// go without taking them along.
QeGameObjectInstance::~QeGameObjectInstance() {}

const char* QeGameObjectInstance::getInstanceName() const
{
    return name.c_str() != nullptr ? name.c_str() : "";
}

void QeGameObjectInstance::setTemplateName(const char* text)
{
    // Zeroing the whole array first leaves no bytes of a longer earlier name behind the
    // terminator.
    memset(templateName, 0, sizeof(templateName));
    qeStringCopy(templateName, text != nullptr ? text : "", sizeof(templateName));
}

} // namespace qevo
