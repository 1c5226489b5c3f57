// Entry stack and token walk shared by both document forms. Nesting lives only in the stack:
// entries below the top are always open elements, so leaving walks without recursion.
#include "base/core/xml/QeXmlReaderCore.h"

#include "base/core/values/QeTextValueReader.h"
#include "base/core/memory/QeAllocPool.h"

#include <cstring>

namespace qevo {

static uint16_t loadU16(const uint8_t* p)
{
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

QeXmlReaderCore::QeXmlReaderCore(QeStream* stream, QeIAllocPool* pool, uint32_t stackBytes)
    : m_stream(stream), m_open(false), m_skipComments(true), m_pool(pool), m_stack(nullptr),
      m_stackSize(stackBytes < kMaxStackBytes ? stackBytes : kMaxStackBytes),
      m_top(0), m_end(0), m_count(0), m_current(nullptr), m_pending(false), m_attrEntry(0), m_attrIndex(0),
      m_attrPos(0), m_lastName(nullptr), m_lastValue(nullptr)
{
}

QeXmlReaderCore::~QeXmlReaderCore()
{
    if (m_stack != nullptr)
        m_pool->deallocate(m_stack);
}

void QeXmlReaderCore::setStream(QeStream* stream)
{
    m_stream = stream;
}

QeStream* QeXmlReaderCore::getStream() const
{
    return m_stream;
}

QEerrno QeXmlReaderCore::beginOpen()
{
    if (m_stack == nullptr) {
        if (m_pool == nullptr || m_stackSize < 16)
            return QE_ENOMEM;
        m_stack = static_cast<uint8_t*>(m_pool->allocate(m_stackSize, 1));
        if (m_stack == nullptr)
            return QE_ENOMEM;
    }
    storeU16(m_stack, 5);
    m_stack[2] = QE_XML_ELEMENT_START;
    m_stack[3] = 1;
    storeU16(m_stack + 4, 0);
    m_stack[6] = 0;
    m_top = 0;
    m_end = 7;
    m_count = 1;
    m_current = nullptr;
    m_pending = false;
    m_attrEntry = 0;
    m_attrIndex = 0;
    m_attrPos = 0;
    m_lastName = nullptr;
    m_lastValue = nullptr;
    m_open = true;
    return QE_OK;
}

uint32_t QeXmlReaderCore::freeTextBytes() const
{
    if (m_end + kEntryHeader >= m_stackSize)
        return 0;
    uint32_t room = m_stackSize - m_end - kEntryHeader;
    const uint32_t largest = 0xFFFF - 4; // the entry length is 16 bits
    return room < largest ? room : largest;
}

void QeXmlReaderCore::pushEntry(uint8_t type, uint8_t open, uint16_t count, uint32_t textBytes)
{
    uint8_t* entry = m_stack + m_end;
    storeU16(entry, uint16_t(4 + textBytes));
    entry[2] = type;
    entry[3] = open;
    storeU16(entry + 4, count);
    m_top = m_end;
    m_end += kEntryHeader + textBytes;
    ++m_count;
}

uint32_t QeXmlReaderCore::previousEntry(uint32_t offset) const
{
    uint32_t at = 0;
    for (;;) {
        uint32_t next = at + 2 + loadU16(m_stack + at);
        if (next >= offset)
            return at;
        at = next;
    }
}

uint32_t QeXmlReaderCore::nextEntry(uint32_t offset) const
{
    return offset + 2 + loadU16(m_stack + offset);
}

void QeXmlReaderCore::popEntry()
{
    m_end = m_top;
    m_top = m_top == 0 ? 0 : previousEntry(m_top);
    --m_count;
}

uint16_t QeXmlReaderCore::entryCount(uint32_t offset) const
{
    return loadU16(m_stack + offset + 4);
}

uint32_t QeXmlReaderCore::depth() const
{
    if (m_count == 0)
        return 0;
    return m_count - 1 - (m_pending ? 1 : 0);
}

uint32_t QeXmlReaderCore::enteredTop() const
{
    if (depth() == 0)
        return 0;
    return m_pending ? previousEntry(m_top) : m_top;
}

void QeXmlReaderCore::rewindCursor(uint32_t entry)
{
    m_attrEntry = entry;
    m_attrIndex = 0;
    m_attrPos = uint32_t(skipText(entryText(entry)) - reinterpret_cast<const char*>(m_stack));
    m_lastName = nullptr;
    m_lastValue = nullptr;
}

QEerrno QeXmlReaderCore::nextToken(QeXmlToken* out)
{
    if (!m_open)
        return QE_EIO;
    if (m_current == nullptr && depth() > 0)
        return QE_ENOMSG;
    if (!m_pending) {
        QEerrno err = readToken();
        if (err != QE_OK)
            return err;
        m_pending = true;
    }
    uint8_t type = entryType(m_top);
    if (type == QE_XML_ELEMENT_END) {
        if (m_current == nullptr)
            return malformed();
        return QE_ENOMSG;
    }
    if (type == QE_XML_END_OF_DOCUMENT)
        return QE_ENOMSG;
    out->type = type;
    out->text = entryText(m_top);
    out->hasAttributes = entryCount(m_top) != 0 ? 1 : 0;
    m_pending = false;
    rewindCursor(m_top);
    m_current = type == QE_XML_ELEMENT_START && entryOpen(m_top) != 0 ? out->text : nullptr;
    return QE_OK;
}

QEerrno QeXmlReaderCore::currentElement(QeXmlToken* out)
{
    if (!m_open)
        return QE_EIO;
    uint8_t type = entryType(m_top);
    if (m_count <= 1 || type == QE_XML_ELEMENT_END || type == QE_XML_END_OF_DOCUMENT)
        return QE_ENOMSG;
    out->type = type;
    out->text = entryText(m_top);
    out->hasAttributes = entryCount(m_top) != 0 ? 1 : 0;
    return QE_OK;
}

QEerrno QeXmlReaderCore::skipChildren(uint32_t elementEntry)
{
    QeXmlToken token;
    for (;;) {
        QEerrno err = nextToken(&token);
        if (err == QE_OK) {
            if (m_current == nullptr) { // a leaf: left at once
                popEntry();
                m_current = entryText(m_top);
            }
            continue; // an open element: its children come next
        }
        if (err != QE_ENOMSG)
            return err;
        if (entryType(m_top) != QE_XML_ELEMENT_END)
            return malformed(); // the document ended inside the element
        uint32_t owner = previousEntry(m_top);
        if (!endMatches(entryText(owner), entryText(m_top)))
            return malformed();
        if (owner == elementEntry)
            return QE_OK;
        popEntry();
        popEntry();
        m_pending = false;
        m_current = entryText(m_top);
    }
}

QEerrno QeXmlReaderCore::leaveElement()
{
    if (!m_open || depth() == 0)
        return QE_EIO;
    if (m_current != nullptr) {
        QEerrno err = skipChildren(enteredTop());
        if (err != QE_OK)
            return err;
        while (m_count > 1 && entryType(m_top) != QE_XML_ELEMENT_START)
            popEntry();
    }
    popEntry();
    m_pending = false;
    m_current = m_count > 1 ? entryText(m_top) : nullptr;
    if (m_count > 1)
        rewindCursor(m_top);
    else
        m_lastName = m_lastValue = nullptr;
    return QE_OK;
}

QEerrno QeXmlReaderCore::close()
{
    if (!m_open)
        return QE_EIO;
    while (depth() != 0) {
        if (leaveElement() != QE_OK)
            return m_open ? malformed() : QE_EILSEQ;
    }
    QeXmlToken token;
    for (;;) {
        QEerrno err = nextToken(&token);
        if (err == QE_ENOMSG)
            break;
        if (err == QE_OK)
            err = leaveElement();
        if (err != QE_OK)
            return m_open ? malformed() : QE_EILSEQ;
    }
    if (entryType(m_top) != QE_XML_END_OF_DOCUMENT)
        return malformed();
    reset();
    return QE_OK;
}

QEerrno QeXmlReaderCore::firstAttribute()
{
    if (!m_open)
        return QE_EIO;
    uint32_t entry = enteredTop();
    if (entry == 0)
        return QE_EIO;
    rewindCursor(entry);
    return QE_OK;
}

QEerrno QeXmlReaderCore::nextAttribute(QeTextValueReader* out)
{
    if (!m_open)
        return QE_EIO;
    uint32_t entry = enteredTop();
    if (entry == 0)
        return QE_EIO;
    if (entry != m_attrEntry)
        rewindCursor(entry);
    if (m_attrIndex >= entryCount(entry))
        return QE_ENOMSG;
    const char* name = reinterpret_cast<const char*>(m_stack + m_attrPos);
    const char* value = skipText(name);
    m_attrPos = uint32_t(skipText(value) - reinterpret_cast<const char*>(m_stack));
    ++m_attrIndex;
    m_lastName = name;
    m_lastValue = value;
    out->name = name;
    out->value = value;
    return QE_OK;
}

QEerrno QeXmlReaderCore::currentAttribute(QeTextValueReader* out)
{
    if (!m_open || m_lastName == nullptr)
        return QE_EIO;
    out->name = m_lastName;
    out->value = m_lastValue;
    return QE_OK;
}

void QeXmlReaderCore::setSkipComments(bool skip)
{
    m_skipComments = skip;
}

void QeXmlReaderCore::reset()
{
    m_open = false;
    m_top = 0;
    m_end = 0;
    m_count = 0;
    m_current = nullptr;
    m_pending = false;
    m_attrEntry = 0;
    m_attrIndex = 0;
    m_lastName = nullptr;
    m_lastValue = nullptr;
    resetInput();
}

} // namespace qevo
