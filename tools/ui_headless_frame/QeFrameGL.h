// The published UI frame drawn by OpenGL (EGL headless, llvmpipe without a GPU) the way the
// renderer draws it: the UI sort jobs for one view of the UI passes, their records turned into
// renderer commands in a scene's draw-call buffer and visible list, the list sorted and run
// through the command interpreter on the device, the target read back as a PNG.
#pragma once
#include <cstdint>
#include <string>

namespace qevo {
class QeUICamera;
class QeUISystem;
} // namespace qevo

// Gives every element geometry of the last walk the element material and a rectangle of its box,
// and, unless `fontDir` is empty, every font of the walk's text a render font whose glyphs are
// quads of their font page with the distance-field glyph material; walks once more, draws the
// walk's items and glyphs and writes `pngPath`. Every picture of `pictureDir` (a data folder
// holding "ui/pictures"; none when empty) is made too, for the overrides that name it. False,
// with a message on stderr, when there is no OpenGL device, the shaders under `shaderDir` do not
// load or the file cannot be written.
bool qeDrawFrameGL(qevo::QeUISystem& system, const qevo::QeUICamera& camera, uint32_t width, uint32_t height,
                   const std::string& shaderDir, const std::string& fontDir, const char* pngPath,
                   const std::string& pictureDir = std::string());
