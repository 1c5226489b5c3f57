// The model component ("Model") in its least form so far: the model's named parts with the
// material each draws with, and its named material parameters (up to four vectors each). The
// render side that draws them comes with the renderer's model components. Update thread only.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/QeGameComponent.h"

#include <cstdint>

namespace qevo {

// A material parameter found on the model (index per model so far; -1 when absent).
struct QeModelNodeRef {
    int32_t index = -1;
    bool isValid() const { return index >= 0; }
};
class QeModelSkeleton;
class QeIRnInterface;

class QeModelComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "Model", parent "GameComp"
    static constexpr uint32_t kMaxParts = 32;
    static constexpr uint32_t kMaxParameters = 16;
    static constexpr uint32_t kMaxParameterValues = 4;

    const QeObjectTypeInfo* getTypeInfo() const override;

    // A part or parameter by name (16 bytes compared); -1 when absent.
    int32_t findPart(const char* name) const;
    int32_t findParameter(const char* name) const;
    // Adds a named part or parameter; -1 when the table is full.
    int32_t addPart(const char* name);
    int32_t addParameter(const char* name);

    // The part draws with `material` (64-bit asset id); `flag` is kept with it. Nothing for an
    // index outside the parts.
    void setPartMaterial(int32_t part, uint64_t material, bool flag);
    // Copies min(count, 4) vectors into the parameter; nothing for an index outside.
    void setParameter(int32_t parameter, const QeVector4* values, uint32_t count);
    // Shows or hides one part (a mesh group); nothing for an index outside the parts.
    void setPartVisible(int32_t part, bool visible);
    bool isPartVisible(int32_t part) const; // false for an index outside the parts
    void setVisible(bool on) { visible = on ? 1 : 0; }
    // Sets the named material switch to `value` (both 16 bytes); 28 when every switch slot is
    // taken by another name.
    QEerrno setMaterialSwitch(const char* name, const char* value);
    // The switch's value, or null when the switch was never set.
    const QeValueName* getMaterialSwitch(const char* name) const;

    // A named material value of one part (mesh node): a vector, or a texture's 64-bit asset id.
    // Setting it again replaces it; 28 when every slot is taken, 22 for a part outside.
    struct NodeValue {
        QeValueName name;
        QeVector4 value;
        uint64_t texture;
        uint16_t part;
        uint8_t isTexture;
    };
    static constexpr uint32_t kMaxNodeValues = 32;
    QEerrno setNodeValue(int32_t part, const char* name, const QeVector4& value);
    QEerrno setNodeTexture(int32_t part, const char* name, uint64_t texture);
    const NodeValue* findNodeValue(int32_t part, const char* name) const; // null when never set

    // Fills the reference with the named material parameter (invalid when absent).
    void findNode(const char* name, QeModelNodeRef* ref) const { ref->index = findParameter(name); }
    // Writes min(count, 4) vectors into a found parameter; nothing for an invalid reference.
    void setNodeMatrices(const QeModelNodeRef& ref, const QeVector4* values, uint32_t count)
    {
        setParameter(ref.index, values, count);
    }

    struct Part {
        QeValueName name;
        uint64_t material;
        uint8_t flag;
        uint8_t hidden;
    };
    struct Parameter {
        QeValueName name;
        QeVector4 values[kMaxParameterValues];
        uint32_t count;
    };
    Part parts[kMaxParts] = {};
    Parameter parameters[kMaxParameters] = {};
    struct MaterialSwitch {
        QeValueName name;
        QeValueName value;
    };
    static constexpr uint32_t kMaxMaterialSwitches = 4;
    MaterialSwitch materialSwitches[kMaxMaterialSwitches] = {};
    uint32_t partCount = 0;
    uint32_t parameterCount = 0;
    uint32_t materialSwitchCount = 0;
    uint8_t visible = 1;
    QeModelSkeleton* skeleton = nullptr; // the model's; null while it shows none
    NodeValue nodeValues[kMaxNodeValues] = {};
    uint32_t nodeValueCount = 0;
    // The render model that draws the component; not owned, null until the renderer's model
    // components make one. Only game code above the renderer posts to it.
    QeIRnInterface* renderModel = nullptr;

private:
    NodeValue* nodeValueSlot(int32_t part, const char* name);
};

} // namespace qevo
