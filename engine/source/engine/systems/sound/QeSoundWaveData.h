// Where a sample asset's playable bytes are: a RIFF "WAVE" file plays its "data" chunk, anything
// else (an Ogg stream, raw encoded data) plays whole. Every chunk header and size is checked
// against the asset's bytes before it is followed.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

// 0 with *data and *dataBytes set; 86 for a RIFF file that is cut short, whose chunk runs past
// its end, or that has no "data" chunk (nothing is set then).
QEerrno qeSoundFindPlayableBytes(const void* bytes, uint32_t size, const void** data, uint32_t* dataBytes);

} // namespace qevo
