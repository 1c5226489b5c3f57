// The kart module's game-value reaction.
#include "kart/KartModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "kart/KartTuningValues.h"

namespace game {

// Describes the kart module to the subsystem framework, takes its two pools on initialise and
// reloads the kart's tuning groups when the game values change.
const qevo::QeObjectTypeInfo KartModule::typeInfo("KartModule", "KartModule", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_kartModulePools[] = {{"UPDATE", "KARTS"}, {"UPDATE", "SYSTEM_MODULES"}};
// The count must match both the list above and the size of the taken array.
const GameSubsystemPools KartModule::pools = {s_kartModulePools, 2};

const qevo::QeObjectTypeInfo* KartModule::getType() const
{
    return &typeInfo;
}

qevo::QEerrno KartModule::initialise()
{
    return takePools(pools, taken);
}

void KartModule::onGameValuesChanged()
{
    KartTuningValues& values = kartTuningValues();
    values.refreshRacingLine();
    values.refreshTrackProgress();
    values.refreshFuel();
    values.refreshPickups();
    values.refreshPowerupWarning();
    // Set last and not cleared here, so it stays true during later reloads.
    valuesLoaded = true;
}

} // namespace game
