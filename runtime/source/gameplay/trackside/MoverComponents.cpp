// A mover's settings and transform output, and the lily pad's rider table.
#include "gameplay/trackside/MoverComponents.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/debug/QeLiveEditLink.h"
#include "engine/systems/physics/components/QeStaticBodyComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo MoverBaseComponent::typeInfo("MoverBase", "MoverBaseComponent", &QeGameComponent::typeInfo);

namespace {

constexpr const char* kLiveEditGroup = "update-thread";

struct LoopName {
    const char* name;
    MoverLoopBehaviour behaviour;
};
constexpr LoopName kLoopNames[] = {
    {"reset", MoverLoopBehaviour::Reset},
    {"stop", MoverLoopBehaviour::Stop},
    {"loop", MoverLoopBehaviour::Loop},
    {"ping pong", MoverLoopBehaviour::PingPong},
};

// A property's value as one byte (bools) or four (floats); 87 when no scope has it.
QEerrno readBool(const QeGameObjectScopeChain& scopes, const char* property, bool* out)
{
    const QeTypedValue* value = scopes.find(property);
    if (value == nullptr)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, property, "bool");
    if (value->type()->size() >= 1 && !value->type()->isText())
        *out = *static_cast<const uint8_t*>(value->data()) != 0;
    return QE_OK;
}

QEerrno readFloat(const QeGameObjectScopeChain& scopes, const char* property, float* out)
{
    if (scopes.find(property) == nullptr)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, property, "float");
    scopes.getFloat(property, out);
    return QE_OK;
}

QEerrno readShortName(const QeGameObjectScopeChain& scopes, const char* property, char out[16])
{
    const QeTypedValue* value = scopes.find(property);
    if (value == nullptr)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, property, "name");
    char bytes[16] = {};
    if (value->type()->isText()) {
        const char* text = static_cast<const QeStringBase*>(value->data())->c_str();
        if (text != nullptr)
            std::strncpy(bytes, text, 15);
    } else if (value->type()->size() >= 16) {
        std::memcpy(bytes, value->data(), 16);
        bytes[15] = '\0';
    }
    std::memcpy(out, bytes, 16);
    return QE_OK;
}

void keepFirst(QEerrno* result, QEerrno err)
{
    if (*result == QE_OK && err != QE_OK)
        *result = err;
}

} // namespace

MoverLoopBehaviour moverLoopBehaviourFromName(const char name[16])
{
    for (const LoopName& entry : kLoopNames) {
        char padded[16] = {};
        std::strncpy(padded, entry.name, 15);
        if (std::memcmp(padded, name, 16) == 0)
            return entry.behaviour;
    }
    return MoverLoopBehaviour::Reset;
}

MoverBaseComponent::MoverBaseComponent()
{
    qeMatrixIdentity(&startMatrix);
}

const QeObjectTypeInfo* MoverBaseComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* MoverBaseComponent::queryInterface(const QeObjectTypeInfo* type)
{
    if (type == &QeITransformListener::typeInfo)
        return static_cast<QeITransformListener*>(this);
    return type == &MoverTransformBroadcaster::typeInfo ? &broadcaster : nullptr;
}

void MoverBaseComponent::setName(const char* text)
{
    std::memset(name, 0, sizeof(name));
    if (text != nullptr)
        std::strncpy(name, text, sizeof(name) - 1);
    nameHash = qeHashDjb2(name, std::strlen(name));
}

void MoverBaseComponent::setLoopBehaviour(const char* text)
{
    std::memset(loopBehaviour, 0, sizeof(loopBehaviour));
    if (text != nullptr)
        std::strncpy(loopBehaviour, text, sizeof(loopBehaviour) - 1);
}

QEerrno MoverBaseComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    // Copied: the build context's text lives only while the object is built.
    setName(context.getInstanceName());
    const QeGameObjectScopeChain& scopes = context.scopeChain;
    keepFirst(&result, readBool(scopes, "AnimTrigger", &animTrigger));
    running = animTrigger;
    keepFirst(&result, readShortName(scopes, "LoopBehaviour", loopBehaviour));
    keepFirst(&result, readBool(scopes, "DestroyOnCollision", &destroyOnCollision));
    keepFirst(&result, readBool(scopes, "GhostOnCollision", &ghostOnCollision));
    keepFirst(&result, readBool(scopes, "SlowOnCollision", &slowOnCollision));
    keepFirst(&result, readFloat(scopes, "PushBackStrength", &pushBackStrength));
    keepFirst(&result, readFloat(scopes, "StartSpeed", &speed));
    keepFirst(&result, readBool(scopes, "StartDisabled", &startDisabled));
    const QEerrno hostControlled = readBool(scopes, "NetworkHostControlled", &networkHostControlled);
    return hostControlled != QE_OK ? hostControlled : result;
}

QEerrno MoverBaseComponent::onActivate()
{
    QeWorldObjectComponent* object = WorldObject::ownerOf(*this);
    if (object != nullptr) {
        std::memcpy(&startMatrix, object->worldMatrix, sizeof(startMatrix));
        broadcaster.store(startMatrix);
    }
    // Contacts with the body are traced back to the mover through its geometries' user data.
    QeStaticBodyComponent* body =
        parent != nullptr ? static_cast<QeStaticBodyComponent*>(parent->findComponent(&QeStaticBodyComponent::typeInfo))
                          : nullptr;
    if (body != nullptr && body->getFixedObject() != nullptr && object != nullptr)
        for (QePhysicsGeom* g = body->getFixedObject()->firstGeometry(); g != nullptr; g = g->nextGeometry())
            g->userData = object;
    return QE_OK;
}

QEerrno MoverBaseComponent::onDeactivate()
{
    running = false;
    return QE_OK;
}

QEerrno MoverBaseComponent::exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t)
{
    const QEerrno results[] = {
        link.registerProperty(path, "AnimTrigger", &running, 1, kLiveEditGroup),
        link.registerProperty(path, "LoopBehaviour", loopBehaviour, sizeof(loopBehaviour), kLiveEditGroup),
        link.registerProperty(path, "DestroyOnCollision", &destroyOnCollision, 1, kLiveEditGroup),
        link.registerProperty(path, "GhostOnCollision", &ghostOnCollision, 1, kLiveEditGroup),
        link.registerProperty(path, "SlowOnCollision", &slowOnCollision, 1, kLiveEditGroup),
        link.registerProperty(path, "PushBackStrength", &pushBackStrength, 4, kLiveEditGroup),
    };
    for (uint32_t i = sizeof(results) / sizeof(results[0]); i-- > 0;)
        if (results[i] != QE_OK)
            return results[i];
    return QE_OK;
}

void MoverBaseComponent::onTransformChanged(const float* worldMatrix)
{
    QeMatrix4 m;
    std::memcpy(&m, worldMatrix, sizeof(m));
    broadcaster.notify(m);
}

const QeObjectTypeInfo LillypadComponent::typeInfo("LillypadCompone", "LillypadComponent", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* LillypadComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* LillypadComponent::queryInterface(const QeObjectTypeInfo* type)
{
    return type == &MoverTransformBroadcaster::typeInfo ? &broadcaster : nullptr;
}

} // namespace game
