// Where the engine window lives and what draws into it: SDL's window on a desktop, or headless
// when the environment names QE_HEADLESS (test programs), the setting "Window.headless" is true or
// SDL's video does not start (no display). The device's backend is the one
// "Renderer.Gfx.backend" names ("gl" by default), on the window's context or headless through
// EGL; a QE_HEADLESS run makes no device unless its settings name a backend. Main thread.
#pragma once
#include "base/core/QeErrno.h"

namespace w32 {
class SdlWindowPort;
class WindowPort;
} // namespace w32

namespace qevo {

class QeConfig;
struct QeGfxBackendFactory;

class QeWindowPortChoice {
public:
    QeWindowPortChoice() = default;
    ~QeWindowPortChoice(); // stop
    QeWindowPortChoice(const QeWindowPortChoice&) = delete;
    QeWindowPortChoice& operator=(const QeWindowPortChoice&) = delete;

    // The port the window is to be created on; null: headless. Owned here until stop.
    w32::WindowPort* start(const QeConfig* config);
    void stop(); // after the window is gone
    // The factory the window makes its device with; false: no device. `config` (may be null)
    // must outlive the window.
    static bool backendFactory(const QeConfig* config, QeGfxBackendFactory* out);

private:
    w32::SdlWindowPort* sdl = nullptr; // owned
};

} // namespace qevo
