// The ribbon component: its effect's set-up, commands and end.
#include "kart/ribbons/RibbonComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "kart/ribbons/RibbonEffect.h"

#include <cstring>

namespace game {

using namespace qevo;

// Makes a ribbon follow a world object. initialise reads the template name and makes the effect;
// after that the nested listener forwards the object's matrices, and start and stop are forwarded
// in the same way. While there is no effect, all three do nothing.
const QeObjectTypeInfo RibbonComponent::typeInfo("RibbonComponent", "RibbonComponent", &QeGameComponent::typeInfo);

// Its pool also supplies the memory for the effects, as initialise shows.
QeComponentFactoryOf<RibbonComponent> g_ribbonComponentFactory("RibbonComponent");

RibbonComponent::~RibbonComponent()
{
    destroyEffect();
}

const QeObjectTypeInfo* RibbonComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* RibbonComponent::queryInterface(const QeObjectTypeInfo* type)
{
    // Returns the address of the listener member, not of the component, cast to the interface so
    // that the caller may turn the void pointer back into that type. Other types get null.
    return type == &QeITransformListener::typeInfo ? static_cast<QeITransformListener*>(&listener) : nullptr;
}

QEerrno RibbonComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // The name as a 16-byte text, as the object description gives it.
    char name[16] = {};
    const QeTypedValue* value = context.scopeChain.find("effectName");
    if (value != nullptr && value->type()->isText()) {
        const char* text = static_cast<const QeStringBase*>(value->data())->c_str();
        // At most 15 characters are copied, and the zeroed last byte ends the text: a 20-character
        // name keeps its first 15.
        strncpy(name, text != nullptr ? text : "", sizeof(name) - 1);
    } else if (value != nullptr && value->type() == qeValueTypeShortName()) {
        memcpy(name, value->data(), sizeof(name) - 1);
    }
    // A missing attribute, one of another type and an empty text all end up here.
    if (name[0] == 0) {
        qeSetErrno(kNoEffectName);
        return QE_OK;
    }
    // A repeated initialise replaces the effect. The old one goes back to the pool it came from,
    // so this must precede the new value of effectPool.
    destroyEffect();
    effectPool = g_ribbonComponentFactory.pool;
    effect = effectPool != nullptr ? qeNewFromPool<RibbonEffect>(effectPool, name) : nullptr;
    return QE_OK;
}

QEerrno RibbonComponent::release(QeComponentFactoryList& factories)
{
    destroyEffect();
    return QeGameComponent::release(factories);
}

// Runs from release and again from the destructor, so it relies on `effect` being null after the
// first call.
void RibbonComponent::destroyEffect()
{
    // The interface's destruction posts the destroy command.
    qeDeleteFromPoolAndNull(effectPool, effect);
}

void RibbonComponent::start()
{
    if (effect != nullptr)
        effect->start();
}

void RibbonComponent::stop()
{
    if (effect != nullptr)
        effect->stop();
}

void RibbonComponent::Listener::onTransformChanged(const float* worldMatrix)
{
    if (owner.effect == nullptr)
        return;
    QeMatrix4 world;
    // The caller's pointer must cover a whole QeMatrix4, since the copy takes its full size.
    memcpy(&world, worldMatrix, sizeof(world));
    owner.effect->postWorldMatrix(world);
}

RibbonComponent* ribbonComponentOf(QeWorldObjectRecord* object)
{
    QeGameComponent* root = object != nullptr ? object->root : nullptr;
    if (root == nullptr)
        return nullptr;
    // The root may be the ribbon component itself or a hierarchy holding it. The type infos are
    // compared by address, so a root of a derived type does not match here.
    if (root->getTypeInfo() == &RibbonComponent::typeInfo)
        return static_cast<RibbonComponent*>(root);
    auto* hierarchy = qeSafeCast<QeGameComponentHierarchy>(root);
    return hierarchy != nullptr ? static_cast<RibbonComponent*>(hierarchy->findComponent(&RibbonComponent::typeInfo))
                                : nullptr;
}

} // namespace game
