// Console command signatures: the argument tokens "%<modifiers><letter><help>=default[list]" a
// command was registered with, parsed again for every execution, and the matching of typed
// argument text against them. A signature owns every text it holds, in fixed fields, so parsing
// allocates nothing; it lives on the caller's stack for one request.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

const uint32_t QE_CONSOLE_MAX_ARGS = 16;
const uint32_t QE_CONSOLE_FIELD_SIZE = 64;     // help, default, range and pick texts, terminator included
const uint32_t QE_CONSOLE_WORD_SIZE = 256;     // one typed word: the whole argument text fits
const uint32_t QE_CONSOLE_NUMBER_WORD = 127;   // longer number words are refused
const uint32_t QE_CONSOLE_MAX_LIST_ITEMS = 32; // picks plus ranges of one argument
const uint32_t QE_CONSOLE_ERROR_SIZE = 128;
const uint32_t QE_CONSOLE_PICK_STORE = 2048; // every string pick of one signature

// One matched argument value; `type` is the signature letter ('d', 'u', 'f' or 's'). `text` is
// the word as typed (a string argument's value after case folding), or the default's text.
struct QeConsoleArg {
    char type;
    float f;
    int32_t i;
    uint32_t u;
    const char* text;
};

// The values a handler receives: the signature's values in order (defaults filled in) up to the
// first missing one, then any words past the signature as plain texts. The texts point into
// `words` and stay valid while the list does.
struct QeConsoleArgList {
    uint32_t count;   // values, the extra words included
    uint32_t matched; // of them, the signature's
    uint32_t given;   // words in the argument text (a quoted text is one)
    QeConsoleArg args[QE_CONSOLE_MAX_ARGS];
    const char* argumentText; // the line after the command word, at most 255 characters
    char words[QE_CONSOLE_MAX_ARGS][QE_CONSOLE_WORD_SIZE];
};

union QeConsoleNumber {
    int32_t i;
    uint32_t u;
    float f;
};

struct QeConsoleArgument {
    char type;
    bool caseSensitive;    // '^'
    bool filePath;         // '/'
    bool customCompletion; // '*': the command's completion callback offers the candidates
    bool hasDefault;
    bool hasHelp;
    char help[QE_CONSOLE_FIELD_SIZE];
    char defaultText[QE_CONSOLE_FIELD_SIZE];
    char rangeText[QE_CONSOLE_FIELD_SIZE]; // picks and "low->high" ranges as written, for help
    const char* error;                     // message of the last failing operation
    QeConsoleNumber defaultValue;
    uint32_t pickCount, rangeCount;
    QeConsoleNumber picks[QE_CONSOLE_MAX_LIST_ITEMS];
    QeConsoleNumber ranges[QE_CONSOLE_MAX_LIST_ITEMS][2];
    uint16_t pickTexts[QE_CONSOLE_MAX_LIST_ITEMS];    // string picks: offsets into the signature's text store
};

class QeConsoleSignature {
public:
    QeConsoleSignature();

    // 0, or 22/88/12 with errorText() saying what and at which byte offset of `text`.
    QEerrno parse(const char* text);
    // Converts and checks `argumentText` against every argument in order. A text that ends
    // before an argument without default ends the values there (refused with `strictEnd`); words
    // after the last argument follow as plain texts. 0, or 22 with errorText() "param N: ...".
    QEerrno match(const char* argumentText, QeConsoleArgList* out);
    // The per-argument help lines; 22 when not valid or without arguments.
    QEerrno describe(char* buffer, uint32_t size) const;

    const char* errorText() const { return error; }
    uint32_t argumentCount() const { return count; }
    const QeConsoleArgument* argument(uint32_t index) const { return index < count ? &args[index] : nullptr; }
    const char* pickText(const QeConsoleArgument& arg, uint32_t pick) const { return pickStore + arg.pickTexts[pick]; }
    bool valid;     // set by the caller after a successful parse
    bool strictEnd; // a missing argument without default is refused

private:
    QEerrno fail(QEerrno code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    QEerrno parseToken(const char* text, uint32_t* pos, bool predecessorHadDefault);
    QEerrno parseHelp(QeConsoleArgument& arg, const char* text, uint32_t* pos);
    QEerrno parseDefault(QeConsoleArgument& arg, const char* text, uint32_t* pos);
    QEerrno parseList(QeConsoleArgument& arg, const char* text, uint32_t* pos);
    QEerrno addPickItem(QeConsoleArgument& arg, const char* item, uint32_t length);
    QEerrno addRange(QeConsoleArgument& arg, const char* low, uint32_t lowLength, const char* high, uint32_t highLength);
    QEerrno parseValue(QeConsoleArgument& arg, const char** cursor, QeConsoleArg* value, char* word) const;
    void addExtraWords(const char* cursor, QeConsoleArgList* out) const;

    uint32_t count;
    QeConsoleArgument args[QE_CONSOLE_MAX_ARGS];
    char error[QE_CONSOLE_ERROR_SIZE];
    uint32_t pickStoreUsed;
    char pickStore[QE_CONSOLE_PICK_STORE];
};

// Words of a typed argument text, a double-quoted text counting as one.
uint32_t qeConsoleCountWords(const char* text);

// The type's name as help shows it: "int", "uint", "float" or "String".
const char* qeConsoleTypeName(char type);

} // namespace qevo
