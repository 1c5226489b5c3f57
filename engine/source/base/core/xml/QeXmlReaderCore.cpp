// Entry stack and token walk shared by both document forms. Nesting lives only in the stack:
// entries below the top are always open elements, so leaving walks without recursion.
#include "base/core/xml/QeXmlReaderCore.h"

#include "base/core/values/QeTextValueReader.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

static uint16_t loadU16(const uint8_t* p)
{
    // Entries are packed without padding, so a length can lie at an odd offset; memcpy avoids a
    // misaligned read. The byte order is the machine's own.
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

static void storeU16(uint8_t* p, uint16_t v)
{
    memcpy(p, &v, 2);
}

// Just past the terminator of a short text (names and values are a few bytes, where a
// library call costs more than the scan).
static const char* skipText(const char* p)
{
    while (*p != '\0')
        ++p;
    return p + 1;
}

// Only the size is fixed here, capped at kMaxStackBytes. The block itself is taken by beginOpen,
// so constructing a reader cannot fail for lack of memory.
QeXmlReaderCore::QeXmlReaderCore(QeStream* source, QeIAllocPool* ownerPool, uint32_t stackBytes)
    : stream(source), opened(false), skipComments(true), pool(ownerPool), stack(nullptr),
      stackSize(stackBytes < kMaxStackBytes ? stackBytes : kMaxStackBytes),
      top(0), end(0), entryTotal(0), current(nullptr), pending(false), attrEntry(0), attrIndex(0),
      attrPos(0), lastName(nullptr), lastValue(nullptr)
{
}

QeXmlReaderCore::~QeXmlReaderCore()
{
    if (stack != nullptr)
        pool->deallocate(stack);
}

void QeXmlReaderCore::setStream(QeStream* newStream)
{
    stream = newStream;
}

QeStream* QeXmlReaderCore::getStream() const
{
    return stream;
}

QEerrno QeXmlReaderCore::beginOpen()
{
    // The block outlives reset and is reused by later opens. The minimum of 16 holds the 7-byte
    // base entry and leaves 9 bytes: one more header and 3 bytes of text.
    if (stack == nullptr) {
        if (pool == nullptr || stackSize < 16)
            return QE_ENOMEM;
        stack = static_cast<uint8_t*>(pool->allocate(stackSize, 1));
        if (stack == nullptr)
            return QE_ENOMEM;
    }
    // The base entry's length is 5: type, flag, two count bytes and the zero of its empty text.
    // With the length field itself that makes 7, the value given to end.
    storeU16(stack, 5);
    stack[2] = QE_XML_ELEMENT_START;
    stack[3] = 1;
    storeU16(stack + 4, 0);
    stack[6] = 0;
    top = 0;
    end = 7;
    entryTotal = 1;
    current = nullptr;
    pending = false;
    attrEntry = 0;
    attrIndex = 0;
    attrPos = 0;
    lastName = nullptr;
    lastValue = nullptr;
    // Set before the form has read anything, so a form whose first token fails has to reset to be
    // closed again.
    opened = true;
    return QE_OK;
}

uint32_t QeXmlReaderCore::freeTextBytes() const
{
    // At equality the header fits but no terminator would, so that also counts as full. With end
    // at 7 and a stack of 600, the result is 600 - 7 - 6 = 587.
    if (end + kEntryHeader >= stackSize)
        return 0;
    uint32_t room = stackSize - end - kEntryHeader;
    const uint32_t largest = 0xFFFF - 4; // the entry length is 16 bits
    return room < largest ? room : largest;
}

void QeXmlReaderCore::pushEntry(uint8_t type, uint8_t open, uint16_t count, uint32_t textBytes)
{
    // Nothing is checked here: the caller keeps textBytes within freeTextBytes. The stored length
    // leaves out its own two bytes, so the text "ab" with its zero gives 4 + 3 = 7 and the entry
    // takes 9.
    uint8_t* entry = stack + end;
    storeU16(entry, uint16_t(4 + textBytes));
    entry[2] = type;
    entry[3] = open;
    storeU16(entry + 4, count);
    top = end;
    end += kEntryHeader + textBytes;
    ++entryTotal;
}

uint32_t QeXmlReaderCore::previousEntry(uint32_t offset) const
{
    // Lengths only lead forward, so the walk starts at the base. With entries at 0, 7 and 16,
    // asking for 16 steps from 0 to 7, sees that the next one is 16 and returns 7.
    uint32_t at = 0;
    for (;;) {
        uint32_t next = at + 2 + loadU16(stack + at);
        if (next >= offset)
            return at;
        at = next;
    }
}

uint32_t QeXmlReaderCore::nextEntry(uint32_t offset) const
{
    return offset + 2 + loadU16(stack + offset);
}

void QeXmlReaderCore::popEntry()
{
    // end must take the old top before top moves down. The popped bytes are not cleared; the next
    // entry overwrites them.
    end = top;
    top = top == 0 ? 0 : previousEntry(top);
    --entryTotal;
}

uint16_t QeXmlReaderCore::entryCount(uint32_t offset) const
{
    return loadU16(stack + offset + 4);
}

uint32_t QeXmlReaderCore::depth() const
{
    if (entryTotal == 0)
        return 0;
    // The base entry and a pending one are not counted: base, an entered element and a pending
    // child give 3 - 1 - 1 = 1.
    return entryTotal - 1 - (pending ? 1 : 0);
}

uint32_t QeXmlReaderCore::enteredTop() const
{
    if (depth() == 0)
        return 0;
    return pending ? previousEntry(top) : top;
}

void QeXmlReaderCore::rewindCursor(uint32_t entry)
{
    attrEntry = entry;
    attrIndex = 0;
    // Attribute pairs follow the token's own text. For a token without attributes this offset lies
    // past the entry, and the count check in nextAttribute keeps it from being read.
    attrPos = uint32_t(skipText(entryText(entry)) - reinterpret_cast<const char*>(stack));
    lastName = nullptr;
    lastValue = nullptr;
}

QEerrno QeXmlReaderCore::nextToken(QeXmlToken* out)
{
    if (!opened)
        return QE_EIO;
    // No current element at a depth above 0 means that a leaf is entered: text, a comment or an
    // empty element. It has no children and must be left first.
    if (current == nullptr && depth() > 0)
        return QE_ENOMSG;
    // An element end or the end of the document stays pending, so repeated calls return 83 without
    // reading on.
    if (!pending) {
        QEerrno err = readToken();
        if (err != QE_OK)
            return err;
        pending = true;
    }
    uint8_t type = entryType(top);
    if (type == QE_XML_ELEMENT_END) {
        // An end tag at document level has no element to close.
        if (current == nullptr)
            return malformed();
        return QE_ENOMSG;
    }
    if (type == QE_XML_END_OF_DOCUMENT)
        return QE_ENOMSG;
    out->type = type;
    out->text = entryText(top);
    out->hasAttributes = entryCount(top) != 0 ? 1 : 0;
    // The entry turns from pending to entered in place, so depth grows by one without a copy.
    pending = false;
    rewindCursor(top);
    current = type == QE_XML_ELEMENT_START && entryOpen(top) != 0 ? out->text : nullptr;
    return QE_OK;
}

QEerrno QeXmlReaderCore::currentElement(QeXmlToken* out)
{
    if (!opened)
        return QE_EIO;
    uint8_t type = entryType(top);
    if (entryTotal <= 1 || type == QE_XML_ELEMENT_END || type == QE_XML_END_OF_DOCUMENT)
        return QE_ENOMSG;
    out->type = type;
    out->text = entryText(top);
    out->hasAttributes = entryCount(top) != 0 ? 1 : 0;
    return QE_OK;
}

QEerrno QeXmlReaderCore::skipChildren(uint32_t elementEntry)
{
    // Nested elements are entered on the stack instead of by recursion. Leaving a in
    // <a><b/>t<c></c></a> pops b and t as they come, enters c, pops it with its end, and stops at
    // the end of a.
    QeXmlToken token;
    for (;;) {
        QEerrno err = nextToken(&token);
        if (err == QE_OK) {
            if (current == nullptr) { // a leaf: left at once
                popEntry();
                current = entryText(top);
            }
            continue; // an open element: its children come next
        }
        if (err != QE_ENOMSG)
            return err;
        if (entryType(top) != QE_XML_ELEMENT_END)
            return malformed(); // the document ended inside the element
        // Leaves were popped at once, so the entry directly below an end is the open element it
        // must close.
        uint32_t owner = previousEntry(top);
        if (!endMatches(entryText(owner), entryText(top)))
            return malformed();
        // The end entry is still on top and pending here; leaveElement removes it.
        if (owner == elementEntry)
            return QE_OK;
        // The first pop removes the end, the second its element; the parent then becomes current
        // again.
        popEntry();
        popEntry();
        pending = false;
        current = entryText(top);
    }
}

QEerrno QeXmlReaderCore::leaveElement()
{
    if (!opened || depth() == 0)
        return QE_EIO;
    if (current != nullptr) {
        QEerrno err = skipChildren(enteredTop());
        if (err != QE_OK)
            return err;
        while (entryTotal > 1 && entryType(top) != QE_XML_ELEMENT_START)
            popEntry();
    }
    popEntry();
    pending = false;
    current = entryTotal > 1 ? entryText(top) : nullptr;
    // The cursor may still point into the popped entry, so it moves to the parent's first
    // attribute.
    if (entryTotal > 1)
        rewindCursor(top);
    else
        lastName = lastValue = nullptr;
    return QE_OK;
}

QEerrno QeXmlReaderCore::close()
{
    if (!opened)
        return QE_EIO;
    while (depth() != 0) {
        // A form that failed has already reported and reset itself; opened tells this apart, so an
        // error is not reported twice.
        if (leaveElement() != QE_OK)
            return opened ? malformed() : QE_EILSEQ;
    }
    QeXmlToken token;
    for (;;) {
        QEerrno err = nextToken(&token);
        if (err == QE_ENOMSG)
            break;
        if (err == QE_OK)
            err = leaveElement();
        if (err != QE_OK)
            return opened ? malformed() : QE_EILSEQ;
    }
    if (entryType(top) != QE_XML_END_OF_DOCUMENT)
        return malformed();
    reset();
    return QE_OK;
}

QEerrno QeXmlReaderCore::firstAttribute()
{
    if (!opened)
        return QE_EIO;
    uint32_t entry = enteredTop();
    if (entry == 0)
        return QE_EIO;
    rewindCursor(entry);
    return QE_OK;
}

QEerrno QeXmlReaderCore::nextAttribute(QeTextValueReader* out)
{
    if (!opened)
        return QE_EIO;
    uint32_t entry = enteredTop();
    if (entry == 0)
        return QE_EIO;
    // The cursor belongs to one entry. If another token is on top by now, reading starts at that
    // token's first attribute.
    if (entry != attrEntry)
        rewindCursor(entry);
    if (attrIndex >= entryCount(entry))
        return QE_ENOMSG;
    // For an entry at 7 holding a, id and 7, the text starts at 13 and the first name at 15. The
    // value is then at 18 and the next name would be at 20.
    const char* name = reinterpret_cast<const char*>(stack + attrPos);
    const char* value = skipText(name);
    attrPos = uint32_t(skipText(value) - reinterpret_cast<const char*>(stack));
    ++attrIndex;
    lastName = name;
    lastValue = value;
    out->name = name;
    out->value = value;
    return QE_OK;
}

QEerrno QeXmlReaderCore::currentAttribute(QeTextValueReader* out)
{
    // lastName is cleared by each rewind, so there is no current attribute until nextAttribute has
    // succeeded.
    if (!opened || lastName == nullptr)
        return QE_EIO;
    out->name = lastName;
    out->value = lastValue;
    return QE_OK;
}

void QeXmlReaderCore::setSkipComments(bool skip)
{
    skipComments = skip;
}

void QeXmlReaderCore::reset()
{
    opened = false;
    top = 0;
    end = 0;
    entryTotal = 0;
    current = nullptr;
    pending = false;
    attrEntry = 0;
    attrIndex = 0;
    lastName = nullptr;
    lastValue = nullptr;
    // Look-ahead bytes are dropped too, so a later open does not begin with leftovers of this
    // document.
    resetInput();
}

} // namespace qevo
