// What a bone attachment point reads: the bone names and current bone transforms of an animated
// object. The component that owns the object's skeleton pose answers this interface through
// queryInterface(&QeIAttachmentBoneSource::typeInfo). Update thread.
#pragma once
#include <cstdint>

namespace qevo {

class QeObjectTypeInfo;
struct QeMatrix4;

class QeIAttachmentBoneSource {
public:
    static const QeObjectTypeInfo typeInfo; // interface record "IAttachBones", no parent
    virtual ~QeIAttachmentBoneSource();
    // Index of the bone of that name, letter case ignored; -1 when absent or without a pose.
    virtual int32_t findBone(const char* name) const = 0;
    // The bone's current transform as a matrix; false (out untouched) without a pose or that bone.
    virtual bool getBoneMatrix(int32_t bone, QeMatrix4* out) const = 0;
};

} // namespace qevo
