// State machine shared by the text and binary document readers: the entry stack in the
// workspace block, the current element, the pending token and the attribute cursor. A form
// supplies readToken, which pushes exactly one entry (or fails).
//
// Entry layout (packed, byte-aligned): 16-bit length of what follows, type byte, open-flag
// byte, 16-bit attribute count, then the token's text and, for elements, name/value texts,
// all zero-terminated; the last byte of an entry is always zero. The bottom entry is an
// empty base entry.
#pragma once
#include "base/core/xml/QeXmlReader.h"

namespace qevo {

class QeXmlReaderCore : public QeIXmlReader {
public:
    ~QeXmlReaderCore() override; // returns the stack block to the pool

    void setStream(QeStream* stream) override;
    QeStream* getStream() const override;
    QEerrno close() override;
    QEerrno nextToken(QeXmlToken* out) override;
    QEerrno currentElement(QeXmlToken* out) override;
    QEerrno leaveElement() override;
    QEerrno firstAttribute() override;
    QEerrno nextAttribute(QeTextValueReader* out) override;
    QEerrno currentAttribute(QeTextValueReader* out) override;
    uint32_t depth() const override;
    void setSkipComments(bool skip) override;
    void reset() override;

    bool isOpen() const { return opened; }

protected:
    static const uint32_t kEntryHeader = 6; // length, type, flag, count
    // Popping walks the stack from its base; this bound keeps that walk short for any
    // document. No token can use more (its entry length is 16 bits).
    static const uint32_t kMaxStackBytes = 65536;

    QeXmlReaderCore(QeStream* stream, QeIAllocPool* pool, uint32_t stackBytes);

    // Pushes one entry for the next token of the document. Failures leave the stack as it was.
    virtual QEerrno readToken() = 0;
    // Whether an element end closes the element of that name.
    virtual bool endMatches(const char* elementName, const char* endText) const = 0;
    // Reports a malformed document, resets and returns 86.
    virtual QEerrno malformed() = 0;
    // Empties the form's input look-ahead.
    virtual void resetInput() = 0;

    // Takes the stack block (once) and starts with the base entry; 12 when the pool fails.
    QEerrno beginOpen();

    // Free bytes for the text of a new entry (terminator included), at most what the 16-bit
    // entry length can describe; 0 when not even the header fits.
    uint32_t freeTextBytes() const;
    char* newEntryText() { return reinterpret_cast<char*>(stack + end + kEntryHeader); }
    // Commits the entry whose text (textBytes, terminator included) was written at newEntryText.
    void pushEntry(uint8_t type, uint8_t open, uint16_t count, uint32_t textBytes);
    void popEntry();
    uint32_t previousEntry(uint32_t offset) const;
    uint32_t nextEntry(uint32_t offset) const;
    uint8_t entryType(uint32_t offset) const { return stack[offset + 2]; }
    uint8_t entryOpen(uint32_t offset) const { return stack[offset + 3]; }
    uint16_t entryCount(uint32_t offset) const;
    const char* entryText(uint32_t offset) const { return reinterpret_cast<const char*>(stack + offset + kEntryHeader); }
    uint32_t entryCountTotal() const { return entryTotal; }
    uint32_t topEntry() const { return top; }
    // The first token read by open stays pending until the first nextToken returns it.
    void setPending(bool value) { pending = value; }

    QeStream* stream;
    bool opened;
    bool skipComments;

private:
    QEerrno skipChildren(uint32_t elementEntry);
    void rewindCursor(uint32_t entry);
    uint32_t enteredTop() const; // topmost entered entry; 0 (the base) when none

    QeIAllocPool* pool;
    uint8_t* stack;      // workspace block from pool
    uint32_t stackSize;
    uint32_t top;        // offset of the top entry
    uint32_t end;        // offset just past the top entry
    uint32_t entryTotal; // entries, the base included; 0 while closed
    const char* current; // text of the element whose children are read, or null
    bool pending;        // the top entry was read but not returned
    // Attribute cursor.
    uint32_t attrEntry;
    uint32_t attrIndex;
    uint32_t attrPos;    // offset of the next name
    const char* lastName;
    const char* lastValue;
};

} // namespace qevo
