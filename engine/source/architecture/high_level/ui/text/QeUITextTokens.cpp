// A word never spans a blank, a line break or a tag; ideographs are words of at most five units
// so that lines can break between them.
#include "QeUITextTokens.h"

#include <cstddef>

namespace qevo {
namespace {

constexpr char16_t IDEOGRAPHIC_LIMIT = 0x3000;
constexpr char16_t IDEOGRAPHIC_COMMA = 0x3001, IDEOGRAPHIC_FULL_STOP = 0x3002;
constexpr uint32_t IDEOGRAPHS_PER_WORD = 5;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }
bool isWordStop(char16_t c) { return isBlank(c) || isLineBreak(c); }
bool isIdeograph(char16_t c) { return c > IDEOGRAPHIC_LIMIT; }

const char16_t* markupEnd(const char16_t* p)
{
    while (*p != 0 && *p != u'}')
        ++p;
    return *p == u'}' ? p + 1 : p;
}

const char16_t* wordEnd(const char16_t* p)
{
    if (isIdeograph(*p)) {
        uint32_t n = 0;
        while (n < IDEOGRAPHS_PER_WORD && isIdeograph(*p) && *p != u'{') {
            ++p;
            ++n;
        }
        if (*p == IDEOGRAPHIC_COMMA || *p == IDEOGRAPHIC_FULL_STOP)
            ++p;
        return p;
    }
    while (*p != 0 && !isWordStop(*p) && *p != u'{' && !isIdeograph(*p)) {
        // A hyphen ends the word it follows and stays part of it.
        if (p[1] == u'-')
            return p + 2;
        ++p;
    }
    return p;
}

} // namespace

void qeUITokenizeText(const char16_t* text, std::vector<QeUITextToken>* out)
{
    out->clear();
    if (text == nullptr)
        return;
    int64_t previousWord = -1;
    const char16_t* p = text;
    while (*p != 0) {
        QeUITextToken token{0, 0, p, p + 1};
        if (isBlank(*p)) {
            while (isBlank(*token.end))
                ++token.end;
            token.kind = QE_UI_TOKEN_BLANK;
            previousWord = -1;
        } else if (*p == u'-' && previousWord >= 0) {
            token.kind = QE_UI_TOKEN_HYPHEN;
            previousWord = -1;
        } else if (isLineBreak(*p)) {
            token.kind = QE_UI_TOKEN_MARKUP;
            previousWord = -1;
        } else if (*p == u'{') {
            token.kind = QE_UI_TOKEN_MARKUP;
            token.end = markupEnd(p);
            if (qeUIMarkupKind(token) == QE_UI_MARKUP_PARAGRAPH)
                previousWord = -1;
        } else {
            token.kind = QE_UI_TOKEN_WORD;
            token.end = wordEnd(p);
            if (token.end == p) // a lone unit no word can start with
                token.end = p + 1;
            const bool ideographic = isIdeograph(*p) || isIdeograph(*token.end);
            if (!ideographic && previousWord >= 0) {
                token.join = QE_UI_JOIN_PREVIOUS;
                QeUITextToken& previous = (*out)[size_t(previousWord)];
                if (previous.join == 0)
                    previous.join = QE_UI_JOIN_NEXT;
            }
            previousWord = int64_t(out->size());
            // A word ending in its hyphen is followed by a break point at that hyphen.
            if (token.end[-1] == u'-' && token.end - token.begin > 1) {
                out->push_back(token);
                token = QeUITextToken{QE_UI_TOKEN_HYPHEN, 0, token.end - 1, token.end};
                previousWord = -1;
            }
        }
        out->push_back(token);
        p = token.end;
    }
}

QeUIMarkupKind qeUIMarkupKind(const QeUITextToken& token)
{
    if (token.kind != QE_UI_TOKEN_MARKUP)
        return QE_UI_MARKUP_NONE;
    if (isLineBreak(*token.begin))
        return QE_UI_MARKUP_PARAGRAPH;
    if (token.end - token.begin < 2)
        return QE_UI_MARKUP_NONE;
    switch (token.begin[1]) {
    case u'p': return QE_UI_MARKUP_PARAGRAPH;
    case u'v': return QE_UI_MARKUP_VERBATIM;
    case u'w': return QE_UI_MARKUP_WRAP;
    case u's': return QE_UI_MARKUP_STYLE;
    case u'c': return QE_UI_MARKUP_COLOUR;
    default: return QE_UI_MARKUP_NONE;
    }
}

void qeUIMarkupArgument(const QeUITextToken& token, char* out)
{
    out[0] = 0;
    // "{x:" comes before the argument; the closing brace, when there is one, after it.
    if (token.end - token.begin <= 3)
        return;
    const char16_t* begin = token.begin + 3;
    const char16_t* end = token.end[-1] == u'}' ? token.end - 1 : token.end;
    uint32_t n = 0;
    for (const char16_t* p = begin; p < end && n < QE_UI_MARKUP_ARGUMENT_MAX; ++p)
        out[n++] = char(*p & 0xFF);
    out[n] = 0;
}

} // namespace qevo
