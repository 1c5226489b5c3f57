// Writes handling tables in the CTF form from key=value text: one item per line by its key
// ("mass = 1200"), "#" starts a comment. "format" and "version" set the header (100 and 18 when
// absent); items the text does not name get their defaults. Texts take the rest of the line,
// tables a header value and then their entries ("power_curve = 500 0 40 80 ...").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ctf {

// false with a message naming the line for an unknown key or a malformed value.
bool writeFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error);

} // namespace ctf
