// The particle effect component: settings, events and the effect's commands.
#include "engine/systems/renderer/modules/QeParticleEffectComponent.h"

#include "engine/systems/event_system/QeEventComponent.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"

#include <cstring>

namespace qevo {

// Builds one render-side particle effect from the object's build attributes and drives it from
// events, activation and transform changes. initialise turns the attributes into a descriptor,
// finds the event component and makes the effect from the factory's pool. Control then arrives by
// three routes: onActivate and the registered event handler lead to start and stop, while the
// inner listener passes on the world matrix. These routes share the effect pointer, and a null one
// turns each of them into a no-op.
const QeObjectTypeInfo QeParticleEffectComponent::typeInfo("ParticleEffect", "QeParticleEffectComponent",
                                                           &QeGameComponent::typeInfo);

QeComponentFactoryOf<QeParticleEffectComponent> g_particleEffectComponentFactory("ParticleEffect");

namespace {
const uint32_t kStartEvent = QeNameHash("start").value;
const uint32_t kStopEvent = QeNameHash("stop").value;
} // namespace

// Uses the pool noted when the effect was made, so memory goes back where it came from even if the
// factory's pool has changed since.
QeParticleEffectComponent::~QeParticleEffectComponent() { qeDeleteFromPoolAndNull(effectPool, effect); }

const QeObjectTypeInfo* QeParticleEffectComponent::getTypeInfo() const { return &typeInfo; }

// The component is not itself a transform listener; its listener member is. The cast fixes the
// interface pointer before it becomes void*, so a caller must cast the result back to exactly
// QeITransformListener.
void* QeParticleEffectComponent::queryInterface(const QeObjectTypeInfo* type)
{
    return type == &QeITransformListener::typeInfo ? static_cast<QeITransformListener*>(&listener) : nullptr;
}

QEerrno QeParticleEffectComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    const QeGameObjectScopeChain& chain = context.scopeChain;
    QeRnParticleEffectDesc desc = {};
    // A missing id is reported but does not end the function yet, so a missing effect name is
    // reported in the same run. The check of recorded after the name block then stops the build.
    QEerrno recorded = chain.getSized("particlePackGuid", &desc.packId, 8);
    if (recorded == QE_ENOATTR)
        QeGameObjectBuildContext::reportMissing(recorded, "particlePackGuid", "assetguid");

    const QeTypedValue* name = chain.find("effectName");
    if (name == nullptr) {
        recorded = QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "effectName", "dstring");
    } else if (name->type()->isText()) {
        const char* text = static_cast<const QeStringBase*>(name->data())->c_str();
        // Copies at most one byte less than the field; desc was zeroed, so the last byte stays 0
        // and a longer name is cut short. Null text becomes an empty name.
        strncpy(desc.effectName, text != nullptr ? text : "", sizeof(desc.effectName) - 1);
    } else if (name->type() == qeValueTypeShortName()) {
        memcpy(desc.effectName, name->data(), 16);
    } else {
        qeTrace("QeParticleEffectComponent: effectName is %s, not text\n", name->type()->getName());
        return qeSetErrno(QE_EIO);
    }
    if (recorded != QE_OK)
        return recorded;

    uint8_t autoStart = 0;
    // The result is not checked, as the attribute is optional. The flag starts set in the header,
    // so a value of 0 must clear it: 0x1 & ~0x1 gives 0, and kAlternativeMatrix keeps its state.
    chain.getSized("autoStart", &autoStart, 1);
    flags = autoStart != 0 ? (flags | kAutoStart) : (flags & ~kAutoStart);

    QeGameComponentHierarchy* owner = parent;
    // Climbs to the topmost hierarchy, whose event component is the one used. With parents A, B, C
    // the loop ends at C; without a parent owner stays null and no handlers are added later.
    while (owner != nullptr && owner->parent != nullptr)
        owner = owner->parent;
    events = owner != nullptr ? static_cast<QeEventComponent*>(owner->findComponent(&QeEventComponent::typeInfo))
                              : nullptr;

    effectPool = g_particleEffectComponentFactory.pool;
    effect = effectPool != nullptr ? qeNewFromPool<QeRenderParticleEffect>(effectPool, desc) : nullptr;
    // A missing pool and a failed creation both end here, as each leaves effect null.
    return effect != nullptr ? QE_OK : qeSetErrno(QE_EIO);
}

QEerrno QeParticleEffectComponent::release(QeComponentFactoryList& factories)
{
    // Clears effect as well, so a start, stop or transform change that comes later does nothing.
    qeDeleteFromPoolAndNull(effectPool, effect);
    return QeGameComponent::release(factories);
}

void QeParticleEffectComponent::onEvent(void* self, uint32_t eventId, QeWorldObjectNode&)
{
    // self is the this pointer that onActivate registered with the handler. Ids other than the two
    // hashes are ignored.
    QeParticleEffectComponent& c = *static_cast<QeParticleEffectComponent*>(self);
    if (eventId == kStartEvent)
        c.start();
    else if (eventId == kStopEvent)
        c.stop();
}

QEerrno QeParticleEffectComponent::onActivate()
{
    if (events != nullptr) {
        events->addEventHandler(kStartEvent, QeObjectEventHandler{&onEvent, this});
        events->addEventHandler(kStopEvent, QeObjectEventHandler{&onEvent, this});
    }
    if ((flags & kAutoStart) != 0)
        start();
    return QE_OK;
}

QEerrno QeParticleEffectComponent::onDeactivate()
{
    stop();
    return QE_OK;
}

void QeParticleEffectComponent::start()
{
    if (effect == nullptr)
        return;
    // The set-up still pending: have the render side build the effect before it starts.
    if (effect->isDirty())
        effect->postClear3();
    effect->show();
}

void QeParticleEffectComponent::stop()
{
    if (effect != nullptr)
        effect->hide();
}

void QeParticleEffectComponent::reset()
{
    if (effect != nullptr)
        effect->postReset();
}

void QeParticleEffectComponent::setAlternativeMatrix(bool on)
{
    flags = on ? (flags | kAlternativeMatrix) : (flags & ~kAlternativeMatrix);
}

void QeParticleEffectComponent::Listener::onTransformChanged(const float* worldMatrix)
{
    if (owner.effect == nullptr)
        return;
    QeMatrix4 world;
    // Reads a whole QeMatrix4 from the pointer, so the caller must supply that many bytes.
    memcpy(&world, worldMatrix, sizeof(world));
    if ((owner.flags & kAlternativeMatrix) != 0)
        owner.effect->postMatrix11(world);
    else
        owner.effect->setTransform(world);
}

} // namespace qevo
