// Type records, pools and flags of the front end's manager.
#include "ui/UIManager.h"

#include "base/core/QeObjectTypeInfo.h"

#include <cstring>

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

void Manager::setNewsTicker(const char* text)
{
    if (text == nullptr)
        text = "";
    const size_t n = strnlen(text, kNewsTickerBytes - 1);
    memcpy(newsTicker, text, n);
    newsTicker[n] = '\0';
}

} // namespace ui
