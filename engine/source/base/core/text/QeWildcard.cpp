// Wildcard matcher. The recursive definition (matchFrom) can take exponential time on
// patterns with many stars, so patterns of up to kMaxTokens tokens run as a set of pattern
// positions advanced one text character at a time (same language, linear in the text).
#include "base/core/text/QeWildcard.h"

#include <cstdint>

namespace qevo {

static const uint32_t kMaxTokens = 256;

static bool matchFrom(const char* p, const char* t)
{
    while (*t != '\0') {
        switch (*p) {
        case '!':
            ++p;
            ++t;
            break;
        case '?':
            if (matchFrom(p + 1, t)) // zero characters
                return true;
            ++p;
            ++t;
            break;
        case '*': {
            while (p[1] == '*') // a run of stars matches what one star matches
                ++p;
            for (const char* s = t; *s != '\0'; ++s) {
                if (matchFrom(p + 1, s))
                    return true;
            }
            ++p;
            while (*t != '\0')
                ++t;
            break;
        }
        case '\\':
            ++p;
            if (*p != *t)
                return false;
            ++p;
            ++t;
            break;
        default:
            if (*p != *t)
                return false;
            ++p;
            ++t;
            break;
        }
    }
    while (*p == '*' || *p == '?')
        ++p;
    return *p == '\0';
}

// A pattern token: kind ('c' literal, '!', '?', '*') and the literal character.
struct Token {
    char kind;
    char literal;
};

// Adds the positions reachable without consuming text: past '*' and '?'.
static void closure(bool* active, const Token* tokens, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (active[i] && (tokens[i].kind == '*' || tokens[i].kind == '?'))
            active[i + 1] = true;
    }
}

static bool matchPositions(const Token* tokens, uint32_t count, const char* text)
{
    bool current[kMaxTokens + 1] = {};
    bool next[kMaxTokens + 1];
    current[0] = true;
    closure(current, tokens, count);
    for (; *text != '\0'; ++text) {
        bool any = false;
        for (uint32_t i = 0; i <= count; ++i)
            next[i] = false;
        for (uint32_t i = 0; i < count; ++i) {
            if (!current[i])
                continue;
            const Token& t = tokens[i];
            if (t.kind == '*')
                next[i] = true;
            else if (t.kind != 'c' || t.literal == *text)
                next[i + 1] = true;
        }
        closure(next, tokens, count);
        for (uint32_t i = 0; i <= count; ++i) {
            current[i] = next[i];
            any = any || next[i];
        }
        if (!any)
            return false;
    }
    return current[count];
}

bool qeWildcardMatch(const char* pattern, const char* text)
{
    pattern = pattern ? pattern : "";
    text = text ? text : "";
    Token tokens[kMaxTokens];
    uint32_t count = 0;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (count == kMaxTokens)
            return matchFrom(pattern, text);
        Token& t = tokens[count++];
        if (*p == '*' || *p == '?' || *p == '!') {
            t.kind = *p;
            t.literal = 0;
        } else {
            if (*p == '\\')
                ++p; // a trailing backslash becomes a literal terminator, which never matches
            t.kind = 'c';
            t.literal = *p;
            if (*p == '\0')
                break;
        }
    }
    return matchPositions(tokens, count, text);
}

bool qeWildcardMatchRecursive(const char* pattern, const char* text)
{
    return matchFrom(pattern ? pattern : "", text ? text : "");
}

} // namespace qevo
