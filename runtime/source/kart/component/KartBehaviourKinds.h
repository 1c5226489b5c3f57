// The behaviour kinds that live beside the holder, the tank and the battery: the tutorial hints
// and the incoming power-up warning, the two aids of a local human driver.
#pragma once
#include "kart/component/KartBehaviour.h"
#include "kart/component/KartFuelTank.h"
#include "kart/component/KartPowerupHolder.h"
#include "kart/component/KartPowerupWarning.h"
#include "kart/component/KartRacingLineBattery.h"
#include "kart/component/KartTutorialHints.h"
