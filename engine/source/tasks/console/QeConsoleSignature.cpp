// Signature parsing and argument matching. Every text lands in a fixed field through one bounded
// copy, so no signature or typed line can write past the record, whatever its length.
#include "tasks/console/QeConsoleSignature.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qevo {

namespace {

// Turns a command's signature text into argument records and then reads a typed line against them.
// parse() walks the text token by token, filling args and pickStore, and count grows once a token
// has been read whole. match() runs the records over one shared cursor, so an argument starts
// where the one before it stopped, and writes values and texts into the caller's list. The caller
// has to set valid between the two, as match() and describe() refuse without it. Failures travel
// as return codes, with the message left in the record or in error.
const char kEndOfArgument[] = "End of argument string found with no default values";
// An argument record keeps just the pointer to its message, so these texts need static storage to
// be there when match() formats them.
const char kNotConverted[] = "String could not be converted to the desired type";
const char kNotAPick[] = "Element not found in pick from list";
const char kNotInRanges[] = "Element does not fit in ranges list";

// The letters whose value lives in a QeConsoleNumber; an 's' argument has text alone and skips
// conversion and number checks.
bool isNumeric(char type)
{
    return type == 'd' || type == 'u' || type == 'f';
}

// Copies at most size - 1 bytes of text[0..length) and terminates.
void copyField(char* field, uint32_t size, const char* text, uint32_t length)
{
    // size must be at least 1, since size - 1 would wrap at 0. A field of 64 keeps 63 bytes of a
    // longer text and the zero behind them.
    const uint32_t n = length < size - 1 ? length : size - 1;
    std::memcpy(field, text, n);
    field[n] = 0;
}

void appendField(char* field, uint32_t size, const char* text, uint32_t length)
{
    // The field has to be terminated already, which leaves size - used at 1 or more; a full field
    // just gets its terminator written again.
    const uint32_t used = uint32_t(std::strlen(field));
    copyField(field + used, size - used, text, length);
}

void lowerCase(char* text)
{
    // Folds A to Z alone, whatever the locale. Picks and typed words both go through here, so a
    // plain strcmp can compare them.
    for (; *text != 0; ++text)
        if (*text >= 'A' && *text <= 'Z')
            *text = char(*text - 'A' + 'a');
}

// Decimal conversion of defaults, picks and bounds.
QeConsoleNumber decimalNumber(char type, const char* text)
{
    QeConsoleNumber n;
    // Base 10 is fixed for the integer types, unlike for typed words: a default of 010 is 10, and
    // 0x10 stops at the x and gives 0.
    if (type == 'f')
        n.f = std::strtof(text, nullptr);
    else
        n.i = int32_t(std::strtol(text, nullptr, 10));
    return n;
}

// The typed value's own text forms: int32 reads C integers (decimal, 0x hex, leading-0 octal);
// uint32 reads a decimal or 0x size with an optional K, M or G; float never fails.
QEerrno convertWord(char type, const char* word, QeConsoleNumber* out)
{
    if (type == 'f') {
        out->f = std::strtof(word, nullptr);
        return QE_OK;
    }
    char* end = nullptr;
    if (type == 'd') {
        const long long value = std::strtoll(word, &end, 0);
        // end stays at word when no digit was read. Text behind the digits is let through, so
        // 12abc gives 12.
        if (end == word)
            return QE_EINVAL;
        out->i = int32_t(value);
        return QE_OK;
    }
    // The base is chosen here because base 0 would read a leading 0 as octal: 010 is 10 for a
    // uint, but 8 for an int.
    const bool hex = word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const unsigned long long value = std::strtoull(word, &end, hex ? 16 : 10);
    if (end == word)
        return QE_EINVAL; // "-1" reads as 4294967295, as the C conversion does
    // One suffix letter is looked at and what follows it is not: 4K and 4KB both give 4096, while
    // 12x is refused.
    uint64_t scale = 1;
    if (*end == 'K' || *end == 'k')
        scale = 1024;
    else if (*end == 'M' || *end == 'm')
        scale = 1048576;
    else if (*end == 'G' || *end == 'g')
        scale = 1073741824;
    else if (std::isalpha(uint8_t(*end)))
        return QE_ENOATTR;
    // The product is taken in 64 bits and keeps its low 32: 3G is 3221225472, and 4G comes out as
    // 0.
    out->u = uint32_t(value * scale);
    return QE_OK;
}

bool sameNumber(char type, QeConsoleNumber a, QeConsoleNumber b)
{
    // The bits of i stand for u as well, so int and uint can share the test for equality.
    return type == 'f' ? a.f == b.f : a.i == b.i;
}

bool lessThan(char type, QeConsoleNumber a, QeConsoleNumber b)
{
    if (type == 'f')
        return a.f < b.f;
    // Order does depend on the sign: the bits of 4294967295 are -1 as an int and would sort below
    // 0.
    if (type == 'u')
        return a.u < b.u;
    return a.i < b.i;
}

// Accepted when the argument has no list, equals a pick or lies inside a range.
const char* validateNumber(const QeConsoleArgument& arg, QeConsoleNumber value)
{
    if (arg.pickCount == 0 && arg.rangeCount == 0)
        return nullptr;
    for (uint32_t i = 0; i < arg.pickCount; ++i)
        if (sameNumber(arg.type, arg.picks[i], value))
            return nullptr;
    // Both ends count as inside. With [1:5|6|7:9] the value 5 passes the first range, 6 has
    // equalled the pick and 8 fits 7 to 9, while 10 falls through.
    for (uint32_t i = 0; i < arg.rangeCount; ++i)
        if (!lessThan(arg.type, value, arg.ranges[i][0]) && !lessThan(arg.type, arg.ranges[i][1], value))
            return nullptr;
    // A list holding both kinds reports the pick message, as for the 10 above.
    return arg.pickCount > 0 ? kNotAPick : kNotInRanges;
}

void storeNumber(char type, QeConsoleNumber n, QeConsoleArg* value)
{
    // All three forms are filled, so a handler may read whichever it wants. A float of -2.5 gives
    // i -2 and u 0, as a negative is raised to 0 first; an int of -1 keeps its bits and gives u
    // 4294967295.
    value->f = type == 'f' ? n.f : float(type == 'u' ? double(n.u) : double(n.i));
    value->i = type == 'f' ? int32_t(n.f) : n.i;
    value->u = type == 'f' ? uint32_t(n.f < 0.0f ? 0.0f : n.f) : n.u;
}

// Reads one list item from text[*pos]: a quoted text, or text up to one of `stops`. False at the
// end of the text, with *pos there.
bool readListItem(const char* text, uint32_t* pos, const char* stops, uint32_t* start, uint32_t* length,
                  bool* quoted)
{
    // On true, text[*pos] is the separator that ended the item, which tells the caller what comes
    // next.
    uint32_t p = *pos;
    *quoted = text[p] == '"';
    if (*quoted) {
        *start = ++p;
        // Separators inside the quotes belong to the item.
        while (text[p] != 0 && text[p] != '"')
            ++p;
        // quoted is still true here, which lets parseList() name the missing quote in its message;
        // length stays as the caller set it.
        if (text[p] == 0) {
            *pos = p;
            return false;
        }
        *length = p - *start;
        ++p; // the closing quote
        while (text[p] != 0 && std::strchr(stops, text[p]) == nullptr)
            ++p; // text between the quote and the separator is ignored
    } else {
        *start = p;
        while (text[p] != 0 && std::strchr(stops, text[p]) == nullptr)
            ++p;
        *length = p - *start;
    }
    *pos = p;
    return text[p] != 0;
}

} // namespace

const char* qeConsoleTypeName(char type)
{
    switch (type) {
    case 'd': return "int";
    case 'u': return "uint";
    case 'f': return "float";
    default: return "String";
    }
}

// args and pickStore stay unset: parseToken() clears a record before use, and count keeps
// argument() off the rest.
QeConsoleSignature::QeConsoleSignature() : valid(false), strictEnd(false), count(0), error{}, pickStoreUsed(0) {}

QEerrno QeConsoleSignature::fail(QEerrno code, const char* format, ...)
{
    va_list list;
    va_start(list, format);
    std::vsnprintf(error, sizeof(error), format, list);
    va_end(list);
    return code;
}

QEerrno QeConsoleSignature::parse(const char* text)
{
    // A signature can be parsed again: resetting the two counters drops the old arguments and pick
    // texts, and the caller has to set valid anew.
    count = 0;
    pickStoreUsed = 0;
    valid = false;
    error[0] = 0;
    // No text means a signature without arguments, not an error.
    if (text == nullptr)
        return QE_OK;
    uint32_t pos = 0;
    bool hadDefault = false;
    for (;;) {
        while (text[pos] == ' ')
            ++pos;
        if (text[pos] == 0)
            return QE_OK;
        const QEerrno err = parseToken(text, &pos, hadDefault);
        if (err != QE_OK)
            return err;
        // parseToken() has raised count on success, so count - 1 is the token just read. Values
        // are filled from the left, so once an argument has a default the next needs one too:
        // "%d=1 %d" is refused.
        hadDefault = args[count - 1].hasDefault;
    }
}

QEerrno QeConsoleSignature::parseToken(const char* text, uint32_t* pos, bool predecessorHadDefault)
{
    uint32_t p = *pos;
    if (text[p] != '%')
        return fail(QE_EINVAL, "Found '%c' when expecting '%%' at position %u\n", text[p], p);
    ++p;
    bool custom = false, caseSensitive = false, filePath = false;
    // Modifiers may come in any order, and repeating one changes nothing.
    for (;; ++p) {
        if (text[p] == '*')
            custom = true;
        else if (text[p] == '^')
            caseSensitive = true;
        else if (text[p] == '/')
            filePath = true;
        else
            break;
    }
    const char type = text[p];
    // strchr also finds the terminator, so the end of the text needs its own test.
    if (type == 0 || std::strchr("dufs", type) == nullptr)
        return fail(QE_EINVAL, "Found '%c' when expecting one of \"dufs\" at position %u\n", type != 0 ? type : ' ', p);
    if (caseSensitive && type != 's')
        return fail(QE_EDOOFUS, "Trying to create a case-sensitive argument that is not a string at position %u\n", p);
    if (filePath && type != 's')
        return fail(QE_EDOOFUS, "Trying to create a file path argument that is not a string at position %u\n", p);
    if (count == QE_CONSOLE_MAX_ARGS)
        return fail(QE_ENOMEM, "Failed to allocate memory for the Signature Token object");
    QeConsoleArgument& arg = args[count];
    // The record is built in place but stays outside count until the token is complete, so a
    // failed token never shows up as an argument.
    std::memset(&arg, 0, sizeof(arg));
    arg.type = type;
    arg.caseSensitive = caseSensitive;
    arg.filePath = filePath;
    arg.customCompletion = custom;
    ++p;
    // Help, default and list may follow in any order. A second help or default is refused, while a
    // second list adds to the first.
    while (text[p] != 0 && text[p] != ' ') {
        QEerrno err = QE_OK;
        if (text[p] == '<')
            err = parseHelp(arg, text, &p);
        else if (text[p] == '=')
            err = parseDefault(arg, text, &p);
        else if (text[p] == '[')
            err = parseList(arg, text, &p);
        else
            err = fail(QE_EINVAL, "Found '%c' when expecting one of \"[<=\" at position %u\n", text[p], p);
        if (err != QE_OK)
            return err;
    }
    // Checked after the loop because the default may be the last part of the token.
    if (predecessorHadDefault && !arg.hasDefault)
        return fail(QE_EINVAL, "Token did not have a default value when a predecessor did at position %u\n", p);
    ++count;
    *pos = p;
    return QE_OK;
}

QEerrno QeConsoleSignature::parseHelp(QeConsoleArgument& arg, const char* text, uint32_t* pos)
{
    uint32_t p = *pos;
    if (arg.hasHelp)
        return fail(QE_EINVAL, "Found duplicate Help String at position %u\n", p);
    // Help runs to the next '>', spaces included, though a space between the parts ends the token.
    const uint32_t start = ++p;
    while (text[p] != 0 && text[p] != '>')
        ++p;
    if (text[p] == 0)
        return fail(QE_EINVAL, "Found end-of-string while expecting a '>' at position %u\n", p);
    copyField(arg.help, sizeof(arg.help), text + start, p - start);
    arg.hasHelp = true;
    *pos = p + 1;
    return QE_OK;
}

QEerrno QeConsoleSignature::parseDefault(QeConsoleArgument& arg, const char* text, uint32_t* pos)
{
    uint32_t p = *pos;
    if (arg.hasDefault)
        return fail(QE_EINVAL, "Found duplicate Default String at position %u\n", p);
    ++p;
    uint32_t start = p, length = 0;
    // Quotes let a default hold a space, '<' or '['; without them any of these ends it.
    if (text[p] == '"') {
        start = ++p;
        while (text[p] != 0 && text[p] != '"')
            ++p;
        if (text[p] == 0)
            return fail(QE_EINVAL, "Found end-of-string while expecting a \" at position %u\n", p);
        length = p - start;
        ++p;
    } else {
        while (text[p] != 0 && text[p] != ' ' && text[p] != '<' && text[p] != '[')
            ++p;
        length = p - start;
    }
    copyField(arg.defaultText, sizeof(arg.defaultText), text + start, length);
    // The number is not checked against the list here, because the list may still follow;
    // parseValue() checks it when the default is used.
    if (isNumeric(arg.type))
        arg.defaultValue = decimalNumber(arg.type, arg.defaultText);
    arg.hasDefault = true;
    *pos = p;
    return QE_OK;
}

QEerrno QeConsoleSignature::parseList(QeConsoleArgument& arg, const char* text, uint32_t* pos)
{
    uint32_t p = *pos + 1;
    // Each pass takes one pick, or two texts joined by ':' as a range, and stops at '|' or ']'.
    for (;;) {
        uint32_t lowStart = 0, lowLength = 0;
        bool quoted = false;
        if (!readListItem(text, &p, ":|]", &lowStart, &lowLength, &quoted))
            return fail(QE_EINVAL, "Found end-of-string while expecting one of \"%s\" at position %u\n",
                        quoted ? "\"" : ":|]", p);
        if (text[p] == ':') {
            ++p;
            uint32_t highStart = 0, highLength = 0;
            if (!readListItem(text, &p, "|]", &highStart, &highLength, &quoted))
                return fail(QE_EINVAL, "Found end-of-string while expecting one of \"|]\" at position %u\n", p);
            if (addRange(arg, text + lowStart, lowLength, text + highStart, highLength) != QE_OK)
                return fail(QE_EINVAL, "Failed to add rangepair to token at position %u", p);
        } else if (addPickItem(arg, text + lowStart, lowLength) != QE_OK) {
            return fail(QE_EINVAL, "Failed to add rangeitem to token at position %u", p);
        }
        if (text[p] == ']') {
            *pos = p + 1;
            return QE_OK;
        }
        // A text that ends right after '|' is caught here, so the message names the missing ']'
        // and not the separators of a further item.
        ++p; // '|'
        if (text[p] == 0)
            return fail(QE_EINVAL, "Found end-of-string while expecting one of \"]\" at position %u\n", p);
    }
}

QEerrno QeConsoleSignature::addPickItem(QeConsoleArgument& arg, const char* item, uint32_t length)
{
    // A pick must fit its field whole: a cut pick could never be typed back.
    if (length >= QE_CONSOLE_FIELD_SIZE || arg.pickCount + arg.rangeCount == QE_CONSOLE_MAX_LIST_ITEMS) {
        arg.error = "Pick item too long or list full";
        return QE_EINVAL;
    }
    char value[QE_CONSOLE_FIELD_SIZE];
    copyField(value, sizeof(value), item, length);
    if (arg.type == 's') {
        // length + 1 counts the terminator. The store is shared by the arguments of the signature,
        // so long picks in one leave less room for the others.
        if (pickStoreUsed + length + 1 > QE_CONSOLE_PICK_STORE) {
            arg.error = "Pick item too long or list full";
            return QE_ENOMEM;
        }
        // parseValue() folds the typed word under the same flag, so the two sides agree.
        if (!arg.caseSensitive)
            lowerCase(value);
        // Offsets stay below 2048 and fit 16 bits, and unlike pointers they hold when the
        // signature object is copied.
        arg.pickTexts[arg.pickCount] = uint16_t(pickStoreUsed);
        std::memcpy(pickStore + pickStoreUsed, value, length + 1);
        pickStoreUsed += length + 1;
    } else {
        arg.picks[arg.pickCount] = decimalNumber(arg.type, value);
    }
    ++arg.pickCount;
    // Help shows the item as written, before folding. A full field cuts the help text and leaves
    // the picks as they are.
    appendField(arg.rangeText, sizeof(arg.rangeText), item, length);
    appendField(arg.rangeText, sizeof(arg.rangeText), " ", 1);
    return QE_OK;
}

QEerrno QeConsoleSignature::addRange(QeConsoleArgument& arg, const char* low, uint32_t lowLength, const char* high,
                                     uint32_t highLength)
{
    if (arg.type == 's') {
        arg.error = "Invalid Signature: Range not valid for a string";
        return QE_EDOOFUS;
    }
    if (lowLength >= QE_CONSOLE_FIELD_SIZE || highLength >= QE_CONSOLE_FIELD_SIZE ||
        arg.pickCount + arg.rangeCount == QE_CONSOLE_MAX_LIST_ITEMS)
        return QE_ENOMEM;
    char lowText[QE_CONSOLE_FIELD_SIZE], highText[QE_CONSOLE_FIELD_SIZE];
    copyField(lowText, sizeof(lowText), low, lowLength);
    copyField(highText, sizeof(highText), high, highLength);
    const QeConsoleNumber lowValue = decimalNumber(arg.type, lowText);
    const QeConsoleNumber highValue = decimalNumber(arg.type, highText);
    // Compared as numbers of the argument's type; equal ends pass and make a range of one value.
    if (lessThan(arg.type, highValue, lowValue)) {
        arg.error = "First item was larger than second in range";
        return QE_EINVAL;
    }
    // Written after the checks, so a refused range leaves nothing in the help text. [1:5|6|7:9]
    // builds up "1->5 6 7->9 ".
    appendField(arg.rangeText, sizeof(arg.rangeText), low, lowLength);
    appendField(arg.rangeText, sizeof(arg.rangeText), "->", 2);
    appendField(arg.rangeText, sizeof(arg.rangeText), high, highLength);
    appendField(arg.rangeText, sizeof(arg.rangeText), " ", 1);
    arg.ranges[arg.rangeCount][0] = lowValue;
    arg.ranges[arg.rangeCount][1] = highValue;
    ++arg.rangeCount;
    return QE_OK;
}

QEerrno QeConsoleSignature::parseValue(QeConsoleArgument& arg, const char** cursor, QeConsoleArg* value,
                                       char* word) const
{
    // Works on a copy of the cursor, which moves on success alone.
    const char* p = *cursor;
    while (*p == ' ')
        ++p;
    value->type = arg.type;
    value->text = word;
    if (*p == 0) {
        if (!arg.hasDefault) {
            arg.error = kEndOfArgument;
            // This method returns QE_ENOENT in this one case, by which match() tells a short line
            // from a bad value.
            return QE_ENOENT;
        }
        // A string default goes out as written, without folding or a look at the picks; a numeric
        // one still has to fit its list.
        copyField(word, QE_CONSOLE_WORD_SIZE, arg.defaultText, uint32_t(std::strlen(arg.defaultText)));
        if (isNumeric(arg.type)) {
            arg.error = validateNumber(arg, arg.defaultValue);
            if (arg.error != nullptr)
                return QE_EINVAL;
            storeNumber(arg.type, arg.defaultValue, value);
        }
        *cursor = p;
        return QE_OK;
    }
    const char* start = p;
    // Quotes group words for string arguments alone; a number in quotes fails to convert. A quote
    // that is not closed takes the rest of the line.
    if (arg.type == 's' && *p == '"') {
        start = ++p;
        while (*p != 0 && *p != '"')
            ++p;
        copyField(word, QE_CONSOLE_WORD_SIZE, start, uint32_t(p - start));
        if (*p == '"')
            ++p;
    } else {
        while (*p != 0 && *p != ' ')
            ++p;
        // Refused before the copy, so an overlong number is not converted from a part of its
        // digits.
        if (isNumeric(arg.type) && uint32_t(p - start) >= QE_CONSOLE_NUMBER_WORD) {
            arg.error = "String too long for temporary value";
            return QE_ENOMEM;
        }
        copyField(word, QE_CONSOLE_WORD_SIZE, start, uint32_t(p - start));
    }
    if (isNumeric(arg.type)) {
        QeConsoleNumber n = {};
        const QEerrno err = convertWord(arg.type, word, &n);
        if (err != QE_OK) {
            arg.error = kNotConverted;
            return err;
        }
        arg.error = validateNumber(arg, n);
        if (arg.error != nullptr)
            return QE_EINVAL;
        storeNumber(arg.type, n, value);
    } else {
        if (!arg.caseSensitive)
            lowerCase(word);
        // Without picks any word passes; otherwise the loop stops at the first equal one.
        bool picked = arg.pickCount == 0;
        for (uint32_t i = 0; i < arg.pickCount && !picked; ++i)
            picked = std::strcmp(pickText(arg, i), word) == 0;
        if (!picked) {
            arg.error = kNotAPick;
            return QE_EINVAL;
        }
    }
    *cursor = p;
    return QE_OK;
}

uint32_t qeConsoleCountWords(const char* text)
{
    uint32_t words = 0;
    const char* p = text != nullptr ? text : "";
    for (;;) {
        while (*p == ' ')
            ++p;
        if (*p == 0)
            return words;
        ++words;
        // A quote opens a group at the start of a word only: a "b c" d counts 3, but a"b c" counts
        // 2. Text glued to the closing quote belongs to the same word.
        if (*p == '"') {
            for (++p; *p != 0 && *p != '"'; ++p) {
            }
            if (*p == '"')
                ++p;
        }
        while (*p != 0 && *p != ' ')
            ++p;
    }
}

QEerrno QeConsoleSignature::match(const char* argumentText, QeConsoleArgList* out)
{
    // Cleared before the valid check, so a refused call leaves a list without values.
    out->count = 0;
    out->matched = 0;
    out->given = qeConsoleCountWords(argumentText);
    if (!valid)
        return fail(QE_EINVAL, "signature is not valid");
    const char* cursor = argumentText != nullptr ? argumentText : "";
    for (uint32_t i = 0; i < count; ++i) {
        QeConsoleArg value = {};
        // The text of value i lives in words[i] of this list, so a copied list would still point
        // into the old one.
        const QEerrno err = parseValue(args[i], &cursor, &value, out->words[i]);
        // With "%d %d=5" and an empty line there are no values at all: the second default is not
        // filled in, as that would leave a gap.
        if (err == QE_ENOENT && !strictEnd) {
            // The commands answer a short line themselves ("Wrong number of arguments!").
            return QE_OK;
        }
        // Whatever code parseValue() gave, the caller sees QE_EINVAL, with the argument counted
        // from 0.
        if (err != QE_OK)
            return fail(QE_EINVAL, "param %u: %s", i, args[i].error);
        out->args[out->count++] = value;
        out->matched = out->count;
    }
    addExtraWords(cursor, out);
    return QE_OK;
}

void QeConsoleSignature::addExtraWords(const char* cursor, QeConsoleArgList* out) const
{
    // Words past the signature reach the handler as plain texts, so it can see how many came.
    const char* p = cursor;
    // count is also the index of the next free word slot. Words beyond 16 values are dropped here,
    // though given has counted them.
    while (out->count < QE_CONSOLE_MAX_ARGS) {
        while (*p == ' ')
            ++p;
        if (*p == 0)
            return;
        const char* start = p;
        // Quotes have no meaning here: a quoted text of two words arrives as two values.
        while (*p != 0 && *p != ' ')
            ++p;
        char* word = out->words[out->count];
        copyField(word, QE_CONSOLE_WORD_SIZE, start, uint32_t(p - start));
        QeConsoleArg& extra = out->args[out->count++];
        extra.type = 's';
        extra.text = word;
        // The number forms are filled whatever the word is; one without a number gives 0.
        extra.f = std::strtof(word, nullptr);
        extra.i = int32_t(std::strtol(word, nullptr, 0));
        extra.u = uint32_t(extra.i);
    }
}

QEerrno QeConsoleSignature::describe(char* buffer, uint32_t size) const
{
    // size 0 is refused because copyField() needs room for the terminator.
    if (!valid || count == 0 || size == 0)
        return QE_EINVAL;
    char text[512] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const QeConsoleArgument& arg = args[i];
        const uint32_t used = uint32_t(std::strlen(text));
        // Each line goes behind the earlier ones and is cut when text is full. %d[1:5|6|7:9]=6
        // with the help "widgets" reads " widgets (int) dflt=6 range=1->5 6 7->9"; without a list
        // the range part is left out.
        std::snprintf(text + used, sizeof(text) - used, " %s (%s) dflt=%s %s%s%s\n", arg.help, qeConsoleTypeName(arg.type),
                      arg.defaultText, arg.rangeText[0] != 0 ? "range=" : "", arg.rangeText,
                      arg.rangeText[0] != 0 ? " " : "");
    }
    copyField(buffer, size, text, uint32_t(std::strlen(text)));
    return QE_OK;
}

} // namespace qevo
