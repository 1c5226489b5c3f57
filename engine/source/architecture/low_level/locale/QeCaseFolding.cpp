// Case-folding table parser. Works on a length-bounded buffer, so the text need not be
// terminated, and never reads past `size`.
#include "architecture/low_level/locale/QeCaseFolding.h"

#include "base/core/QeTrace.h"

namespace qevo {

namespace {

struct Field {
    const char* begin;
    const char* end;
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One hexadecimal code point filling the field (trailing spaces allowed).
bool parseCodePoint(Field f, uint32_t* out)
{
    while (f.end > f.begin && (f.end[-1] == ' ' || f.end[-1] == '\t'))
        --f.end;
    // At most six digits, enough for 10FFFF, so the sum below stays within 24 bits and cannot
    // overflow.
    if (f.begin == f.end || f.end - f.begin > 6)
        return false;
    uint32_t v = 0;
    for (const char* p = f.begin; p < f.end; ++p) {
        const int h = hexValue(*p);
        if (h < 0)
            return false;
        v = v * 16 + uint32_t(h);
    }
    // Six digits can still reach FFFFFF, hence the separate check against the last Unicode code
    // point.
    if (v > 0x10FFFF)
        return false;
    *out = v;
    return true;
}

// Splits [begin, end) at ";" into up to four fields, dropping each field's leading spaces.
int splitFields(const char* begin, const char* end, Field fields[4])
{
    int count = 0;
    const char* p = begin;
    // "0041; C; 0061; # x" gives "0041", "C", "0061" and "# x". A ";" at the very end still yields
    // one empty field after it, and a further ";" inside the fourth field just ends that field,
    // which the parser never looks at.
    while (count < 4) {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        const char* start = p;
        while (p < end && *p != ';')
            ++p;
        fields[count++] = Field{start, p};
        if (p == end)
            break;
        ++p; // past ";"
    }
    return count;
}

QEerrno badLine(uint32_t lineNumber)
{
    qeTrace("QeCaseFolding: line %u is not a case-folding entry\n", lineNumber);
    return qeSetErrno(QE_EFTYPE);
}

} // namespace

QEerrno qeCaseFoldingParse(const char* text, uint32_t size, QeCaseFoldingEntryFn entry, void* context)
{
    // Null text with size 0 passes as an empty table: the loop never runs and the result is QE_OK.
    if (text == nullptr && size != 0)
        return qeSetErrno(QE_EINVAL);
    const char* const end = text + size;
    uint32_t lineNumber = 0;
    for (const char* line = text; line < end;) {
        const char* lineEnd = line;
        while (lineEnd < end && *lineEnd != '\n')
            ++lineEnd;
        // Taken before the "\r" is trimmed, so the next line starts right after "\n"; a last line
        // without "\n" ends the loop.
        const char* next = lineEnd < end ? lineEnd + 1 : end;
        ++lineNumber;
        if (lineEnd > line && lineEnd[-1] == '\r')
            --lineEnd;
        // The length test comes first so that *line is read only when the line has a character.
        // Skipped lines were already counted, so traced numbers match the text.
        if (lineEnd - line <= 1 || *line == '#') {
            line = next;
            continue;
        }
        Field fields[4];
        const int count = splitFields(line, lineEnd, fields);
        uint32_t code = 0;
        // The code is checked for every status, so a malformed one fails the parse even on a line
        // that would be dropped.
        if (count < 3 || !parseCodePoint(fields[0], &code) || fields[1].end - fields[1].begin < 1)
            return badLine(lineNumber);
        Field status = fields[1];
        while (status.end > status.begin && (status.end[-1] == ' ' || status.end[-1] == '\t'))
            --status.end;
        if (status.end - status.begin != 1)
            return badLine(lineNumber);
        const char kind = *status.begin;
        // F and T lines pass without their mapping being parsed, because a full folding can name
        // several code points ("0073 0073"), which parseCodePoint would reject.
        if (kind == 'C' || kind == 'S') {
            uint32_t folded = 0;
            if (!parseCodePoint(fields[2], &folded))
                return badLine(lineNumber);
            // Entries are handed over as they are read, so those before a bad line have already
            // reached the callback when the parse fails.
            const QEerrno err = entry(code, folded, context);
            if (err != 0)
                return err;
        } else if (kind != 'F' && kind != 'T') {
            return badLine(lineNumber);
        }
        line = next;
    }
    return QE_OK;
}

} // namespace qevo
