// The kart module's game-value reaction.
#include "kart/KartModule.h"

#include "kart/KartTuningValues.h"

namespace game {

void KartModule::onGameValuesChanged()
{
    KartTuningValues& values = kartTuningValues();
    values.refreshRacingLine();
    values.refreshTrackProgress();
    values.refreshFuel();
    values.refreshPickups();
    values.refreshPowerupWarning();
    valuesLoaded = true;
}

} // namespace game
