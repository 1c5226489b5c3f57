#include "engine/systems/application/QeWindowPortChoice.h"

#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "platform/window/SdlWindowPort.h"
#include "renderer/device/window/QeWindow.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/gl/QeGfxGLBackend.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qevo {

namespace {

bool environmentHeadless()
{
    const char* value = getenv("QE_HEADLESS");
    return value != nullptr && value[0] != '\0' && strcmp(value, "0") != 0;
}

bool environmentSet(const char* name)
{
    const char* value = getenv(name);
    return value != nullptr && value[0] != '\0';
}

// SDL probes every video driver it has when none is named, and the Wayland client library prints
// an error of its own when it finds no runtime folder; with nothing to connect to, do not ask.
bool displayNamed()
{
    return environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY") || environmentSet("SDL_VIDEODRIVER");
}

QEerrno createBackend(void* user, w32::GlSurface* surface, QeGfxBackend** out)
{
    const QeConfig* config = static_cast<const QeConfig*>(user);
    return config != nullptr ? qeGfxCreateBackend(*config, surface, out) : qeGfxCreateGLBackend(nullptr, surface, out);
}

// The device of a run under QE_HEADLESS that names none: it draws nothing, but the renderer and
// the content it reads start as in a real run.
QEerrno createNullBackend(void*, w32::GlSurface*, QeGfxBackend** out)
{
    return qeGfxCreateNullBackend(out);
}

void destroyBackend(void*, QeGfxBackend* backend)
{
    qeGfxDestroyBackend(backend);
}

} // namespace

QeWindowPortChoice::~QeWindowPortChoice()
{
    stop();
}

w32::WindowPort* QeWindowPortChoice::start(const QeConfig* config)
{
    stop();
    bool headless = environmentHeadless();
    if (!headless && config != nullptr)
        config->getBool("Window.headless", &headless, false);
    if (headless)
        return nullptr;
    if (displayNamed()) {
        sdl = new (std::nothrow) w32::SdlWindowPort();
        if (sdl != nullptr && sdl->start())
            return sdl;
    }
    qeTrace("Window: no display reachable; running headless\n");
    delete sdl;
    sdl = nullptr;
    return nullptr;
}

void QeWindowPortChoice::stop()
{
    delete sdl;
    sdl = nullptr;
}

bool QeWindowPortChoice::backendFactory(const QeConfig* config, QeGfxBackendFactory* out)
{
    if (environmentHeadless() && (config == nullptr || !config->has("Renderer.Gfx.backend"))) {
        *out = QeGfxBackendFactory{&createNullBackend, &destroyBackend, nullptr};
        return true;
    }
    *out = QeGfxBackendFactory{&createBackend, &destroyBackend, const_cast<QeConfig*>(config)};
    return true;
}

} // namespace qevo
