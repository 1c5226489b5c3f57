// Whether the game window has the input focus, as the race states read it for the forced pause.
// One listener for the process; the application module calls it on the main thread, the race
// states read it on the update thread, hence the atomic flag.
#pragma once
#include "tasks/modules/QeApplicationEventListener.h"

#include <atomic>

namespace qevo {
class QeModuleSystem;
}

namespace game {

class WindowFocusListener final : public qevo::QeApplicationEventListener {
public:
    static WindowFocusListener& get();

    // Kind 7 sets the flag, kind 8 clears it.
    void onApplicationEvent(uint32_t kind) override;
    bool hasFocus() const { return focus.load(std::memory_order_relaxed); }
    // Joins the "Application" module of `modules` unless it is listed there already; nothing
    // without that module.
    static void registerWith(qevo::QeModuleSystem* modules);

private:
    WindowFocusListener() = default;
    std::atomic<bool> focus{true};
};

} // namespace game
