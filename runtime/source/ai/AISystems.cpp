// Type records, pools and flags of the least forms.
#include "ai/AISystems.h"

#include "base/core/QeObjectTypeInfo.h"
#include "ai/LineDriver.h"
#include "base/core/QeConfig.h"
#include "base/core/text/QeString.h"
#include "engine/systems/modules/QeApplicationServices.h"
#include "gameplay/GameModule.h"
#include "kart/KartInput.h"
#include "main/RaceSwitches.h"

#include <cstring>

namespace game {

const qevo::QeObjectTypeInfo AIManagerSystem::typeInfo("AIManagerSystem", "AIManagerSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_aIManagerSystemPools[] = {{"UPDATE", "AI_SYSTEM"}};
const GameSubsystemPools AIManagerSystem::pools = {s_aIManagerSystemPools, 1};

const qevo::QeObjectTypeInfo* AIManagerSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno AIManagerSystem::initialise()
{
    // A command-line race says who follows the line: "line" every kart, "script" the computer
    // drivers while slot 0 plays its script.
    const qevo::QeConfig* config = owner != nullptr && owner->getApplication() != nullptr ? owner->getApplication()->getConfig() : nullptr;
    if (isCommandLineRace(config)) {
        qevo::QeFixedString<16> drivers;
        config->getText("Race.drivers", drivers, "line");
        lineDriving = std::strcmp(drivers.c_str(), "line") == 0 || std::strcmp(drivers.c_str(), "script") == 0;
        lineDrivesPlayers = std::strcmp(drivers.c_str(), "line") == 0;
    }
    return takePools(pools, taken);
}

void AIManagerSystem::getKartControls(const Kart& kart, KartControls* out) const
{
    if (lineDriving)
        lineDriverControls(kart, LineDriverTuning(), out);
    else
        *out = KartControls();
}

const qevo::QeObjectTypeInfo AIWorldSystem::typeInfo("AIWorldSystem", "AIWorldSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_aIWorldSystemPools[] = {{"UPDATE", "AI_SYSTEM"}};
const GameSubsystemPools AIWorldSystem::pools = {s_aIWorldSystemPools, 1};

const qevo::QeObjectTypeInfo* AIWorldSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno AIWorldSystem::initialise()
{
    return takePools(pools, taken);
}

} // namespace game
