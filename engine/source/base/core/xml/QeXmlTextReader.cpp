// Text XML tokenizer. Bytes are scanned in place in the look-ahead and copied straight into
// the new stack entry; attribute parsing and entity decoding only ever shrink a text, so both
// work in place behind the read position. Line and column count every byte exactly once.
#include "base/core/xml/QeXmlTextReader.h"

#include "base/core/streams/QeStream.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeUtf8.h"

#include <cstring>

namespace qevo {

namespace {

// Single bits, so that one table lookup can test several classes at once, as the stop mask in
// readContent does.
enum : uint8_t {
    ClassLess = 1,     // '<'
    ClassGreater = 2,  // '>'
    ClassZero = 4,
    ClassSpace = 8,      // tab, line feed, carriage return, space
    ClassNameStart = 16, // letters, '_', ':'
    ClassName = 32,      // name characters after the first
};

struct CharTable {
    uint8_t c[256];
    // Bytes not set below keep class 0. That includes all bytes from 0x80 up: they pass as content
    // but are refused in names.
    constexpr CharTable() : c()
    {
        c[uint8_t('<')] = ClassLess;
        c[uint8_t('>')] = ClassGreater;
        c[0] = ClassZero;
        c[uint8_t('\n')] = ClassSpace;
        c[uint8_t('\r')] = ClassSpace;
        c[uint8_t('\t')] = ClassSpace;
        c[uint8_t(' ')] = ClassSpace;
        for (int i = 'a'; i <= 'z'; ++i)
            c[i] = ClassNameStart | ClassName;
        for (int i = 'A'; i <= 'Z'; ++i)
            c[i] = ClassNameStart | ClassName;
        c[uint8_t('_')] = ClassNameStart | ClassName;
        c[uint8_t(':')] = ClassNameStart | ClassName;
        for (int i = '0'; i <= '9'; ++i)
            c[i] = ClassName;
        c[uint8_t('-')] = ClassName;
        c[uint8_t('.')] = ClassName;
    }
};

constexpr CharTable kChars;

inline bool isSpace(char c)
{
    // The cast matters: plain char may be signed, and a byte from 0x80 up would then give a
    // negative index.
    return (kChars.c[uint8_t(c)] & ClassSpace) != 0;
}

bool isValidName(const char* s, uint32_t n)
{
    // Applied to end tags; parseTag enforces the same rule on element and attribute names while it
    // copies them.
    if (n == 0 || (kChars.c[uint8_t(s[0])] & ClassNameStart) == 0)
        return false;
    for (uint32_t i = 1; i < n; ++i) {
        if ((kChars.c[uint8_t(s[i])] & ClassName) == 0)
            return false;
    }
    return true;
}

// Code point of a numeric reference body ("#65", "#x41"); 0 when not a usable one.
uint32_t numericReference(const char* e, uint32_t n)
{
    if (n < 2 || e[0] != '#')
        return 0;
    // Only a small x marks hexadecimal; "#X41" fails at the X and gives 0.
    bool hex = e[1] == 'x';
    uint32_t i = hex ? 2 : 1;
    if (i >= n)
        return 0;
    uint32_t cp = 0;
    for (; i < n; ++i) {
        char c = e[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            return 0;
        // "#x41" goes 4, then 4 * 16 + 1 = 65, the letter A; "#65" goes 6, then 65.
        cp = cp * (hex ? 16 : 10) + d;
        // Tested after each digit, so the value stays far below the 32-bit limit however many
        // digits follow.
        if (cp > 0x10FFFF)
            return 0;
    }
    // Surrogates are not characters of their own. They give 0 like "#0", whose decoded zero byte
    // would cut the text short.
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 0;
    return cp;
}

// Decodes entities in place; returns the new length. Unknown references stay as written.
// Every reference is at least as long as what it decodes to, so the write position never
// passes the read position.
uint32_t decodeEntities(char* s, uint32_t n)
{
    char* amp = static_cast<char*>(memchr(s, '&', n));
    if (amp == nullptr)
        return n;
    // Bytes before the first '&' are already in place, so both positions start there.
    uint32_t w = uint32_t(amp - s);
    uint32_t r = w;
    while (r < n) {
        char c = s[r];
        if (c != '&') {
            s[w++] = c;
            ++r;
            continue;
        }
        uint32_t semi = r + 1;
        // The scan ends at r + 12 at the latest, so a reference body has at most 11 characters and
        // a lone '&' in a long text costs only a short look.
        while (semi < n && semi - r <= 11 && s[semi] != ';')
            ++semi;
        char single = 0;
        uint32_t cp = 0;
        if (semi < n && s[semi] == ';') {
            const char* e = s + r + 1;
            uint32_t len = semi - r - 1;
            if (len == 3 && memcmp(e, "amp", 3) == 0)
                single = '&';
            else if (len == 2 && memcmp(e, "lt", 2) == 0)
                single = '<';
            else if (len == 2 && memcmp(e, "gt", 2) == 0)
                single = '>';
            else if (len == 4 && memcmp(e, "quot", 4) == 0)
                single = '"';
            else if (len == 4 && memcmp(e, "apos", 4) == 0)
                single = '\'';
            else
                cp = numericReference(e, len);
        }
        // The result is not scanned again: "&amp;lt;" writes '&', r jumps behind the first
        // semicolon, and "lt;" is copied as plain text, giving "&lt;".
        if (single != 0) {
            s[w++] = single;
            r = semi + 1;
        } else if (cp != 0) {
            w += qeUtf8Encode(cp, reinterpret_cast<uint8_t*>(s + w));
            r = semi + 1;
        } else {
            // Only the '&' is copied, so a real reference right behind it is still found.
            s[w++] = '&';
            ++r;
        }
    }
    return w;
}

// Splits a tag's text in place into its name and name/value pairs, each zero-terminated, in
// one pass: the write position w never passes the read position r. Returns 86 for a bad name
// or attribute syntax; *used counts every byte kept, terminators included.
QEerrno parseTag(char* s, uint32_t n, uint16_t* count, uint32_t* used)
{
    // s must have room for n + 1 bytes, since a bare name gets its terminator at s[n]. The text a
    // id="7" becomes a, id and 7, each with a zero: one pair and 7 bytes used.
    uint32_t r = 0;
    while (r < n && isSpace(s[r]))
        ++r;
    uint32_t w = 0;
    // The first byte must be able to start a name; after it the mask widens to all name
    // characters.
    uint8_t need = ClassNameStart;
    for (; r < n && !isSpace(s[r]); ++r) {
        if ((kChars.c[uint8_t(s[r])] & need) == 0)
            return QE_EILSEQ;
        need = ClassName;
        s[w++] = s[r];
    }
    if (w == 0)
        return QE_EILSEQ;
    s[w++] = '\0';
    // This byte pays for the terminator just written and keeps w from passing r. Without white
    // space r is n and the pair loop ends at once.
    if (r < n)
        ++r; // the white space that ended the name
    uint32_t pairs = 0;
    for (;;) {
        while (r < n && isSpace(s[r]))
            ++r;
        if (r >= n)
            break;
        uint32_t nameStart = w;
        need = ClassNameStart;
        for (; r < n && !isSpace(s[r]) && s[r] != '='; ++r) {
            if ((kChars.c[uint8_t(s[r])] & need) == 0)
                return QE_EILSEQ;
            need = ClassName;
            s[w++] = s[r];
        }
        while (r < n && isSpace(s[r]))
            ++r;
        // Refuses an attribute without '=' and one with an empty name.
        if (r >= n || s[r] != '=' || w == nameStart)
            return QE_EILSEQ;
        ++r;
        // The '=' just passed makes room for this terminator, as the closing quote does for the
        // value's.
        s[w++] = '\0';
        while (r < n && isSpace(s[r]))
            ++r;
        if (r >= n)
            return QE_EILSEQ;
        char quote = s[r++];
        while (r < n && isSpace(s[r]))
            ++r;
        uint32_t valueStart = w;
        bool entities = false;
        // As XML normalises attribute values: a line end (CR LF, CR or LF) or a tab is one space.
        for (; r < n && s[r] != quote; ++r) {
            char c = s[r];
            entities |= c == '&';
            if (c == '\r' && r + 1 < n && s[r + 1] == '\n')
                ++r;
            if (c == '\r' || c == '\n' || c == '\t')
                c = ' ';
            s[w++] = c;
        }
        if (r >= n)
            return QE_EILSEQ;
        // Decoded only after white space was normalised, so a line feed written as "&#10;" stays a
        // line feed while a literal one became a space.
        if (entities)
            w = valueStart + decodeEntities(s + valueStart, w - valueStart);
        s[w++] = '\0';
        ++r;
        // The entry stores its attribute count in 16 bits.
        if (++pairs > 0xFFFF)
            return QE_EILSEQ;
    }
    *count = uint16_t(pairs);
    *used = w;
    return QE_OK;
}

} // namespace

// The budget covers the reader itself as well, so the stack gets what kReaderBytes leaves. A
// budget no larger than that gives a stack of 0, which beginOpen refuses with 12.
QeXmlTextReader::QeXmlTextReader(QeStream* source, QeIAllocPool* ownerPool, uint32_t workspaceBytes)
    : QeXmlReaderCore(source, ownerPool, workspaceBytes > kReaderBytes ? workspaceBytes - kReaderBytes : 0),
      lookPos(0), lookLeft(0), line(0), column(0), prevLine(0), prevColumn(0), tokenLine(0),
      tokenColumn(0)
{
}

void QeXmlTextReader::setStream(QeStream* newStream)
{
    QeXmlReaderCore::setStream(newStream);
    // Bytes still buffered came from the old stream.
    resetInput();
}

void QeXmlTextReader::resetInput()
{
    lookPos = 0;
    lookLeft = 0;
}

void QeXmlTextReader::setLookahead(const uint8_t* bytes, uint32_t count)
{
    // Replaces whatever was buffered. It has to come before open, which takes these bytes as the
    // start of the document.
    if (count > sizeof(look))
        count = sizeof(look);
    memcpy(look, bytes, count);
    lookPos = 0;
    lookLeft = count;
}

bool QeXmlTextReader::refill()
{
    // Call only when the look-ahead is used up, since its content is dropped. A read error and the
    // end of the stream both give false, so callers treat them alike.
    lookPos = 0;
    lookLeft = 0;
    if (stream == nullptr)
        return false;
    uint32_t count = 0;
    if (stream->read(look, sizeof(look), &count) != QE_OK || count > sizeof(look))
        return false;
    lookLeft = count;
    return count != 0;
}

// A line feed starts a new line; a carriage return takes no column.
static inline void advancePosition(uint8_t c, uint32_t* line, uint32_t* column)
{
    if (c == '\n') {
        ++*line;
        *column = 0;
    } else if (c != '\r') {
        ++*column;
    }
}

inline int QeXmlTextReader::readByte()
{
    if (lookLeft == 0 && !refill())
        return -1;
    uint8_t c = look[lookPos++];
    --lookLeft;
    // Saved for putBack, which can therefore undo one byte only.
    prevLine = line;
    prevColumn = column;
    advancePosition(c, &line, &column);
    return c;
}

inline void QeXmlTextReader::putBack()
{
    // Only ever right after readByte, which leaves the byte in the look-ahead.
    --lookPos;
    ++lookLeft;
    // Restored rather than counted back, because a line feed has already overwritten the old
    // column.
    line = prevLine;
    column = prevColumn;
}

QEerrno QeXmlTextReader::fail(QEerrno code, const char* reason)
{
    // The position goes back to the start of the token, so the report and later queries name the
    // place where the bad token begins. Counters run from 0, hence the + 1 when printed.
    line = tokenLine;
    column = tokenColumn;
    if (reason != nullptr)
        qeTrace("[QeXmlTextReader] %s at line %u, column %u\n", reason, line + 1, column + 1);
    else if (code == QE_EILSEQ)
        qeTrace("[QeXmlTextReader] malformed document at line %u, column %u\n", line + 1, column + 1);
    else
        qeTrace("[QeXmlTextReader] token at line %u, column %u ends early\n", line + 1, column + 1);
    // Closes the reader but leaves line and column alone. Callers see from opened that the failure
    // has been reported.
    reset();
    return code;
}

QEerrno QeXmlTextReader::malformed()
{
    return fail(QE_EILSEQ);
}

bool QeXmlTextReader::endMatches(const char* elementName, const char* endText) const
{
    return strcmp(elementName, endText) == 0;
}

uint32_t QeXmlTextReader::lineNumber() const
{
    return line + 1;
}

uint32_t QeXmlTextReader::columnNumber() const
{
    return column + 1;
}

uint32_t QeXmlTextReader::byteOffset() const
{
    if (stream == nullptr)
        return 0;
    uint32_t position = stream->tell();
    // The stream is ahead by the bytes still buffered: at 128 with 28 unread, 100 are consumed.
    // The comparison keeps the subtraction from wrapping.
    return position > lookLeft ? position - lookLeft : 0;
}

QEerrno QeXmlTextReader::open()
{
    if (opened)
        return QE_EALREADY;
    if (stream == nullptr || !stream->canRead())
        return QE_EINVAL;
    QEerrno err = beginOpen();
    if (err != QE_OK)
        return err;
    line = column = 0;
    tokenLine = tokenColumn = 0;

    // Gather three bytes without consuming them, so a short stream read cannot strand them.
    if (lookLeft < 3) {
        // Bytes left from setLookahead move to the front so that the rest of the buffer can be
        // filled; the ranges may overlap.
        memmove(look, look + lookPos, lookLeft);
        lookPos = 0;
        while (lookLeft < 3) {
            uint32_t count = 0;
            // A document of fewer than three bytes ends here as malformed.
            if (stream->read(look + lookLeft, sizeof(look) - lookLeft, &count) != QE_OK || count == 0)
                return fail(QE_EILSEQ);
            lookLeft += count;
        }
    }
    // A UTF-16 document shows a byte-order mark or a zero byte beside its first '<'.
    const uint8_t* head = look + lookPos;
    if ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF) || (head[0] == 0 && head[1] == '<') ||
        (head[0] == '<' && head[1] == 0))
        return fail(QE_EILSEQ, "UTF-16 is not supported (the document must be UTF-8)");
    if (memcmp(look + lookPos, "\xEF\xBB\xBF", 3) == 0) {
        lookPos += 3; // the byte-order mark counts for no column
        lookLeft -= 3;
    }

    err = readToken();
    // Any failure of the first token becomes 86; it is reported here only if readToken has not
    // done so.
    if (err != QE_OK)
        return opened ? fail(QE_EILSEQ) : QE_EILSEQ;
    uint32_t topAt = topEntry();
    if (entryType(topAt) == QE_XML_PROCESSING) {
        // A processing instruction as the first token must have a target that begins with xml;
        // otherwise open fails.
        if (strncmp(entryText(topAt), "xml", 3) != 0)
            return fail(QE_EILSEQ);
        // Only the base entry remains, so the first nextToken reads a fresh token.
        popEntry(); // the declaration: its attributes are not used
        return QE_OK;
    }
    // Without this the first nextToken would read a second token on top of the one already there,
    // and the first would never be returned.
    setPending(true);
    return QE_OK;
}

QEerrno QeXmlTextReader::nextElement()
{
    // Steps over one token of whatever kind, an element together with all its children.
    QeXmlToken token;
    QEerrno err = nextToken(&token);
    if (err != QE_OK)
        return err;
    return leaveElement();
}

QEerrno QeXmlTextReader::skipComment()
{
    // Counts the current run of dashes, so "--->" ends the comment too. Nothing is stored, so a
    // skipped comment may be larger than the workspace.
    uint32_t dashes = 0;
    for (;;) {
        int c = readByte();
        if (c <= 0)
            return fail(QE_EIO);
        if (c == '>' && dashes >= 2)
            return QE_OK;
        dashes = c == '-' ? dashes + 1 : 0;
    }
}

QEerrno QeXmlTextReader::detectKind(Kind* kind)
{
    // readToken has made sure that a byte is buffered, so this read cannot hit the end and putBack
    // is allowed.
    int c = readByte();
    if (c != '<') {
        putBack();
        *kind = KindText;
        return QE_OK;
    }
    c = readByte();
    if (c < 0)
        return fail(QE_EIO);
    if (c == '!') {
        c = readByte();
        if (c == '-') {
            c = readByte();
            if (c < 0)
                return fail(QE_EIO);
            if (c != '-')
                return fail(QE_EILSEQ);
            *kind = KindComment;
            return QE_OK;
        }
        if (c == '[') {
            // Matched byte by byte because the marker may be split between two refills.
            for (const char* p = "CDATA["; *p != '\0'; ++p) {
                c = readByte();
                if (c < 0)
                    return fail(QE_EIO);
                if (c != *p)
                    return fail(QE_EILSEQ);
            }
            *kind = KindCData;
            return QE_OK;
        }
        return fail(c < 0 ? QE_EIO : QE_EILSEQ); // "<!DOCTYPE" and other markup
    }
    if (c == '?') {
        *kind = KindProcessing;
        return QE_OK;
    }
    if (c == '/') {
        *kind = KindEnd;
        return QE_OK;
    }
    // The byte after '<' already belongs to the name, so it goes back for readContent.
    putBack();
    *kind = KindElement;
    return QE_OK;
}

QEerrno QeXmlTextReader::readContent(Kind kind, uint32_t* length)
{
    uint32_t capacity = freeTextBytes();
    if (capacity == 0)
        return fail(QE_EIO, "token does not fit the workspace");
    // The text is written into free space above the top entry. Until readToken calls pushEntry it
    // is not part of the stack, so a failure here leaves no half entry.
    char* out = newEntryText();
    uint32_t n = 0;
    // Text runs up to '<', the other kinds up to '>'. A zero byte stops both, since it would end
    // the stored text early.
    const uint8_t stopClass = (kind == KindText ? ClassLess : ClassGreater) | ClassZero;
    // The position is counted in local copies during the scan and must be written back before
    // readByte, putBack or a failure uses the members.
    uint32_t atLine = line;
    uint32_t atColumn = column;
    for (;;) {
        if (lookLeft == 0 && !refill()) {
            line = atLine;
            column = atColumn;
            return fail(QE_EIO, "document ends inside a token");
        }
        const uint8_t* p = look + lookPos;
        uint32_t avail = lookLeft;
        uint32_t i = 0;
        for (; i < avail; ++i) {
            if ((kChars.c[p[i]] & stopClass) != 0)
                break;
            advancePosition(p[i], &atLine, &atColumn);
        }
        // Equality fails as well, which keeps one byte for the terminator: a capacity of 10 takes
        // 9 bytes of text.
        if (n + i >= capacity) {
            line = atLine;
            column = atColumn;
            return fail(QE_EIO, "token does not fit the workspace");
        }
        memcpy(out + n, p, i);
        n += i;
        lookPos += i;
        lookLeft -= i;
        // The buffer ended before a stop byte, so the token goes on in the next refill.
        if (i == avail)
            continue;
        line = atLine;
        column = atColumn;
        if (p[i] == 0)
            return fail(QE_EIO, "zero byte inside a token");
        readByte(); // the stop byte
        atLine = line;
        atColumn = column;
        if (kind == KindText) {
            putBack(); // '<' starts the next token
            break;
        }
        if (kind == KindElement || kind == KindEnd)
            break;
        // Here '>' ends the token only after a '?', which was copied as content and is cut off
        // again.
        if (kind == KindProcessing && n >= 1 && out[n - 1] == '?') {
            n -= 1;
            break;
        }
        // The test looks at the copied text, not the look-ahead, so it also works when "--" and
        // '>' came in different refills. For "a-->" the copy is "a--" and n drops from 3 to 1.
        if (kind == KindComment && n >= 2 && out[n - 2] == '-' && out[n - 1] == '-') {
            n -= 2;
            break;
        }
        if (kind == KindCData && n >= 2 && out[n - 2] == ']' && out[n - 1] == ']') {
            n -= 2;
            break;
        }
        if (n + 1 >= capacity)
            return fail(QE_EIO, "token does not fit the workspace");
        // This '>' did not end the token, so it is content and the scan goes on.
        out[n++] = '>';
    }
    out[n] = '\0';
    *length = n;
    return QE_OK;
}

QEerrno QeXmlTextReader::readToken()
{
    for (;;) {
        // White space between tokens.
        for (;;) {
            if (lookLeft == 0 && !refill())
                break;
            const uint8_t* p = look + lookPos;
            uint32_t i = 0;
            for (; i < lookLeft; ++i) {
                if ((kChars.c[p[i]] & ClassSpace) == 0)
                    break;
                advancePosition(p[i], &line, &column);
            }
            lookPos += i;
            lookLeft -= i;
            // White space may fill the whole buffer, so the skip repeats after a refill. Text
            // therefore starts at its first other character and keeps its trailing space: "  hi "
            // is stored as "hi ". Space alone between two tags gives no token.
            if (lookLeft != 0)
                break;
        }
        // Kept for fail, which reports this place whatever part of the token goes wrong.
        tokenLine = line;
        tokenColumn = column;
        // A zero byte between tokens counts as the end of the document, like the end of the
        // stream.
        if (lookLeft == 0 || look[lookPos] == 0) {
            if (freeTextBytes() == 0)
                return fail(QE_EIO);
            newEntryText()[0] = '\0';
            pushEntry(QE_XML_END_OF_DOCUMENT, 0, 0, 1);
            return QE_OK;
        }

        Kind kind;
        QEerrno err = detectKind(&kind);
        if (err != QE_OK)
            return err;
        if (kind == KindComment && skipComments) {
            err = skipComment();
            if (err != QE_OK)
                return err;
            // Starts over with the white space after the comment. Text on both sides of a skipped
            // comment thus arrives as two tokens.
            continue;
        }

        uint32_t n = 0;
        err = readContent(kind, &n);
        if (err != QE_OK)
            return err;
        char* text = newEntryText();
        switch (kind) {
        case KindElement:
        case KindProcessing: {
            uint8_t open = 0;
            if (kind == KindElement) {
                open = 1;
                // For <a/> the content is "a/". The slash is removed before parseTag would refuse
                // it, and the cleared flag makes nextToken treat the element as a leaf.
                if (n > 0 && text[n - 1] == '/') { // an empty element
                    open = 0;
                    text[--n] = '\0';
                }
            }
            uint16_t count = 0;
            uint32_t used = 0;
            // Works inside the new entry's text and leaves the name followed by the pairs, the
            // layout the attribute cursor expects.
            if (parseTag(text, n, &count, &used) != QE_OK)
                return fail(QE_EILSEQ);
            pushEntry(kind == KindElement ? QE_XML_ELEMENT_START : QE_XML_PROCESSING, open, count, used);
            return QE_OK;
        }
        case KindEnd: {
            uint32_t r = 0;
            while (r < n && isSpace(text[r]))
                ++r;
            uint32_t start = r;
            while (r < n && !isSpace(text[r]))
                ++r;
            uint32_t length = r - start;
            // Only the form of the name is checked here. Whether it closes the right element is
            // found out by skipChildren when that element is left.
            if (!isValidName(text + start, length))
                return fail(QE_EILSEQ);
            memmove(text, text + start, length);
            text[length] = '\0';
            pushEntry(QE_XML_ELEMENT_END, 0, 0, length + 1);
            return QE_OK;
        }
        case KindText:
        case KindComment:
            // Decoding can only shorten the text, so the terminator still fits. CDATA below is
            // pushed as written, with '&' left alone.
            n = decodeEntities(text, n);
            text[n] = '\0';
            pushEntry(kind == KindText ? QE_XML_TEXT : QE_XML_COMMENT, 0, 0, n + 1);
            return QE_OK;
        case KindCData:
            pushEntry(QE_XML_CDATA, 0, 0, n + 1);
            return QE_OK;
        }
        return fail(QE_EILSEQ);
    }
}

} // namespace qevo
