// Type records, pools and flags of the least forms.
#include "ui/UIManager.h"

#include "base/core/QeObjectTypeInfo.h"

namespace ui {

using game::GameSubsystemPool;

const qevo::QeObjectTypeInfo Manager::typeInfo("Manager", "ui::Manager", &game::GameSubsystem::typeInfo);
const GameSubsystemPools Manager::pools = {nullptr, 0};

Manager::Manager()
{
    runWhilePaused = 1;
}

const qevo::QeObjectTypeInfo* Manager::getType() const
{
    return &typeInfo;
}

} // namespace ui
