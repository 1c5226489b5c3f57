// The model component's part and parameter tables.
#include "engine/systems/world/QeModelComponent.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

const QeObjectTypeInfo QeModelComponent::typeInfo("Model", "QeModelComponent", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* QeModelComponent::getTypeInfo() const
{
    return &typeInfo;
}

template <class Entry>
static int32_t findNamed(const Entry* entries, uint32_t count, const char* name)
{
    QeValueName key;
    key.set(name);
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].name == key)
            return int32_t(i);
    }
    return -1;
}

int32_t QeModelComponent::findPart(const char* name) const
{
    return findNamed(parts, partCount, name);
}

int32_t QeModelComponent::findParameter(const char* name) const
{
    return findNamed(parameters, parameterCount, name);
}

int32_t QeModelComponent::addPart(const char* name)
{
    if (partCount == kMaxParts)
        return -1;
    parts[partCount] = Part{};
    parts[partCount].name.set(name);
    return int32_t(partCount++);
}

int32_t QeModelComponent::addParameter(const char* name)
{
    if (parameterCount == kMaxParameters)
        return -1;
    parameters[parameterCount] = Parameter{};
    parameters[parameterCount].name.set(name);
    return int32_t(parameterCount++);
}

void QeModelComponent::setPartMaterial(int32_t part, uint64_t material, bool flag)
{
    if (part < 0 || uint32_t(part) >= partCount)
        return;
    parts[part].material = material;
    parts[part].flag = flag ? 1 : 0;
}

void QeModelComponent::setParameter(int32_t parameter, const QeVector4* values, uint32_t count)
{
    if (parameter < 0 || uint32_t(parameter) >= parameterCount)
        return;
    Parameter& target = parameters[parameter];
    target.count = count < kMaxParameterValues ? count : kMaxParameterValues;
    for (uint32_t i = 0; i < target.count; ++i)
        target.values[i] = values[i];
}

void QeModelComponent::setMeshVisible(int32_t mesh, bool visible)
{
    if (mesh < 0 || uint32_t(mesh) >= partCount)
        return;
    if (visible)
        hiddenMeshes &= ~(1u << mesh);
    else
        hiddenMeshes |= 1u << mesh;
}

bool QeModelComponent::isMeshVisible(int32_t mesh) const
{
    return mesh >= 0 && uint32_t(mesh) < partCount && (hiddenMeshes & (1u << mesh)) == 0;
}

} // namespace qevo
