// Checks for text a tool writes into generated C++ source.
#include "QeToolCppText.h"

namespace qetool {

bool isCppIdentifier(const std::string& text)
{
    if (text.empty() || text.size() > 200)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        // A digit passes only after the first character: "a1" is accepted, "1a" refused.
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

std::string cppCommentText(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        // Bytes from 0x80 up are negative where char is signed and above 126 where it is not, so
        // both cases are caught.
        if (c < 32 || c > 126)
            c = '?';
    }
    return out;
}

} // namespace qetool
