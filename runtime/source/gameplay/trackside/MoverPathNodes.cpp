// Path nodes and node collections.
#include "gameplay/trackside/MoverPathNodes.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/debug/QeLiveEditLink.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "gameplay/trackside/MoverAttributes.h"
#include "gameplay/trackside/TracksideSystems.h"

#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;
using namespace attributes;

// Holds the data of a mover's path and computes the easing between its nodes. Both components fill
// themselves from the build context's scope chain in initialise; a node then joins the manager on
// activation and leaves it on deactivation. For easing, the node's shape name is looked up in a
// table of control points, or its own two points are taken, and the resulting Bezier curve is
// evaluated at t.
const QeObjectTypeInfo MoverNodeComponent::typeInfo("MoverNode", "MoverNodeComponent", &QeGameComponent::typeInfo);
const QeObjectTypeInfo CollectionComponent::typeInfo("Collection", "CollectionComponent", &QeGameComponent::typeInfo);

namespace {

constexpr const char* kLiveEditGroup = "update-thread";

struct EaseShapeName {
    const char* name;
    MoverEaseShape shape;
    QeVector4 p1;
    QeVector4 p2;
};
// Linear has to stay first, since ease() takes entry 0 as its starting value. The "user defined"
// points are left empty because getEaseControlPoints returns the node's own points before it
// searches the table.
constexpr EaseShapeName kEaseShapes[] = {
    {"linear", MoverEaseShape::Linear, {0.33f, 0.33f, 0.0f, 0.0f}, {0.67f, 0.67f, 0.0f, 0.0f}},
    {"ease in", MoverEaseShape::EaseIn, {0.45f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}},
    {"ease out", MoverEaseShape::EaseOut, {0.0f, 0.0f, 0.0f, 0.0f}, {0.55f, 1.0f, 0.0f, 0.0f}},
    {"ease in out", MoverEaseShape::EaseInOut, {0.45f, 0.0f, 0.0f, 0.0f}, {0.55f, 1.0f, 0.0f, 0.0f}},
    {"user defined", MoverEaseShape::UserDefined, {}, {}},
};

} // namespace

MoverEaseShape moverEaseShapeFromName(const char name[16])
{
    // The match is exact and case-sensitive, so "Ease In" falls through to Linear. The limit of 16
    // keeps the comparison inside the name array.
    for (const EaseShapeName& entry : kEaseShapes)
        if (std::strncmp(entry.name, name, 16) == 0)
            return entry.shape;
    return MoverEaseShape::Linear;
}

QeVector4 moverBezierPoint(const QeVector4& p1, const QeVector4& p2, float t)
{
    // The start point (0, 0) adds nothing, so its term is left out, and the end point (1, 1) adds
    // just c. At t = 0.5 the weights are a = 0.375, b = 0.375 and c = 0.125; with the linear
    // points y is 0.12375 + 0.25125 + 0.125 = 0.5.
    const float u = 1.0f - t;
    const float a = 3.0f * t * u * u;
    const float b = 3.0f * t * t * u;
    const float c = t * t * t;
    return QeVector4{a * p1.x + b * p2.x + c, a * p1.y + b * p2.y + c, 0.0f, 0.0f};
}

const QeObjectTypeInfo* MoverNodeComponent::getTypeInfo() const
{
    return &typeInfo;
}

void MoverNodeComponent::setName(const char* text)
{
    // Clearing the whole array and copying at most 63 characters keeps the last byte zero, so the
    // name is terminated even when cut. Null gives an empty name.
    std::memset(name, 0, sizeof(name));
    if (text != nullptr)
        std::strncpy(name, text, sizeof(name) - 1);
}

QEerrno MoverNodeComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    setName(context.getInstanceName());
    if (parent != nullptr)
        events = static_cast<QeEventComponent*>(parent->findComponent(&QeEventComponent::typeInfo));
    const QeGameObjectScopeChain& scopes = context.scopeChain;
    keepFirst(&result, readFloat(scopes, "AnimationTime", &animationTime));
    keepFirst(&result, readShortName(scopes, "EaseInOutShape", easeInOutShape));
    keepFirst(&result, readVector(scopes, "EaseInOutPoint1", &easeInOutPoint1));
    keepFirst(&result, readVector(scopes, "EaseInOutPoint2", &easeInOutPoint2));
    // Angle's error is held apart from the others because it takes precedence: it is returned even
    // when an earlier attribute has already failed.
    const QEerrno angleRead = readFloat(scopes, "Angle", &angle);
    return angleRead != QE_OK ? angleRead : result;
}

void MoverNodeComponent::setEaseShape(const char* text)
{
    std::memset(easeInOutShape, 0, sizeof(easeInOutShape));
    if (text != nullptr)
        std::strncpy(easeInOutShape, text, sizeof(easeInOutShape) - 1);
}

void MoverNodeComponent::getEaseControlPoints(QeVector4* p1, QeVector4* p2) const
{
    const MoverEaseShape shape = moverEaseShapeFromName(easeInOutShape);
    if (shape == MoverEaseShape::UserDefined) {
        *p1 = QeVector4{easeInOutPoint1.x, easeInOutPoint1.y, 0.0f, 0.0f};
        *p2 = QeVector4{easeInOutPoint2.x, easeInOutPoint2.y, 0.0f, 0.0f};
        return;
    }
    for (const EaseShapeName& entry : kEaseShapes)
        if (entry.shape == shape) {
            *p1 = entry.p1;
            *p2 = entry.p2;
            return;
        }
}

QeVector4 MoverNodeComponent::ease(float t) const
{
    // Preset to linear because getEaseControlPoints writes nothing when no table entry has the
    // shape, as would happen with a new enum value that is not in the table.
    QeVector4 p1 = kEaseShapes[0].p1;
    QeVector4 p2 = kEaseShapes[0].p2;
    getEaseControlPoints(&p1, &p2);
    return moverBezierPoint(p1, p2, t);
}

QEerrno MoverNodeComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t)
{
    // All five registrations run before any result is looked at, so one failure doesn't keep the
    // later properties from being registered. They hand over the addresses of this node's own
    // fields.
    const QEerrno results[] = {
        link.registerProperty(path, "AnimationTime", &animationTime, 4, kLiveEditGroup),
        link.registerProperty(path, "EaseInOutShape", easeInOutShape, sizeof(easeInOutShape), kLiveEditGroup),
        link.registerProperty(path, "EaseInOutPoint1", &easeInOutPoint1, 16, kLiveEditGroup),
        link.registerProperty(path, "EaseInOutPoint2", &easeInOutPoint2, 16, kLiveEditGroup),
        link.registerProperty(path, "Angle", &angle, 4, kLiveEditGroup),
    };
    // Searched from the end, so the last failure is the one returned: if the first and fourth
    // fail, the caller gets the fourth's error. Testing i before the decrement lets the unsigned
    // counter stop after index 0.
    for (uint32_t i = sizeof(results) / sizeof(results[0]); i-- > 0;)
        if (results[i] != QE_OK)
            return results[i];
    return QE_OK;
}

QEerrno MoverNodeComponent::onActivate()
{
    // A node without a manager activates successfully but joins no list. setManager only stores
    // the pointer, so it has to be called before activation, and a change while active would send
    // removeNode to the new manager.
    return manager != nullptr ? manager->addNode(this) : QE_OK;
}

QEerrno MoverNodeComponent::onDeactivate()
{
    if (manager != nullptr)
        manager->removeNode(this);
    return QE_OK;
}

const QeObjectTypeInfo* CollectionComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno CollectionComponent::addName(const char* text)
{
    // An empty name succeeds without using a slot, which keeps the indexes dense: with "node1" and
    // "node3" set and "node2" empty, they are names 0 and 1.
    if (text == nullptr || text[0] == '\0')
        return QE_OK;
    if (count == kMaxNames)
        return QE_ENOSPC;
    char* out = names[count++];
    // No terminator is written here; the copy stops at 63 characters and relies on the slot's last
    // byte being zero already.
    std::strncpy(out, text, kNameBytes - 1);
    // Instance names use "_" where the designers' names have "$".
    for (char* c = out; *c != '\0'; ++c)
        if (*c == '$')
            *c = '_';
    return QE_OK;
}

QEerrno CollectionComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    // Starting from zero makes a repeated initialise replace the list instead of adding to it, and
    // the cleared bytes are the terminators addName counts on.
    count = 0;
    std::memset(names, 0, sizeof(names));
    for (uint32_t k = 1; k <= kMaxNames; ++k) {
        char property[16];
        std::snprintf(property, sizeof(property), "node%u", k);
        // Absent properties and values that aren't text are passed over without an error.
        // addName's result can be ignored because 16 properties at most can't overflow 16 slots.
        const QeTypedValue* value = context.scopeChain.find(property);
        if (value != nullptr && value->type()->isText())
            addName(static_cast<const QeStringBase*>(value->data())->c_str());
    }
    return QE_OK;
}

} // namespace game
