// Whole numbers from a tool's command line.
#include "QeToolNumber.h"

#include <cerrno>
#include <cstdlib>

namespace qetool {

bool parseWholeNumber(const char* text, uint64_t low, uint64_t high, uint64_t* out)
{
    // strtoull itself would skip spaces and take a sign, hence the digit test first.
    if (text == nullptr || !(text[0] >= '0' && text[0] <= '9'))
        return false;
    char* end = nullptr;
    // On overflow strtoull returns the largest value and sets errno, which it never clears.
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    *out = value;
    return true;
}

} // namespace qetool
