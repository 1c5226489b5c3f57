// The rows a screen shows of a longer list: `slots` rows from the first shown, which moves only
// when the selection leaves them, each row's texts published as "<column>_<slot>" blocks.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace ui {

// ~0u as `first` is none shown yet (the list starts at its top).
inline uint32_t firstShownRow(uint32_t first, uint32_t selected, uint32_t slots)
{
    const uint32_t top = first == ~0u ? 0 : first;
    if (selected < top)
        return selected;
    return selected >= top + slots ? selected - (slots - 1) : top;
}

// Publishes "<columns[c]>_<slot>" pointing at shown[slot * columnCount + c] for each slot and
// column; the first refusal's code, the blocks before it left published.
qevo::QEerrno publishShownRows(const char* const* columns, uint32_t columnCount, uint32_t slots, const char** shown);
// Withdraws those blocks; absent ones are passed over.
void withdrawShownRows(const char* const* columns, uint32_t columnCount, uint32_t slots);

} // namespace ui
