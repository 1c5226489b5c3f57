// The screenshot's file form: a 24-bit bottom-up BMP (54-byte header, rows padded with zeroes to
// a multiple of 4 bytes), written field by field little-endian from 32-bit pixels whose first
// three bytes in memory become the file's pixel. Bytes leave through a 1000-byte buffer.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

constexpr uint32_t QE_BMP_HEADER_BYTES = 54;
constexpr uint32_t QE_BMP_BUFFER_BYTES = 1000;

// Takes `count` bytes; a non-zero result stops the writing and is returned.
typedef QEerrno (*QeBmpSink)(void* user, const uint8_t* bytes, uint32_t count);

// 3 x width rounded up to a multiple of 4.
uint32_t qeBmpRowBytes(uint32_t width);
// 54 + height x row bytes (kept to 32 bits, as the header stores it).
uint32_t qeBmpFileBytes(uint32_t width, uint32_t height);
void qeBmpWriteHeader(uint32_t width, uint32_t height, uint8_t out[QE_BMP_HEADER_BYTES]);
// Header then rows, the last image row first; `pixels` holds height rows of `rowPitch` bytes of
// 4-byte pixels. 0, or the sink's first error.
QEerrno qeBmpWrite(const uint8_t* pixels, uint32_t rowPitch, uint32_t width, uint32_t height, QeBmpSink sink,
                   void* user);

} // namespace qevo
