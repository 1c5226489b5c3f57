// The OpenGL 4.5 core backend of the graphics device. Without a window it runs headless: an
// EGL context on Mesa's surfaceless platform (llvmpipe when there is no GPU), rendering into
// offscreen textures that are read back. Direct3D conventions hold throughout: clip space
// z in [0, 1], memory row 0 at the top, clockwise front faces, BGRA data as BGRA.
// Created, used and destroyed on one thread (the render thread), where its context is current.
#pragma once
#include "base/core/QeErrno.h"

namespace qevo {

class QeGfxBackend;

// Creates the backend with its own context; 14 (and a trace line) when no OpenGL 4.5 core
// context can be made. The caller destroys it with qeGfxDestroyGLBackend.
QEerrno qeGfxCreateGLBackend(QeGfxBackend** out);
void qeGfxDestroyGLBackend(QeGfxBackend* backend); // null is ignored

} // namespace qevo
