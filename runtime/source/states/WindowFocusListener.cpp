// The game window's focus flag, fed by the application module's events.
#include "states/WindowFocusListener.h"

#include "base/core/QeTrace.h"
#include "tasks/modules/QeApplicationServices.h"

using namespace qevo;

namespace game {

WindowFocusListener& WindowFocusListener::get()
{
    // Built on the first call; C++ guarantees a single construction even when two threads arrive
    // together.
    static WindowFocusListener listener;
    return listener;
}

void WindowFocusListener::onApplicationEvent(uint32_t kind)
{
    // Other kinds leave the flag as it was. Relaxed ordering is enough, since the flag publishes
    // no other data.
    if (kind == QE_APP_EVENT_FOCUS_GAINED)
        focus.store(true, std::memory_order_relaxed);
    else if (kind == QE_APP_EVENT_FOCUS_LOST)
        focus.store(false, std::memory_order_relaxed);
}

void WindowFocusListener::registerWith(QeModuleSystem* modules)
{
    QeApplicationServices* application = qeFindApplicationServices(modules);
    // Looking for an earlier entry keeps a repeated call from listing the listener twice.
    if (application == nullptr || application->hasEventListener(&get()))
        return;
    if (application->addEventListener(&get()) != QE_OK)
        qeTraceChannel("GAME", "Flow: the window focus listener could not join the application\n");
}

} // namespace game
