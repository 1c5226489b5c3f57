// The rows a screen shows of a longer list: `slots` rows from the first shown, which moves only
// when the selection leaves them. ~0u as `first` is none shown yet (the list starts at its top).
#pragma once
#include <cstdint>

namespace ui {

inline uint32_t firstShownRow(uint32_t first, uint32_t selected, uint32_t slots)
{
    const uint32_t top = first == ~0u ? 0 : first;
    if (selected < top)
        return selected;
    return selected >= top + slots ? selected - (slots - 1) : top;
}

} // namespace ui
