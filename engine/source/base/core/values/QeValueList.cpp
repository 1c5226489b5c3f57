// Value lists and their document reader.
#include "base/core/values/QeValueList.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlReader.h"

#include <cstring>

#include <new>

namespace qevo {

// Keeps named values and nested lists in singly linked chains whose nodes and boxes come from the
// list's pool, and fills them from an XML reader. Adding a value first builds a box and then links
// it at the head, so a lookup, which walks from the head, meets the newest entry first. Reading
// recurses once per nested "values" element and stores through the same adding methods that direct
// callers use. A wish for complete texts must be set before reading, because a child list copies
// that flag when it is created.
QeValueList* QeValueList::create(QeIAllocPool& pool)
{
    void* block = pool.allocate(sizeof(QeValueList), alignof(QeValueList));
    if (block == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return new (block) QeValueList(pool);
}

QeValueList::QeValueList(QeIAllocPool& ownerPool) : pool(&ownerPool), values(nullptr), children(nullptr)
{
}

// Releases the boxes and child lists together with their nodes. Destroying a child runs this
// destructor again one level down, so stack use follows the nesting depth.
QeValueList::~QeValueList()
{
    while (values != nullptr) {
        ValueNode* node = values;
        // The next pointer is taken before the node goes back to the pool; afterwards the node
        // must not be read.
        values = node->next;
        QeValueBox::destroy(node->value);
        pool->deallocate(node);
    }
    while (children != nullptr) {
        ChildNode* node = children;
        children = node->next;
        node->child->destroy();
        pool->deallocate(node);
    }
}

void QeValueList::destroy()
{
    // The pool pointer is saved first because the member is gone once the destructor has run. The
    // list's own memory is returned last, which works only for a list placed in a block of this
    // pool, as create does.
    QeIAllocPool* owner = pool;
    this->~QeValueList();
    owner->deallocate(this);
}

QeTypedValue* QeValueList::getValue(const char* name)
{
    QeValueName key;
    key.set(name);
    // Linear walk from the newest node. After adding "a" as 1 and then "a" as 2, this returns the
    // box with 2, while the box with 1 stays linked behind it.
    for (ValueNode* node = values; node != nullptr; node = node->next) {
        if (node->name == key)
            return node->value;
    }
    return nullptr;
}

QeIValueTree* QeValueList::getChild(const char* name)
{
    QeValueName key;
    key.set(name);
    for (ChildNode* node = children; node != nullptr; node = node->next) {
        if (node->name == key)
            return node->child;
    }
    return nullptr;
}

// Takes over the box in every case: it is linked at the head, or destroyed when no node can be
// allocated. Callers must not touch it after a failure.
QEerrno QeValueList::pushValue(const char* name, QeValueBox* box)
{
    ValueNode* node = static_cast<ValueNode*>(pool->allocate(sizeof(ValueNode), alignof(ValueNode)));
    if (node == nullptr) {
        QeValueBox::destroy(box);
        return qeSetErrno(QE_ENOMEM);
    }
    node->name.set(name);
    node->next = values;
    node->value = box;
    values = node;
    return QE_OK;
}

QEerrno QeValueList::setFromText(const char* name, const QeValueType* type, const char* text)
{
    QeValueBox* box = nullptr;
    // The box is complete before the list changes, so a text that fails to parse leaves the list
    // as it was.
    QEerrno err = QeValueBox::createFromText(type, *pool, text, &box);
    return err != QE_OK ? err : pushValue(name, box);
}

QEerrno QeValueList::addValue(const char* name, const QeTypedValue& value)
{
    QeValueBox* box = nullptr;
    QEerrno err = QeValueBox::createCopy(value, *pool, &box);
    return err != QE_OK ? err : pushValue(name, box);
}

// Takes over the child even on failure, when it is destroyed here.
QEerrno QeValueList::addChild(const char* name, QeIValueTree* child)
{
    ChildNode* node = static_cast<ChildNode*>(pool->allocate(sizeof(ChildNode), alignof(ChildNode)));
    if (node == nullptr) {
        if (child != nullptr)
            child->destroy();
        return QE_ENOMEM;
    }
    node->name.set(name);
    node->next = children;
    // Unchecked cast: the child must really be a QeValueList. Another kind of value tree would be
    // undefined behaviour.
    node->child = static_cast<QeValueList*>(child);
    children = node;
    return QE_OK;
}

// Both capacities are ignored, since nodes are allocated one at a time. The new list belongs to
// the caller until it is passed to addChild.
QEerrno QeValueList::createChild(uint32_t, uint32_t, QeIValueTree** out)
{
    QeValueList* list = create(*pool);
    if (list == nullptr)
        return QE_ENOMEM;
    // Copied once; changing the flag on the parent later does not reach children that already
    // exist.
    list->completeText = completeText;
    *out = list;
    return QE_OK;
}

} // namespace qevo

namespace qevo {

// Traces the reader's position and returns the recorded code, so callers can report and return in
// one statement.
static QEerrno malformedValues(QeIXmlReader& reader, const char* what)
{
    qeTrace("Value list: %s at line %u, column %u\n", what, reader.lineNumber(), reader.columnNumber());
    return qeSetErrno(QE_EIO);
}

QEerrno QeValueList::readXml(QeIXmlReader& reader)
{
    return readXmlLevel(reader, 0);
}

QEerrno QeValueList::setCheckedText(QeIXmlReader& reader, const char* name, const QeValueType* type, const char* text)
{
    // Checked before anything is stored, so a refused text adds no value. With the flag off, only
    // the parse in setFromText decides.
    if (completeText && !qeIsCompleteValueText(type, text)) {
        qeTrace("Value list: \"%s\" is not a %s: \"%s\"\n", name, type->getName(), text);
        return malformedValues(reader, "malformed value");
    }
    return setFromText(name, type, text);
}

// One "value" element, entered: its attributes in any order, the text attribute or first text.
QEerrno QeValueList::readXmlValue(QeIXmlReader& reader)
{
    char name[16] = {};
    char typeName[17] = {};
    bool haveName = false;
    bool haveType = false;
    const QeValueType* type = nullptr;
    const char* text = nullptr;
    QeTextValueReader attribute;
    reader.firstAttribute();
    while (reader.nextAttribute(&attribute) == QE_OK) {
        if (strcmp(attribute.name, "name") == 0) {
            qeStringCopy(name, attribute.value, sizeof(name));
            haveName = true;
        } else if (strcmp(attribute.name, "type") == 0) {
            haveType = true;
            // Longer than 15 characters names no type; the lookup refuses it.
            if (strlen(attribute.value) < sizeof(typeName))
                type = qeFindValueTypeByName(attribute.value);
            qeStringCopy(typeName, attribute.value, sizeof(typeName));
        } else if (strcmp(attribute.name, "value") == 0) {
            text = attribute.value;
        }
    }
    if (!haveName || !haveType)
        return malformedValues(reader, "\"value\" without a name or type");
    if (type == nullptr) {
        qeTrace("Value list: unknown type \"%s\"\n", typeName);
        return malformedValues(reader, "unknown value type");
    }
    // The attribute takes precedence; the element's content is then not looked at.
    if (text != nullptr)
        return setCheckedText(reader, name, type, text);
    QeXmlToken token;
    // Only the first token inside the element counts, so a comment ahead of the text is refused as
    // a missing text.
    if (reader.nextToken(&token) != QE_OK)
        return malformedValues(reader, "\"value\" without a text");
    QEerrno err = token.type == QE_XML_TEXT || token.type == QE_XML_CDATA
                      ? setCheckedText(reader, name, type, token.text)
                      : malformedValues(reader, "\"value\" without a text");
    // Leaves the text token entered above; the element itself is left by readXmlLevel.
    reader.leaveElement();
    return err;
}

QEerrno QeValueList::readXmlLevel(QeIXmlReader& reader, uint32_t depth)
{
    // Bounds the recursion. The top level is depth 0 and a depth of 32 still passes, so the 33rd
    // nested "values" is refused, after its empty list was attached.
    if (depth > kMaxXmlDepth)
        return malformedValues(reader, "value lists nested too deeply");
    QeXmlToken token;
    while (reader.nextToken(&token) == QE_OK) {
        QEerrno err = QE_OK;
        // Comments store nothing, but still reach the leaveElement below.
        if (token.type == QE_XML_COMMENT) {
        } else if (token.type == QE_XML_ELEMENT_START && strcmp(token.text, "values") == 0) {
            QeTextValueReader attribute;
            reader.firstAttribute();
            if (reader.findAttribute("name", &attribute) != QE_OK) {
                qeTrace("Value list: \"values\" without a name at line %u\n", reader.lineNumber());
                err = qeSetErrno(QE_EDOOFUS);
            } else {
                char name[16];
                qeStringCopy(name, attribute.value, sizeof(name));
                QeIValueTree* child = nullptr;
                err = createChild(0, 0, &child);
                if (err == QE_OK)
                    err = addChild(name, child);
                // The child is attached before it is filled, so entries read before a failure stay
                // reachable and are freed with the parent. If attaching failed, the child is
                // already destroyed and must not be used.
                if (err == QE_OK)
                    err = static_cast<QeValueList*>(child)->readXmlLevel(reader, depth + 1);
            }
        } else if (token.type == QE_XML_ELEMENT_START && strcmp(token.text, "value") == 0) {
            err = readXmlValue(reader);
        } else {
            err = malformedValues(reader, "unexpected token in a value list");
        }
        // Pairs with the successful nextToken and runs before the error check, so the reader also
        // steps out of a refused entry, level by level as the recursion returns.
        reader.leaveElement();
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

} // namespace qevo
