// Case-sensitive wildcard match of names: '*' any run, '?' zero or one character, '!' exactly
// one character, '\\' makes the next pattern character literal.
#pragma once

namespace qevo {

// True when text matches pattern. Null counts as "".
// Linear in the text for patterns of up to 256 tokens.
bool qeWildcardMatch(const char* pattern, const char* text);
// The recursive form of the same match (exponential on some patterns); for cross-checks.
bool qeWildcardMatchRecursive(const char* pattern, const char* text);

} // namespace qevo
