// The word-level split of a text before layout: blank runs, words, markup tags and line breaks,
// and hyphen break points. Tokens point into the text they were made from and live as long as it.
// Join flags keep words together where markup sits inside a word.
#pragma once
#include <cstdint>
#include <vector>

namespace qevo {

enum QeUITextTokenKind : uint8_t { QE_UI_TOKEN_BLANK = 1, QE_UI_TOKEN_WORD = 2, QE_UI_TOKEN_MARKUP = 3,
                                   QE_UI_TOKEN_HYPHEN = 4 };
enum QeUITextJoin : uint8_t { QE_UI_JOIN_NEXT = 0x10, QE_UI_JOIN_PREVIOUS = 0x20 };
enum QeUIMarkupKind : uint8_t { QE_UI_MARKUP_NONE = 0, QE_UI_MARKUP_PARAGRAPH = 1, QE_UI_MARKUP_VERBATIM = 2,
                                QE_UI_MARKUP_WRAP = 3, QE_UI_MARKUP_STYLE = 4, QE_UI_MARKUP_COLOUR = 5 };

struct QeUITextToken {
    uint8_t kind;             // QeUITextTokenKind
    uint8_t join;             // QeUITextJoin bits; words only
    const char16_t* begin;
    const char16_t* end;      // one past the last unit
};

constexpr uint32_t QE_UI_MARKUP_ARGUMENT_MAX = 31;

// Replaces `out` with the tokens of the NUL-terminated `text` (nothing for null).
void qeUITokenizeText(const char16_t* text, std::vector<QeUITextToken>* out);
// What a markup or line-break token does; 0 for other kinds and unknown tags.
QeUIMarkupKind qeUIMarkupKind(const QeUITextToken& token);
// The tag's argument (after the letter and the colon, up to the closing brace), each unit's low
// byte, NUL-terminated in out[QE_UI_MARKUP_ARGUMENT_MAX + 1]. A longer argument is cut; a tag too
// short to hold one gives the empty text.
void qeUIMarkupArgument(const QeUITextToken& token, char* out);

} // namespace qevo
