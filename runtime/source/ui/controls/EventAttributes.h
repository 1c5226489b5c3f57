// The attributes a front-end signal carries ("data", "quadrant", "dataIndex", "playerId",
// "duration"), read from and written into an event's attribute block by the djb2 id of the name.
// The block is checked against the bytes the caller holds before it is walked: its own size word
// never leads a read past them.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace ui {

// The 32-bit integer of attribute `id` (declared as an integer); 22 when the block is null,
// does not fit `available` bytes, or does not declare it so.
qevo::QEerrno readEventInt(const uint8_t* block, uint32_t available, uint32_t id, int32_t* out);
// The twin for attributes declared as flags: 1 or 0.
qevo::QEerrno readEventFlag(const uint8_t* block, uint32_t available, uint32_t id, int32_t* out);
// The twin for attributes declared as 32-bit floats.
qevo::QEerrno readEventFloat(const uint8_t* block, uint32_t available, uint32_t id, float* out);
// Writes the integer when the block declares `id` as one; 22 otherwise.
qevo::QEerrno writeEventInt(uint8_t* block, uint32_t available, uint32_t id, int32_t value);

} // namespace ui
