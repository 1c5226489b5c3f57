// DebugTTY state.
#include "engine/systems/debug/QeDebugTTY.h"

namespace qevo {

QeDebugTTY& QeDebugTTY::instance()
{
    static QeDebugTTY object;
    return object;
}

QeDebugTTY::QeDebugTTY() : pool(nullptr), toolLink(nullptr), updateCount(0), initialised(false)
{
}

QEerrno QeDebugTTY::initialise(QeIAllocPool* newPool, DnetCore* link, QeConfig*)
{
    pool = newPool;
    toolLink = link;
    updateCount = 0;
    initialised = true;
    return QE_OK;
}

void QeDebugTTY::update()
{
    ++updateCount;
}

QEerrno QeDebugTTY::shutdown()
{
    pool = nullptr;
    toolLink = nullptr;
    initialised = false;
    return QE_OK;
}

} // namespace qevo
