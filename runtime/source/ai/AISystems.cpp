// Type records, pools and flags of the least forms.
#include "ai/AISystems.h"

#include "base/core/QeObjectTypeInfo.h"
#include "ai/LineDriver.h"
#include "kart/KartInput.h"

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
