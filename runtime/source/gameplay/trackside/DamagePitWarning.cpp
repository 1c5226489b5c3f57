// Type records, factories and hooks of the pit-warning components.
#include "gameplay/trackside/DamagePitWarning.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/event_system/QeTriggerComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"

#include <cstring>

namespace game {

using namespace qevo;

// Lets pit-warning points and triggers take part in the damage system while they are active, and
// finds which karts stand in a trigger's volume. Initialising reads the warning id, and a trigger
// also needs a sibling trigger component or it fails. Activation and deactivation then add the
// component to the system's list and take it out again; without a system both do nothing and
// succeed. The factories at the end create the two components for the system they are registered
// with.
const QeObjectTypeInfo DamagePitWarningPoint::typeInfo("DmgPitWarnPnt", "DamagePitWarningPoint", &QeGameComponent::typeInfo);
const QeObjectTypeInfo DamagePitWarningTrigger::typeInfo("DmgPitWarnTrig", "DamagePitWarningTrigger", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* DamagePitWarningPoint::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno DamagePitWarningPoint::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    readComponentInt(context.scopeChain, "warningId", &warningId);
    return QE_OK;
}

QEerrno DamagePitWarningPoint::onActivate()
{
    return system != nullptr ? system->getPoints().add(this) : QE_OK;
}

QEerrno DamagePitWarningPoint::onDeactivate()
{
    if (system != nullptr)
        system->getPoints().remove(this);
    return QE_OK;
}

const QeObjectTypeInfo* DamagePitWarningTrigger::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno DamagePitWarningTrigger::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    readComponentInt(context.scopeChain, "warningId", &warningId);
    QeGameComponent* found = parent != nullptr ? parent->findComponent(&QeTriggerComponent::typeInfo) : nullptr;
    if (found == nullptr) {
        qeTrace("DamagePitWarningTrigger: no trigger component\n");
        return QE_EDOOFUS;
    }
    // The cast relies on findComponent having searched by this type's own record.
    trigger = static_cast<QeTriggerComponent*>(found);
    return QE_OK;
}

uint32_t DamagePitWarningTrigger::collectKartsInside(const KartModule& karts, Kart** out, uint32_t max) const
{
    return collectKartsInTrigger(trigger, karts, out, max);
}

uint32_t collectKartsInTrigger(const QeTriggerComponent* trigger, const KartModule& karts, Kart** out, uint32_t max)
{
    uint32_t found = 0;
    // The loop condition also covers a null trigger, which gives 0, and stops as soon as out holds
    // max karts, so out needs room for no more than that.
    for (uint32_t i = 0; trigger != nullptr && i < trigger->occupantCount() && found < max; ++i) {
        const QeTriggerObjectId* id = trigger->getOccupant(i);
        for (uint32_t k = 0; id != nullptr && k < KartModule::kMaxKarts; ++k) {
            Kart* kart = karts.getKart(k);
            // Occupants are known by object id alone, so each is compared byte for byte with the
            // karts' instance ids. Occupants that are not karts match nothing and are left out.
            if (kart != nullptr && memcmp(kart->instanceId, id->bytes, sizeof(id->bytes)) == 0) {
                out[found++] = kart;
                break;
            }
        }
    }
    return found;
}

QEerrno DamagePitWarningTrigger::onActivate()
{
    return system != nullptr ? system->getTriggers().add(this) : QE_OK;
}

QEerrno DamagePitWarningTrigger::onDeactivate()
{
    if (system != nullptr)
        system->getTriggers().remove(this);
    return QE_OK;
}

const float kNoPositionMarker[16] = {1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f,
                                     1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f, 1.0e38f};

bool isNoPositionMarker(const float matrix[16])
{
    // Exact comparison works because the marker is a fixed constant that is copied, not computed.
    // One differing element is enough to make the matrix a real position.
    for (int i = 0; i < 16; ++i)
        if (matrix[i] != kNoPositionMarker[i])
            return false;
    return true;
}

// Static storage keeps the factories alive after the registering call returns, as the list links
// to them.
static RaceComponentFactory<DamagePitWarningPoint, RaceSystemDamage> s_pointFactory("DmgPitWarnPnt");
static RaceComponentFactory<DamagePitWarningTrigger, RaceSystemDamage> s_triggerFactory("DmgPitWarnTrig");

QEerrno registerDamagePitWarningFactories(QeComponentFactoryList& list, QeIAllocPool& pool, RaceSystemDamage* system)
{
    QEerrno err = registerRaceComponent(list, pool, s_triggerFactory, system);
    // The point factory is added only if the trigger factory went in, so after an error the list
    // may hold the first without the second.
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_pointFactory, system);
    return err;
}

} // namespace game
