// Checks for text a tool writes into generated C++ source: a symbol must be one identifier and a
// comment must stay one line, so no outside text becomes code.
#pragma once
#include <string>

namespace qetool {
// A C++ identifier: a letter or '_' first, then letters, digits and '_'; at most 200 characters.
bool isCppIdentifier(const std::string& text);
// `text` for a "//" comment: every control character (a line break would end the comment) and
// every byte above 126 becomes '?'.
std::string cppCommentText(const std::string& text);
} // namespace qetool
