// Type records, pools and flags of the least forms.
#include "kart/KartSystems.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

// Declares two subsystems built alike: a type record under GameSubsystem, a fixed list of pool
// names, and an initialise that passes the list and the taken array to takePools. The result of
// takePools is returned unchanged, so the caller sees its error.
const qevo::QeObjectTypeInfo KickUpSubSystem::typeInfo("KickUpSubSystem", "KickUpSubSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_kickUpSubSystemPools[] = {{"UPDATE", "KICKUP"}};
const GameSubsystemPools KickUpSubSystem::pools = {s_kickUpSubSystemPools, 1};

const qevo::QeObjectTypeInfo* KickUpSubSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno KickUpSubSystem::initialise()
{
    return takePools(pools, taken);
}

const qevo::QeObjectTypeInfo KartSkidMarksSubSystem::typeInfo("KartSkidMarksSubSystem", "KartSkidMarksSubSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_kartSkidMarksSubSystemPools[] = {{"RENDER", "ROR_ERIRERAR"}};
// The count has to agree with the list and with the one-element taken array.
const GameSubsystemPools KartSkidMarksSubSystem::pools = {s_kartSkidMarksSubSystemPools, 1};

const qevo::QeObjectTypeInfo* KartSkidMarksSubSystem::getType() const
{
    return &typeInfo;
}

qevo::QEerrno KartSkidMarksSubSystem::initialise()
{
    return takePools(pools, taken);
}

} // namespace game
