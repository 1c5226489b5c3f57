// The frame capture's file form: an 8-bit RGB PNG (no alpha, no interlace) written from 32-bit
// pixels stored blue, green, red, alpha in memory, as the device reads the back buffer. Rows are
// deflated one at a time; each filled 16 KiB of compressed bytes leaves as one IDAT chunk.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

// Takes `count` bytes; a non-zero result stops the writing and is returned.
typedef QEerrno (*QePngSink)(void* user, const uint8_t* bytes, uint32_t count);

// Signature, IHDR, IDAT chunks and IEND; `pixels` holds height rows of `rowPitch` bytes, top row
// first. 22 for a zero or larger than 16384 size or a pitch shorter than the row; 12 when zlib
// cannot start; else 0 or the sink's first error.
QEerrno qePngWrite(const uint8_t* pixels, uint32_t rowPitch, uint32_t width, uint32_t height, QePngSink sink, void* user);

} // namespace qevo
