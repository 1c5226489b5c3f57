// The objects that describe a mover's path: MoverNodeComponent, a waypoint reached after its
// AnimationTime, and CollectionComponent, the ordered node names a mover follows. The mover
// manager pairs a mover's collection entries with active nodes by exact name. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeEventComponent;
}

namespace game {

class MoverManagerSystem;

// The easing shapes a node names; any other name is Linear.
enum class MoverEaseShape : uint32_t {
    Linear = 0,
    EaseIn = 1,
    EaseOut = 2,
    EaseInOut = 3,
    UserDefined = 4,
};

MoverEaseShape moverEaseShapeFromName(const char name[16]);

// The cubic Bezier curve from (0, 0) through P1 and P2 to (1, 1) at parameter t (x, y; z, w 0).
// Movers take y at t itself as the eased fraction: x never re-times the curve.
qevo::QeVector4 moverBezierPoint(const qevo::QeVector4& p1, const qevo::QeVector4& p2, float t);

class MoverNodeComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MoverNode", parent "GameComp"
    static constexpr uint32_t kNameBytes = 64;

    explicit MoverNodeComponent(MoverManagerSystem* manager = nullptr) : manager(manager) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The name is the object's instance name; 87 for a missing attribute (reading goes on,
    // except that a missing "Angle" ends it).
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override;   // joins the manager's node lists
    qevo::QEerrno onDeactivate() override; // leaves them
    qevo::QEerrno exposeToLiveEdit(qevo::QeLiveEditLink& link, qevo::QeLiveEditPath& path, uint32_t argument) override;

    // The control points of the node's shape (user defined: the two EaseInOutPoints).
    void getEaseControlPoints(qevo::QeVector4* p1, qevo::QeVector4* p2) const;
    qevo::QeVector4 ease(float t) const; // the curve's point at t
    float easedFraction(float t) const { return ease(t).y; }
    void setEaseShape(const char* text); // cut to 15 characters

    void setName(const char* text); // cut to 63 characters
    const char* getName() const { return name; }
    qevo::QeEventComponent* getEvents() const { return events; }
    void setEvents(qevo::QeEventComponent* eventComponent) { events = eventComponent; }
    void setManager(MoverManagerSystem* owner) { manager = owner; }

    qevo::QeVector4 easeInOutPoint1 = {}; // x, y used by "user defined"
    qevo::QeVector4 easeInOutPoint2 = {};
    char easeInOutShape[16] = "linear";
    float animationTime = 1.0f; // s from the previous node at speed 1
    float angle = 0.0f;         // degrees, for the spinner

private:
    MoverManagerSystem* manager;
    qevo::QeEventComponent* events = nullptr;
    char name[kNameBytes] = "";
};

class CollectionComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Collection", parent "GameComp"
    static constexpr uint32_t kMaxNames = 16;
    static constexpr uint32_t kNameBytes = 64;

    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // "node1" to "node16" in order; empty ones are skipped, "$" becomes "_".
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;

    // Appends a name as initialise does; 28 when all 16 are taken, nothing for an empty name.
    qevo::QEerrno addName(const char* text);
    uint32_t getCount() const { return count; }
    const char* getName(uint32_t index) const { return index < count ? names[index] : nullptr; }

private:
    uint32_t count = 0;
    char names[kMaxNames][kNameBytes] = {};
};

} // namespace game
