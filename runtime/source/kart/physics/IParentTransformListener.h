// Interface of components that follow a moving parent object (a platform or a carrier the object
// rides on): told the parent's old and new world matrices when the parent moves. Returned from
// queryInterface(&IParentTransformListener::typeInfo).
#pragma once

namespace qevo {
class QeObjectTypeInfo;
struct QeMatrix4;
} // namespace qevo

namespace game {

class IParentTransformListener {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // interface record "IParentTransLis"
    virtual ~IParentTransformListener();
    virtual void onParentTransformChanged(const qevo::QeMatrix4& previous, const qevo::QeMatrix4& current) = 0;
};

} // namespace game
