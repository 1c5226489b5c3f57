// The model component's part and parameter tables.
#include "engine/systems/world/QeModelComponent.h"

#include "base/core/QeObjectTypeInfo.h"

namespace qevo {

// Holds a model's state in fixed tables inside the component: parts, material parameters, material
// switches and per-part node values. Each table fills from the front up to its counter, and
// entries are not removed, so an index handed out stays valid. Callers add or find an entry by
// name, then use its index with the setters, which check it against the counter. Nothing here
// allocates, so a full table is reported to the caller.
const QeObjectTypeInfo QeModelComponent::typeInfo("Model", "QeModelComponent", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* QeModelComponent::getTypeInfo() const
{
    return &typeInfo;
}

// Linear search shared by the tables with a name member. The text goes through QeValueName first,
// so it is compared in the same form as the stored names.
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

// Does not look for an existing part of that name. findPart returns the lowest match, so a second
// part with the same name is reached only through the index returned here.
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
    // The stored count is capped: 6 vectors are cut to 4. A later call with 2 sets the count to 2
    // and leaves the older vectors behind it in the array, so readers must respect the count.
    target.count = count < kMaxParameterValues ? count : kMaxParameterValues;
    for (uint32_t i = 0; i < target.count; ++i)
        target.values[i] = values[i];
}

void QeModelComponent::setPartVisible(int32_t part, bool on)
{
    // Stored inverted, so that a zero-initialised part starts out visible.
    if (part >= 0 && uint32_t(part) < partCount)
        parts[part].hidden = on ? 0 : 1;
}

bool QeModelComponent::isPartVisible(int32_t part) const
{
    return part >= 0 && uint32_t(part) < partCount && parts[part].hidden == 0;
}

QEerrno QeModelComponent::setMaterialSwitch(const char* name, const char* value)
{
    int32_t slot = findNamed(materialSwitches, materialSwitchCount, name);
    if (slot < 0) {
        // Checked only for a new name, so a switch that already exists can still be changed when
        // the table is full.
        if (materialSwitchCount == kMaxMaterialSwitches)
            return QE_ENOSPC;
        slot = int32_t(materialSwitchCount++);
        materialSwitches[slot].name.set(name);
    }
    materialSwitches[slot].value.set(value);
    return QE_OK;
}

const QeValueName* QeModelComponent::getMaterialSwitch(const char* name) const
{
    const int32_t slot = findNamed(materialSwitches, materialSwitchCount, name);
    return slot >= 0 ? &materialSwitches[slot].value : nullptr;
}

const QeModelComponent::NodeValue* QeModelComponent::findNodeValue(int32_t part, const char* name) const
{
    QeValueName key;
    key.set(name);
    for (uint32_t i = 0; i < nodeValueCount; ++i) {
        // The part is compared as well as the name, so two parts can hold different values under
        // one name.
        if (nodeValues[i].part == part && nodeValues[i].name == key)
            return &nodeValues[i];
    }
    return nullptr;
}

QeModelComponent::NodeValue* QeModelComponent::nodeValueSlot(int32_t part, const char* name)
{
    // The const_cast lets this method reuse the const search; the entry belongs to this non-const
    // object.
    if (NodeValue* found = const_cast<NodeValue*>(findNodeValue(part, name)))
        return found;
    if (nodeValueCount == kMaxNodeValues)
        return nullptr;
    NodeValue& slot = nodeValues[nodeValueCount++];
    slot = NodeValue{};
    slot.name.set(name);
    // Fits in 16 bits because both callers have checked the part against partCount, which stays
    // within kMaxParts (32).
    slot.part = uint16_t(part);
    return &slot;
}

QEerrno QeModelComponent::setNodeValue(int32_t part, const char* name, const QeVector4& value)
{
    if (part < 0 || uint32_t(part) >= partCount)
        return QE_EINVAL;
    NodeValue* slot = nodeValueSlot(part, name);
    if (slot == nullptr)
        return QE_ENOSPC;
    slot->value = value;
    // Vector and texture share one entry per part and name, and this flag tells which was set
    // last. The other member keeps its old content, so check the flag before reading either.
    slot->isTexture = 0;
    return QE_OK;
}

QEerrno QeModelComponent::setNodeTexture(int32_t part, const char* name, uint64_t texture)
{
    if (part < 0 || uint32_t(part) >= partCount)
        return QE_EINVAL;
    NodeValue* slot = nodeValueSlot(part, name);
    if (slot == nullptr)
        return QE_ENOSPC;
    slot->texture = texture;
    slot->isTexture = 1;
    return QE_OK;
}

} // namespace qevo
