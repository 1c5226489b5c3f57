/*
 * Defines the empty virtual destructors of both windowing interfaces out of line.
 */
#include "platform/window/WindowPort.h"

namespace w32 {

GlSurface::~GlSurface() {}
WindowPort::~WindowPort() {}

} // namespace w32
