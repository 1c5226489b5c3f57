// The race systems' type record.
#include "gameplay/race/RaceGameSubsystem.h"

#include "base/core/QeObjectTypeInfo.h"

namespace game {

const qevo::QeObjectTypeInfo RaceGameSubsystem::typeInfo("RaceGameSubsyst", "RaceGameSubsystem", &GameSubsystem::typeInfo);

const qevo::QeObjectTypeInfo* RaceGameSubsystem::getType() const
{
    return &typeInfo;
}

} // namespace game
