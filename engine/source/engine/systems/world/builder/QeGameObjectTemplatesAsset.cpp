// Text templates documents:
//   <templates count="N">
//     <template name="kart">
//       <components size="S"> <component name="root" type="WorldObject"> <component .../> ... </component> </components>
//       <defaults> <values name="root"> <value name="transform" type="matrix4" value="..."/> </values> </defaults>
//     </template> ...
//   </templates>
// Component entries are stored in document pre-order with their parent's index.
#include "engine/systems/world/builder/QeGameObjectTemplatesAsset.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/values/QeValueBucketSet.h"
#include "base/core/values/QeValueBucketStore.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/xml/QeXmlWalk.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"

#include <cstring>

namespace qevo {

// Turns template documents, text or packaged, into templates in the shared definitions and notes
// the name of each one added, so that unloading can remove exactly those. A template is built
// outside the map, belongs to the reading method until it is complete, and is then handed to
// addToMap, which either stores it or destroys it. Text reading stops at the first bad template;
// package reading goes on to the next and leaves the first error in templateError. Packaged
// defaults are bound to this asset's properties, so the templates must go before that table does.
const QeObjectTypeInfo QeGameObjectTemplatesAsset::typeInfo("TemplatesAsset", "QeGameObjectTemplatesAsset",
                                                            &QeDSTAsset::typeInfo);

// Entry indexes are 16-bit; deeper component nesting than this is refused.
static const uint32_t kMaxComponents = 0x7FFF;
static const uint32_t kMaxComponentDepth = 32;

static QEerrno malformed(QeIXmlReader& reader, QEerrno code, const char* what)
{
    qeTrace("Templates: %s at line %u\n", what, reader.lineNumber());
    return qeSetErrno(code);
}

// The type is tested as well as the text, so a token of another kind with the same text does not
// pass.
static bool isElement(const QeXmlToken& token, const char* name)
{
    return token.type == QE_XML_ELEMENT_START && strcmp(token.text, name) == 0;
}

// A decimal attribute; absent leaves *out. 5 when it does not parse.
static QEerrno readCount(QeIXmlReader& reader, const char* name, uint32_t* out)
{
    const char* text = qeXmlAttribute(reader, name);
    if (text == nullptr)
        return QE_OK;
    // The value reader's own error codes are folded into one, so callers see just success or 5.
    return QeTextValueReader(name, text).readUInt(out) == QE_OK ? QE_OK : QE_EIO;
}

QeGameObjectTemplatesAsset::QeGameObjectTemplatesAsset(QeGameObjectDefinitions& definitions_, QeIAllocPool& namePool)
    : names(namePool), definitions(&definitions_), properties(definitions_.getPool())
{
}

// Runs before the members are destroyed, so defaults bound to properties are freed while the table
// still exists. Names read into a list other than names are not covered; whoever holds that list
// passes it to removeTemplates.
QeGameObjectTemplatesAsset::~QeGameObjectTemplatesAsset() { removeTemplates(names); }

// Removal goes by name, which is sound because addToMap lists a name only after this asset's own
// template went into the map under it.
void QeGameObjectTemplatesAsset::removeTemplates(QeTemplateNameList& list)
{
    for (uint32_t i = 0; i < list.size(); ++i)
        definitions->removeTemplate(list[i].c_str());
    list.clear();
}

QEerrno QeGameObjectTemplatesAsset::readTemplates(QeIXmlReader& reader, QeTemplateNameList& list)
{
    QeXmlToken token;
    QEerrno err = qeXmlNextElement(reader, &token);
    if (err != QE_OK)
        return err;
    if (!isElement(token, "templates"))
        return malformed(reader, QE_EIO, "the root is not \"templates\"");
    uint32_t count = 0;
    if (readCount(reader, "count", &count) != QE_OK)
        return malformed(reader, QE_EIO, "\"count\" is not a number");
    // A missing count leaves 0 and reads nothing. After an error the templates already added stay
    // in both the map and the list, so the caller can still remove them through the list.
    for (uint32_t i = 0; i < count; ++i) {
        err = readTemplate(reader, list);
        if (err != QE_OK)
            return err;
    }
    reader.leaveElement();
    return QE_OK;
}

QEerrno QeGameObjectTemplatesAsset::readTemplate(QeIXmlReader& reader, QeTemplateNameList& list)
{
    QeXmlToken token;
    if (qeXmlNextElement(reader, &token) != QE_OK || !isElement(token, "template"))
        return malformed(reader, QE_EDOOFUS, "expected \"template\"");
    char name[32];
    const char* nameText = qeXmlAttribute(reader, "name");
    if (nameText == nullptr)
        return malformed(reader, QE_EDOOFUS, "\"template\" without a name");
    // Cut to 31 characters, so two names that differ only after that count as the same name and
    // the second template is dropped.
    qeStringCopy(name, nameText, sizeof(name));

    if (qeXmlNextElement(reader, &token) != QE_OK || !isElement(token, "components"))
        return malformed(reader, QE_EDOOFUS, "\"template\" without \"components\"");
    uint32_t size = 0;
    // A missing size stays 0 and is refused here. The upper limit of 32767 keeps every entry index
    // within the signed 16-bit parentIndex.
    if (readCount(reader, "size", &size) != QE_OK || size < 1 || size > kMaxComponents)
        return malformed(reader, QE_EDOOFUS, "\"components\" size out of range");
    QeGameObjectTemplate* t = definitions->createTemplate(name, size);
    if (t == nullptr)
        return QE_ENOMEM;
    // The parent -1 marks entries at the top level, which have no parent entry whose children
    // could be counted.
    QEerrno err = readComponents(reader, *t, -1, 0);
    reader.leaveElement(); // components
    if (err == QE_OK && t->entryCount == 0)
        err = malformed(reader, QE_EDOOFUS, "a template without components");
    if (err == QE_OK) {
        // The end of the enclosing element (QE_ENOMSG) is no error here: the template has no
        // defaults and the pointer stays null.
        QEerrno next = qeXmlNextElement(reader, &token);
        if (next == QE_OK) {
            if (!isElement(token, "defaults")) {
                err = malformed(reader, QE_EDOOFUS, "expected \"defaults\"");
            } else {
                QeValueList* defaults = QeValueList::create(definitions->getPool());
                if (defaults == nullptr) {
                    err = QE_ENOMEM;
                } else {
                    // Attached before reading, so destroyTemplate frees the list as well if
                    // readXml fails.
                    t->defaults = defaults;
                    err = defaults->readXml(reader);
                }
            }
            reader.leaveElement(); // defaults
        } else if (next != QE_ENOMSG) {
            err = next;
        }
    }
    // The template is in no map yet, so nothing else would free it on an error.
    if (err != QE_OK) {
        definitions->destroyTemplate(t);
        return err;
    }
    reader.leaveElement(); // template
    return addToMap(t, list);
}

// Takes over the template in every case, so callers must not touch it afterwards. A refused
// insertion destroys it and still returns 0, which lets the reading go on with the next template.
QEerrno QeGameObjectTemplatesAsset::addToMap(QeGameObjectTemplate* t, QeTemplateNameList& list)
{
    // A template of a name already loaded would be unreachable (and unloading this asset must not
    // remove the other one), so it is dropped.
    QEerrno inserted = definitions->insertTemplate(t);
    if (inserted != QE_OK) {
        qeTrace("Templates: template \"%s\" not added (%d)\n", t->name, int(inserted));
        definitions->destroyTemplate(t);
        return QE_OK;
    }
    QeTemplateName listed;
    listed.init(t->name);
    // Map and list have to agree: a template in the map without a listed name would outlive this
    // asset. removeTemplate also destroys it, so no further free is needed.
    if (list.pushBack(listed) != QE_OK) {
        definitions->removeTemplate(t->name);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

// Reads the components at one level and calls itself for the children of each, which yields the
// pre-order. A root with children a and b, where a has a child c, is stored as root, a, c, b with
// parent indexes -1, 0, 1, 0 and child counts 2, 1, 0, 0.
QEerrno QeGameObjectTemplatesAsset::readComponents(QeIXmlReader& reader, QeGameObjectTemplate& t, int32_t parent,
                                                   uint32_t depth)
{
    // Each component opens a call one level deeper even when it has no children. A chain of 32
    // components therefore reaches depth 32 and passes, while a 33rd opens depth 33 and is
    // refused.
    if (depth > kMaxComponentDepth)
        return malformed(reader, QE_EIO, "components nested too deeply");
    QeXmlToken token;
    for (;;) {
        QEerrno err = qeXmlNextElement(reader, &token);
        // No further element at this level: the normal way out of the loop, leaving the enclosing
        // element to the caller.
        if (err == QE_ENOMSG)
            return QE_OK;
        if (err != QE_OK)
            return err;
        if (!isElement(token, "component")) {
            // The element has been entered even though it is unwanted, so each error path from
            // here on leaves it to keep the reader's level balanced for the callers.
            reader.leaveElement();
            return malformed(reader, QE_EIO, "expected \"component\"");
        }
        // Counted before the component is checked; that does no harm, since an error makes
        // readTemplate destroy the whole template.
        if (parent >= 0)
            ++t.entries[parent].childCount;
        const char* name = qeXmlAttribute(reader, "name");
        const char* type = qeXmlAttribute(reader, "type");
        if (name == nullptr || type == nullptr) {
            reader.leaveElement();
            return malformed(reader, QE_ENOENT, "\"component\" without a name or type");
        }
        // Cut as the factories cut their short names (15 characters), so long type names match.
        QeValueName typeName;
        typeName.set(type);
        QeComponentFactory* factory = definitions->factories.find(typeName);
        if (factory == nullptr) {
            qeTrace("Templates: no component factory for type \"%.16s\"\n", type);
            reader.leaveElement();
            return qeSetErrno(QE_EINVAL);
        }
        // The entries array holds just the announced size, so this test has to come before the
        // write below.
        if (t.entryCount >= t.entryCapacity) {
            reader.leaveElement();
            return malformed(reader, QE_ENOMEM, "more components than \"size\"");
        }
        QeGameObjectTemplateEntry& entry = t.entries[t.entryCount];
        entry.name.set(name);
        entry.factory = factory;
        entry.parentIndex = int16_t(parent);
        entry.childCount = 0;
        // The index is kept because the recursive call appends the descendants and moves
        // entryCount on.
        int32_t index = int32_t(t.entryCount++);
        err = readComponents(reader, t, index, depth + 1);
        reader.leaveElement();
        if (err != QE_OK)
            return err;
    }
}

// Package form: the root is a list of references to template lists {name id, reference to the
// component list, reference to the defaults set}; a component list holds (type id, name id) pairs.
// Every component after the first is a direct child of the first.

static QEerrno badTemplate(QEerrno code, const char* what, uint32_t index)
{
    qeTrace("Templates: packaged template %u: %s\n", index, what);
    return qeSetErrno(code);
}

// A text value of the package copied into `out` (cut to size - 1 characters).
static QEerrno copyText(const QeValuePackage& package, uint32_t valueId, char* out, uint32_t size)
{
    const char* text = nullptr;
    uint32_t length = 0;
    if (qeValuePackageText(package, valueId, &text, &length) != QE_OK)
        return QE_ESRCH;
    // Packaged texts come with a length, so the terminator is added here. With a size of 32, a
    // text of 32 characters or more keeps its first 31.
    if (length >= size)
        length = size - 1;
    memcpy(out, text, length);
    out[length] = 0;
    return QE_OK;
}

QEerrno QeGameObjectTemplatesAsset::readEntries(const QeValuePackage& package, QeTemplateNameList& list)
{
    templateError = QE_OK;
    QeValueListBlock root;
    // rootOffset is a bare offset; setting the top bit gives it the form in which
    // qeValuePackageList takes references elsewhere. Zero means no root and is tested first, as it
    // could not be told apart afterwards.
    if (package.rootOffset == 0 || qeValuePackageList(package, 0x80000000u | package.rootOffset, &root) != QE_OK) {
        qeTrace("Templates: the package root is not a list of templates\n");
        return qeSetErrno(QE_EFAULT);
    }
    // Packaged defaults are bound to these buckets, so templates from an earlier package must be
    // gone before this runs.
    properties.clear();
    QEerrno err = properties.addStandardBuckets();
    QeBoundPackage bound;
    if (err == QE_OK)
        err = properties.bindPackage(package, &bound);
    if (err != QE_OK)
        return err == QE_ENOMEM ? err : qeSetErrno(QE_EFAULT);
    for (uint32_t i = 0; i < root.count; ++i) {
        err = readEntry(package, bound, qeValueListElement(root, i), list);
        // Only the first failure is kept: if one entry fails with 3 and a later one with 14,
        // templateError stays 3 and the good entries between them are still added.
        if (err != QE_OK && templateError == QE_OK)
            templateError = err;
    }
    // The return value stays 0 although entries failed, so a caller that needs to know about them
    // has to look at templateError.
    if (templateError != QE_OK)
        qeSetErrno(templateError);
    return QE_OK;
}

QEerrno QeGameObjectTemplatesAsset::readEntry(const QeValuePackage& package, const QeBoundPackage& bound,
                                              uint32_t reference, QeTemplateNameList& list)
{
    const uint32_t index = list.size();
    QeValueListBlock entry, components;
    // A name, a component list and a defaults reference are needed; further elements are ignored.
    if (qeValuePackageList(package, reference, &entry) != QE_OK || entry.count < 3)
        return badTemplate(QE_EFAULT, "not a template list", index);
    char name[32];
    if (copyText(package, qeValueListElement(entry, 0), name, sizeof(name)) != QE_OK)
        return badTemplate(QE_ESRCH, "the name is no text", index);
    // An odd count would leave a type without its name. An empty list is refused because entry 0
    // is written to below without another test.
    if (qeValuePackageList(package, qeValueListElement(entry, 1), &components) != QE_OK || components.count == 0 ||
        (components.count & 1) != 0 || components.count / 2 > kMaxComponents)
        return badTemplate(QE_EFAULT, "no component list of (type, name) pairs", index);
    uint32_t defaultsOffset = 0;
    if (!qeValuePackageReference(qeValueListElement(entry, 2), &defaultsOffset))
        return badTemplate(QE_EFAULT, "the defaults are no value set", index);

    const uint32_t count = components.count / 2;
    QeGameObjectTemplate* t = definitions->createTemplate(name, count);
    if (t == nullptr)
        return QE_ENOMEM;
    QEerrno err = QE_OK;
    for (uint32_t k = 0; err == QE_OK && k < count; ++k) {
        char type[32], componentName[32];
        // Pair k sits at elements 2k and 2k + 1, type first: six elements make three components,
        // the last one read from 4 and 5.
        if (copyText(package, qeValueListElement(components, 2 * k), type, sizeof(type)) != QE_OK ||
            copyText(package, qeValueListElement(components, 2 * k + 1), componentName, sizeof(componentName)) != QE_OK) {
            err = badTemplate(QE_ESRCH, "a component type or name is no text", index);
            break;
        }
        QeValueName typeName;
        // Cut once more to the short length of factory names, as in the text form, so both forms
        // find the same factory for a long type name.
        typeName.set(type);
        QeComponentFactory* factory = definitions->factories.find(typeName);
        if (factory == nullptr) {
            qeTrace("Templates: no component factory for type \"%.16s\"\n", type);
            err = qeSetErrno(QE_EINVAL);
            break;
        }
        // Needs no capacity test, unlike the text form: the template was created with exactly
        // count entries and the loop adds one per pass.
        QeGameObjectTemplateEntry& e = t->entries[t->entryCount++];
        e.name.set(componentName);
        e.factory = factory;
        e.parentIndex = 0;
        e.childCount = 0;
    }
    if (err == QE_OK) {
        // The package form is flat, so the first component gets all the others as children: three
        // components give it a count of 2. The limit on components keeps the value within 16 bits.
        t->entries[0].childCount = uint16_t(count - 1);
        QeValueBucketSet* defaults = QeValueBucketSet::createBound(definitions->getPool(), properties);
        if (defaults == nullptr) {
            err = QE_ENOMEM;
        } else {
            // The template owns the set from here on, so a failing bindBlock needs no cleanup
            // beyond destroyTemplate.
            t->defaults = defaults;
            err = defaults->bindBlock(bound, defaultsOffset);
        }
    }
    if (err != QE_OK) {
        definitions->destroyTemplate(t);
        return err;
    }
    return addToMap(t, list);
}

} // namespace qevo
