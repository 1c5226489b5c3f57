// The racing-line boost trigger: its properties and the karts it hands boosts to.
#include "gameplay/cameras/BoostTrigger.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/debug/QeLiveEditLink.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "gameplay/cameras/CameraTriggerSupport.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"

#include <cstring>

namespace game {

using qevo::QEerrno;

// Finds the karts inside a physics volume on each update and passes them the trigger's boost
// settings. initialise takes the volume from the parent object and reads the settings from the
// build scopes; activation then enters the trigger in its system's list and deactivation takes it
// out. The trigger keeps no record of the karts it has met, so a kart that stays inside is
// reported again on every update.
const qevo::QeObjectTypeInfo BoostTrigger::typeInfo("BoostTrigger", "BoostTrigger", &qevo::QeGameComponent::typeInfo);

namespace {

constexpr const char* kLiveEditThread = "update-thread";

// The first byte of the property's value, when present.
void readFirstByte(const qevo::QeGameObjectScopeChain& scopes, const char* property, uint8_t* out)
{
    // Text and zero-sized values are skipped, and then, as when the property is absent, the
    // caller's default stays in out.
    const qevo::QeTypedValue* value = scopes.find(property);
    if (value != nullptr && value->type()->size() >= 1 && !value->type()->isText())
        std::memcpy(out, value->data(), 1);
}

void readFloat(const qevo::QeGameObjectScopeChain& scopes, const char* property, float* out)
{
    // The lookup first leaves the field's default, such as -1, in place when the property is
    // absent.
    if (scopes.find(property) != nullptr)
        scopes.getFloat(property, out);
}

} // namespace

const qevo::QeObjectTypeInfo* BoostTrigger::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno BoostTrigger::initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != qevo::QE_OK)
        return err;
    // The search is by type, which is what makes the static_cast below valid; a null result stays
    // null through the cast.
    qevo::QeGameComponent* found = parent != nullptr ? parent->findComponent(&qevo::QeStaticPhysicsComponent::typeInfo) : nullptr;
    volume = static_cast<qevo::QeStaticPhysicsComponent*>(found);
    const qevo::QeGameObjectScopeChain& scopes = context.scopeChain;
    readFirstByte(scopes, "150ccBoost", &boost150cc);
    readFloat(scopes, "Level1BoostOverride", &level1Override);
    readFloat(scopes, "Level2BoostOverride", &level2Override);
    readFloat(scopes, "Level3BoostOverride", &level3Override);
    return volume != nullptr ? qevo::QE_OK : qevo::qeSetErrno(qevo::QE_EDOOFUS);
}

QEerrno BoostTrigger::onActivate()
{
    if (system != nullptr)
        system->addBoostTrigger(this);
    return qevo::QE_OK;
}

QEerrno BoostTrigger::onDeactivate()
{
    if (system != nullptr)
        system->removeBoostTrigger(this);
    return qevo::QE_OK;
}

QEerrno BoostTrigger::exposeToLiveEdit(qevo::QeLiveEditLink& link, qevo::QeLiveEditPath& path, uint32_t)
{
    // All four are registered before a result is looked at, so one failure does not keep the
    // others from being exposed. The sizes 1 and 4 match the uint8_t and float fields.
    const QEerrno boost = link.registerProperty(path, "150ccBoost", &boost150cc, 1, kLiveEditThread);
    const QEerrno level1 = link.registerProperty(path, "Level1BoostOverride", &level1Override, 4, kLiveEditThread);
    const QEerrno level2 = link.registerProperty(path, "Level2BoostOverride", &level2Override, 4, kLiveEditThread);
    const QEerrno level3 = link.registerProperty(path, "Level3BoostOverride", &level3Override, 4, kLiveEditThread);
    // With level1 and level3 both failing, level3's error is the one returned, because the list is
    // searched from its front.
    for (QEerrno err : {level3, level2, level1, boost})
        if (err != qevo::QE_OK)
            return err;
    return qevo::QE_OK;
}

QEerrno BoostTrigger::update(float)
{
    if (volume == nullptr)
        return qevo::QE_OK;
    // The list of objects takes its memory from this stack buffer, so it must not outlive the
    // call. Declaring bytes, scratch and inside in this order destroys the array before the
    // allocator it uses.
    alignas(16) uint8_t bytes[kTriggerScratchBytes];
    qevo::QeMemoryAllocOnly scratch(bytes, sizeof(bytes), qevo::QeAllocDesc("unknown"));
    qevo::QeArray<qevo::QeGameComponent*> inside(scratch);
    // A failed query skips the karts for this update and is not reported to the caller.
    if (volume->collectInside(inside, kTriggerQueryFlags) != qevo::QE_OK)
        return qevo::QE_OK;
    for (qevo::QeGameComponent* object : inside) {
        // The volume can hold objects that are not karts; these give null and are passed over.
        Kart* kart = kartOfObject(object);
        if (kart != nullptr)
            kart->racingLineBattery.onTrigger(this, level1Override, level2Override, level3Override, boost150cc != 0);
    }
    return qevo::QE_OK;
}

} // namespace game
