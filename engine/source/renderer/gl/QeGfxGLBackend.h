// The OpenGL 4.5 core backend of the graphics device. Without a window it runs headless: an
// EGL context on Mesa's surfaceless platform (llvmpipe when there is no GPU), rendering into
// offscreen textures that are read back. Direct3D conventions hold throughout: clip space
// z in [0, 1], memory row 0 at the top, clockwise front faces, BGRA data as BGRA.
// Created, used and destroyed on one thread (the render thread), where its context is current.
#pragma once
#include "base/core/QeErrno.h"

namespace w32 {
class GlSurface;
}

namespace qevo {

class QeConfig;
class QeGfxBackend;

// Creates the backend with its own context; 14 (and a trace line) when no OpenGL 4.5 core
// context can be made. Headless, the display modes come from "Renderer.Gfx.headlessModes"
// ("1280x720 1920x1080" by default; config may be null). Destroy with qeGfxDestroyBackend.
QEerrno qeGfxCreateGLBackend(const QeConfig* config, QeGfxBackend** out);
// On a window's context instead (not owned; it must outlive the backend): the window's display
// modes, and present copies the back buffer to the window and swaps.
QEerrno qeGfxCreateGLBackend(const QeConfig* config, w32::GlSurface* surface, QeGfxBackend** out);
// The backend "Renderer.Gfx.backend" names: "gl" (the default) or "null" (no pixels); 22 for
// any other name.
QEerrno qeGfxCreateBackend(const QeConfig& config, QeGfxBackend** out);
QEerrno qeGfxCreateBackend(const QeConfig& config, w32::GlSurface* surface, QeGfxBackend** out); // null: headless
void qeGfxDestroyBackend(QeGfxBackend* backend); // null is ignored

} // namespace qevo
