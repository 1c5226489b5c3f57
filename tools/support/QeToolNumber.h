// Whole numbers from a tool's command line: the whole text is the number, so "0x100000010" or
// "abc" is refused rather than cut or read as 0.
#pragma once
#include <cstdint>

namespace qetool {
// Decimal, or hexadecimal after "0x"; no sign or spaces. False unless low <= value <= high.
bool parseWholeNumber(const char* text, uint64_t low, uint64_t high, uint64_t* out);
} // namespace qetool
