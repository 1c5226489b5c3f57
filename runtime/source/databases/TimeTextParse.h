// Reading a race time written "minutes:seconds:milliseconds", as localised texts override the
// trophy times of tracks.
#pragma once
#include <cstdint>

namespace game {

// Sets all three to 0; false for null, or without a colon and a second colon after it. Otherwise
// each part is read as atoi reads it (leading blanks, a sign, digits up to the first other
// character; none gives 0) and true is returned.
bool qeParseTimeText(const char* text, uint32_t* minutes, uint32_t* seconds, uint32_t* milliseconds);

} // namespace game
