// The reading rules of the sound documents.
#include "architecture/high_level/sound/documents/QeSoundDocReader.h"

#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/config/QeSoundMapping.h"
#include "architecture/high_level/sound/documents/QeSoundStringTable.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/values/QeValueBindings.h"

#include <cstring>

namespace qevo {

// Reads sound documents as a strict walk over a forward XML reader, on which entering an element
// and leaving it must pair up. A caller enters the root, which checks the version, then enters
// children, looks up attributes of the element it stands in, and leaves. The property and mapping
// readers combine these steps and, on success, leave the elements they entered. On an error they
// return at once without leaving, so the reader's position is then no longer that of the caller's
// element. Names met on the way go to the string table if there is one.
bool qeSoundNameIs(const QeXmlToken& token, const char* name)
{
    return token.text != nullptr && strcmp(token.text, name) == 0;
}

bool qeSoundNameIsNoCase(const QeXmlToken& token, const char* name)
{
    return token.text != nullptr && qeStringCompareNoCase(token.text, name) == 0;
}

// The reader, pool, curve manager and string table belong to the caller. The string table may be
// null, in which case ids and guids are read as usual and their names are dropped.
QeSoundDocReader::QeSoundDocReader(QeIXmlReader& xmlReader, QeIAllocPool& tablePool, QeSoundCurveManager& curveManager,
                                   QeSoundStringTable* stringTable)
    : reader(xmlReader), pool(&tablePool), curves(curveManager), names(stringTable)
{
}

QEerrno QeSoundDocReader::enterRoot(const char* rootName, QeSoundDocHeader* header)
{
    QeXmlToken root;
    QEerrno err = reader.nextTokenOfType(QE_XML_ELEMENT_START, &root);
    if (err != QE_OK)
        return err;
    // The root name is matched without regard to case, unlike the children that enterNamedChild
    // checks.
    if (!qeSoundNameIsNoCase(root, rootName))
        return qeSetErrno(QE_ENOENT);
    const char* toolVersion = nullptr;
    QeValueBindings<4> bindings;
    bindings.add(QE_BIND_SIZE, "fileFormatMajorVersion", &header->majorVersion, true);
    bindings.add(QE_BIND_SIZE, "fileFormatMinorVersion", &header->minorVersion, true);
    bindings.add(QE_BIND_TEXT_ADDRESS, "toolVersion", &toolVersion, true);
    bindings.add(QE_BIND_TEXT_BUFFER, "name", header->name, true, sizeof(header->name));
    // Emptied before the parse, so a reused header does not keep an earlier document's name when
    // the parse writes none.
    header->name[0] = '\0';
    uint32_t found = 0;
    err = bindings.parseFour(reader, &found);
    if (err != QE_OK)
        return err;
    // The major version must match exactly, while a minor version may be older but not newer than
    // the supported one. The header is already filled in when this refuses the document.
    if (header->majorVersion != kSoundDocMajorVersion || header->minorVersion > kSoundDocMaxMinorVersion)
        return qeSetErrno(QE_EPERM);
    return QE_OK;
}

// Skips tokens other than element starts. The error that ends the loop comes from nextToken;
// callers with optional children take QE_ENOMSG as the end of the children.
QEerrno QeSoundDocReader::enterChild(QeXmlToken* out)
{
    for (;;) {
        const QEerrno err = reader.nextToken(out);
        if (err != QE_OK)
            return err;
        if (out->type == QE_XML_ELEMENT_START)
            return QE_OK;
        const QEerrno left = reader.leaveElement();
        if (left != QE_OK)
            return left;
    }
}

// The compare is exact. On a wrong name the child has already been entered, and wrongName lets
// each caller choose the error reported.
QEerrno QeSoundDocReader::enterNamedChild(const char* name, QEerrno wrongName, QeXmlToken* out)
{
    const QEerrno err = enterChild(out);
    if (err != QE_OK)
        return err;
    return qeSoundNameIs(*out, name) ? QE_OK : qeSetErrno(wrongName);
}

QEerrno QeSoundDocReader::leave()
{
    return reader.leaveElement();
}

// On success value is never null, since an attribute without a value reads as an empty text.
// Callers can therefore compare or parse it without a check of their own.
QEerrno QeSoundDocReader::lookUp(const char* name, const char** value)
{
    QeTextValueReader attribute;
    const QEerrno err = reader.findAttribute(name, &attribute);
    if (err != QE_OK)
        return err;
    *value = attribute.value != nullptr ? attribute.value : "";
    return QE_OK;
}

QEerrno QeSoundDocReader::lookUpUInt(const char* name, uint32_t* out)
{
    const char* text = nullptr;
    const QEerrno err = lookUp(name, &text);
    return err != QE_OK ? err : QeTextValueReader(name, text).readUInt(out);
}

QEerrno QeSoundDocReader::lookUpUInt64(const char* name, uint64_t* out)
{
    const char* text = nullptr;
    const QEerrno err = lookUp(name, &text);
    return err != QE_OK ? err : QeTextValueReader(name, text).readUInt64(out);
}

QEerrno QeSoundDocReader::lookUpInt(const char* name, int32_t* out)
{
    const char* text = nullptr;
    const QEerrno err = lookUp(name, &text);
    return err != QE_OK ? err : QeTextValueReader(name, text).readInt(out);
}

QEerrno QeSoundDocReader::lookUpFloat(const char* name, float* out)
{
    const char* text = nullptr;
    const QEerrno err = lookUp(name, &text);
    return err != QE_OK ? err : QeTextValueReader(name, text).readFloat(out);
}

QEerrno QeSoundDocReader::lookUpBool(const char* name, bool* out)
{
    const char* text = nullptr;
    const QEerrno err = lookUp(name, &text);
    return err != QE_OK ? err : QeTextValueReader(name, text).readBool(out);
}

QEerrno QeSoundDocReader::readCount(uint32_t* count)
{
    return lookUpUInt("count", count);
}

QEerrno QeSoundDocReader::readCountAndTotal(uint32_t* count, uint32_t* countTotal)
{
    // The total is looked up only after the count was read, so a failure on countTotal leaves
    // count already written.
    const QEerrno err = readCount(count);
    return err != QE_OK ? err : lookUpUInt("countTotal", countTotal);
}

QEerrno QeSoundDocReader::readIdAndName(uint32_t* id)
{
    QEerrno err = lookUpUInt("id", id);
    if (err != QE_OK)
        return err;
    const char* name = nullptr;
    // Only the id is required: a failed name look-up is ignored and the element still reads as
    // QE_OK.
    if (lookUp("name", &name) == QE_OK && names != nullptr)
        names->addIdName(*id, name);
    return QE_OK;
}

void QeSoundDocReader::recordGuidName(uint64_t guid, const char* name)
{
    if (name != nullptr && names != nullptr)
        names->addGuidName(guid, name);
}

// The next child as the property `name`: its value text stays valid until the element is left.
QEerrno QeSoundDocReader::enterPropertyChild(const char* name, const char** value)
{
    // The element's own name is not checked here; the child is recognised by its name attribute
    // alone.
    QeXmlToken token;
    const QEerrno err = enterChild(&token);
    return err == QE_OK ? enterProperty(name, value) : err;
}

// The property's name must match; its value text stays valid until the element is left.
QEerrno QeSoundDocReader::enterProperty(const char* name, const char** value)
{
    const char* propertyName = nullptr;
    QEerrno err = lookUp("name", &propertyName);
    if (err != QE_OK)
        return err;
    // Property names are compared without regard to case, and a mismatch fails the read, so
    // properties must come in the order in which the caller asks for them.
    if (qeStringCompareNoCase(propertyName, name) != 0)
        return qeSetErrno(QE_ENOENT);
    return lookUp("value", value);
}

QEerrno QeSoundDocReader::readFloatProperty(const char* name, float* out)
{
    const char* value = nullptr;
    QEerrno err = enterPropertyChild(name, &value);
    // Converted before leave, because the value text is valid only while the element is entered.
    if (err == QE_OK)
        err = QeTextValueReader(name, value).readFloat(out);
    return err != QE_OK ? err : leave();
}

QEerrno QeSoundDocReader::readIntProperty(const char* name, int32_t* out)
{
    const char* value = nullptr;
    QEerrno err = enterPropertyChild(name, &value);
    if (err == QE_OK)
        err = QeTextValueReader(name, value).readInt(out);
    return err != QE_OK ? err : leave();
}

QEerrno QeSoundDocReader::readBoolProperty(const char* name, bool* out)
{
    const char* value = nullptr;
    QEerrno err = enterPropertyChild(name, &value);
    if (err == QE_OK)
        err = QeTextValueReader(name, value).readBool(out);
    return err != QE_OK ? err : leave();
}

QEerrno QeSoundDocReader::readObjectProperty(const char* name, QeSoundObjectProperty* out, QeSoundMappingTable* mappings)
{
    const char* value = nullptr;
    QEerrno err = enterPropertyChild(name, &value);
    if (err != QE_OK)
        return err;
    // The result is not checked, so the outcome of this conversion does not stop the read of the
    // children below.
    QeTextValueReader(name, value).readFloat(&out->value);
    for (;;) {
        QeXmlToken child;
        err = enterChild(&child);
        // No more children is the normal way out of the loop; other errors end the read.
        if (err == QE_ENOMSG)
            break;
        if (err != QE_OK)
            return err;
        // Range and mapping list are both optional and may come in either order. A child of
        // another name falls through to the leave below and is skipped.
        if (qeSoundNameIsNoCase(child, "PropertyRange")) {
            err = lookUpFloat("value", &out->range);
            out->useRange = true;
        } else if (qeSoundNameIsNoCase(child, "GameParameterMappingList")) {
            err = readMappingList(mappings);
        }
        if (err == QE_OK)
            err = leave();
        if (err != QE_OK)
            return err;
    }
    return leave();
}

// The parse function has no way to report an error, so an unknown text yields whatever default
// that function returns, as with qeSoundParseVirtualMode, which gives 0 for it.
QEerrno QeSoundDocReader::readNamedTextProperty(const char* name, uint32_t (*parse)(const char*), uint32_t* out)
{
    QeXmlToken token;
    QEerrno err = enterChild(&token);
    if (err != QE_OK)
        return err;
    const char* propertyName = nullptr;
    const char* value = nullptr;
    QeValueBindings<2> bindings;
    bindings.add(QE_BIND_TEXT_ADDRESS, "name", &propertyName, true);
    bindings.add(QE_BIND_TEXT_ADDRESS, "value", &value, true);
    uint32_t found = 0;
    err = bindings.parseTwo(reader, &found);
    if (err != QE_OK)
        return err;
    // A wrong name gives QE_EIO here, where enterProperty gives QE_ENOENT.
    if (qeStringCompareNoCase(propertyName, name) != 0)
        return qeSetErrno(QE_EIO);
    *out = parse(value);
    return leave();
}

// Stricter than readObjectProperty: the element must be called Property, and its first child, if
// there is one, must be a GameParameterMappingList.
QEerrno QeSoundDocReader::readMappedProperty(const char* name, float* out, QeSoundMappingTable* mappings)
{
    QeXmlToken token;
    const char* value = nullptr;
    QEerrno err = enterNamedChild("Property", QE_EILSEQ, &token);
    if (err == QE_OK)
        err = enterProperty(name, &value);
    if (err != QE_OK)
        return err;
    QeTextValueReader(name, value).readFloat(out);
    QeXmlToken child;
    err = enterChild(&child);
    // A property without a mapping list is complete; this leaves the Property element itself, and
    // mappings stays as it was.
    if (err == QE_ENOMSG)
        return leave();
    if (err != QE_OK)
        return err;
    if (!qeSoundNameIs(child, "GameParameterMappingList"))
        return qeSetErrno(QE_EILSEQ);
    err = readMappingList(mappings);
    // Two levels are open at this point, so the list is left first and the Property after it.
    if (err == QE_OK)
        err = leave();
    return err != QE_OK ? err : leave();
}

// One "GameParameterMapping": its game parameter id and its curve, which must be loaded.
static QEerrno readMapping(QeSoundDocReader& doc, QeSoundCurveManager& curves, QeSoundMappingEntry* entry)
{
    // The order of the children is fixed: GameParameter is entered and left before Curve is
    // entered. Each step runs only while err is still QE_OK, so the first failure is the one
    // returned.
    QeXmlToken token;
    QEerrno err = doc.enterNamedChild("GameParameterMapping", QE_EILSEQ, &token);
    if (err == QE_OK)
        err = doc.enterNamedChild("GameParameter", QE_EILSEQ, &token);
    if (err == QE_OK)
        err = doc.lookUpUInt("id", &entry->gameParameterId);
    if (err == QE_OK)
        err = doc.leave();
    if (err == QE_OK)
        err = doc.enterNamedChild("Curve", QE_EILSEQ, &token);
    uint32_t curveId = 0;
    if (err == QE_OK)
        err = doc.lookUpUInt("id", &curveId);
    if (err != QE_OK)
        return err;
    // The entry keeps the manager's pointer, not a copy of the curve, so curves have to be loaded
    // before the lists that refer to them.
    entry->curve = curves.find(curveId);
    if (entry->curve == nullptr)
        return qeSetErrno(QE_ENOENT);
    // Leaves Curve, then GameParameterMapping.
    err = doc.leave();
    return err != QE_OK ? err : doc.leave();
}

// The entries are collected as they are read, so a count larger than the list costs nothing
// before the missing mapping ends the read.
QEerrno QeSoundDocReader::readMappingList(QeSoundMappingTable* table)
{
    uint32_t count = 0;
    QEerrno err = readCount(&count);
    if (err != QE_OK)
        return err;
    QeArray<QeSoundMappingEntry> read(*pool);
    for (uint32_t i = 0; i < count; ++i) {
        QeSoundMappingEntry entry = {0, nullptr};
        err = readMapping(*this, curves, &entry);
        if (err == QE_OK)
            err = read.pushBack(entry);
        if (err != QE_OK)
            return err;
    }
    // Built apart from the caller's table, so that a failed allocation leaves the old table in
    // place. With a count of 0 nothing is allocated and the old table is replaced by this fresh
    // one.
    QeSoundMappingTable result;
    if (count > 0) {
        result.entries = static_cast<QeSoundMappingEntry*>(pool->allocate(count * uint32_t(sizeof(QeSoundMappingEntry)),
                                                                        alignof(QeSoundMappingEntry)));
        if (result.entries == nullptr)
            return qeSetErrno(QE_ENOMEM);
        // The loop ended without an error, so read holds exactly count entries.
        memcpy(result.entries, read.begin(), count * sizeof(QeSoundMappingEntry));
        result.count = count;
    }
    // The old entries are released only once nothing can fail any more. They go back to this
    // reader's pool, so a table passed in must have been allocated from it.
    qeSoundFreeMappingTable(*pool, *table);
    *table = result;
    return QE_OK;
}

} // namespace qevo
