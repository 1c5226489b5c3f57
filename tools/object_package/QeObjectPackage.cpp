// Templates package: the root is a list of template lists {name, component list, defaults set}; a
// component list holds (type, name) text pairs, the root component first. Instances package: the
// root set holds "autoSpawn" and "instances", a list of instance sets {"name", "uniqueid",
// "template", "persist", "archive", "network", "overrides"}. Texts stay within 127 characters, as
// the engine's property tables keep them.
#include "QeObjectPackage.h"

#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeNumberText.h"
#include "base/core/values/QePackageWriter.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"

#include <cstring>
#include <memory>
#include <strings.h>

using namespace qevo;

namespace qetool {

namespace {

// Handed to the reader as its workspace size and counted again in the heap size below.
const uint32_t kWorkspace = 4096;
const uint32_t kMaxText = 127;

// Writes the package bottom-up in one pass over the reader: each child goes to the writer first
// and the id it gets back is put in its parent's list, so the root is written last, by finish().
// Methods return false once fail() has set *error, and callers pass that on without a message of
// their own. A method called on an entered element leaves the reader inside it; the caller that
// entered it calls leaveElement().
struct Compiler {
    QeIXmlReader& reader;
    QeIAllocPool& pool;
    QePackageWriter writer;
    std::string* error;

    Compiler(QeIXmlReader& r, QeIAllocPool& p, std::string* e) : reader(r), pool(p), writer(p), error(e) {}

    // Returns false in every case so that callers can write "return fail(...)". The line is where
    // the reader stands now, which can be past the start of the faulty element.
    bool fail(const std::string& what)
    {
        *error = "line " + std::to_string(reader.lineNumber()) + ": " + what;
        return false;
    }
    // The message is built only when err is not QE_OK, so a successful step leaves *error alone.
    bool check(QEerrno err, const char* what) { return err == QE_OK || fail(std::string(what) + " (error " + std::to_string(int(err)) + ")"); }

    bool text(const char* value, const char* what, uint32_t* id)
    {
        // strlen counts bytes, so a UTF-8 text reaches the limit with fewer characters: 127 bytes
        // pass, 128 are refused.
        if (strlen(value) > kMaxText)
            return fail(std::string(what) + " is longer than 127 characters");
        return check(writer.addText(value, id), what);
    }
    // Appends two words, the name's id and then the value's, so a set's entry count is
    // entries->size() / 2. Nothing is appended when the name fails, which keeps the words paired.
    bool entry(std::vector<uint32_t>* entries, const char* name, uint32_t word)
    {
        uint32_t nameId = 0;
        if (!check(writer.addName(name, &nameId), "a name"))
            return false;
        entries->push_back(nameId);
        entries->push_back(word);
        return true;
    }
    bool flag(std::vector<uint32_t>* entries, const char* name, bool set)
    {
        // Stored as one byte, 0 or 1, under the bool value type; the id of that value becomes the
        // entry's word.
        const uint8_t value = set ? 1 : 0;
        uint32_t id = 0;
        return check(writer.addValue(qeValueTypeBool(), &value, &id), name) && entry(entries, name, id);
    }
    // The value list of the entered element ("defaults" or "overrides") as a set.
    bool valueSet(uint32_t* token)
    {
        QeValueList* list = QeValueList::create(pool);
        if (list == nullptr)
            return fail("out of memory");
        QEerrno err = list->readXml(reader);
        if (err == QE_OK)
            err = writer.addValueList(*list, token);
        // Runs whether or not the read and the add succeeded, so the list goes back to the pool on
        // both paths; err is looked at only afterwards.
        list->destroy();
        return check(err, "a value list");
    }
    // Enters the next child and requires it to have this name. A missing child, another name and a
    // read error all give the same message. On success the caller must leave the element.
    bool element(const char* name, QeXmlToken* token)
    {
        if (qeXmlNextElement(reader, token) != QE_OK || !qeXmlIsElement(*token, name))
            return fail(std::string("expected \"") + name + "\"");
        return true;
    }
    // The one place that changes *package, so a document refused earlier leaves the caller's bytes
    // as they were. The image is copied because the writer and its heap end with
    // compileObjectDocument().
    bool finish(uint32_t root, std::vector<uint8_t>* package)
    {
        const uint8_t* image = nullptr;
        uint32_t size = 0;
        if (!check(writer.finish(root, &image, &size), "the package"))
            return false;
        package->assign(image, image + size);
        return true;
    }

    // Flattens one root component and its direct children into (type, name) id pairs in document
    // order. A root A with children B and C gives six words: A's type and name, then B's, then
    // C's.
    bool components(std::vector<uint32_t>* pairs)
    {
        QeXmlToken token;
        QEerrno err;
        uint32_t top = 0;
        while ((err = qeXmlNextElement(reader, &token)) == QE_OK) {
            if (!qeXmlIsElement(token, "component"))
                return fail("expected \"component\"");
            // Counts only components directly under "components"; the second one is refused
            // because the pairs could not show which of them is the root.
            if (++top > 1)
                return fail("a template has one root component");
            if (!component(pairs))
                return false;
            while ((err = qeXmlNextElement(reader, &token)) == QE_OK) {
                if (!qeXmlIsElement(token, "component"))
                    return fail("expected \"component\"");
                if (!component(pairs))
                    return false;
                QeXmlToken nested;
                // Looks one level further down only to prove that nothing is there. QE_ENOMSG, the
                // end of the children, is the one accepted answer.
                if (qeXmlNextElement(reader, &nested) != QE_ENOMSG)
                    return fail("the package form holds only the root's direct children: a component nests too deeply");
                reader.leaveElement();
            }
            // QE_ENOMSG is how a loop over children ends normally; another code is a read error
            // and must not pass for the end of the list.
            if (err != QE_ENOMSG)
                return check(err, "a component");
            reader.leaveElement();
        }
        if (err != QE_ENOMSG)
            return check(err, "the components");
        // An empty "components" element reads without error but leaves no root component, so it is
        // refused here.
        return !pairs->empty() || fail("a template without components");
    }
    bool component(std::vector<uint32_t>* pairs)
    {
        const char* name = qeXmlAttribute(reader, "name");
        const char* type = qeXmlAttribute(reader, "type");
        if (name == nullptr || type == nullptr)
            return fail("\"component\" without a name or type");
        uint32_t typeId = 0, nameId = 0;
        // Both texts are added before either id is pushed, so a failure never leaves half a pair
        // behind.
        if (!text(type, "a component type", &typeId) || !text(name, "a component name", &nameId))
            return false;
        pairs->push_back(typeId);
        pairs->push_back(nameId);
        return true;
    }

    // The root's "count" (absent: 0).
    bool count(uint32_t* out)
    {
        const char* text = qeXmlAttribute(reader, "count");
        *out = 0;
        // An absent "count" stays 0, so counted() then accepts only a document without children:
        // three templates and no "count" are refused.
        return text == nullptr || qeParseSize(text, out) == QE_OK || fail("\"count\" is not a number");
    }
    // The number of children read against "count".
    bool counted(uint32_t expected, size_t found, const char* what)
    {
        return found == expected || fail("\"count\" says " + std::to_string(expected) + " " + what + ", the document has " +
                                         std::to_string(found));
    }

    bool templates(std::vector<uint8_t>* package)
    {
        uint32_t count = 0;
        // The local variable hides the method of the same name, hence "this->".
        if (!this->count(&count))
            return false;
        std::vector<uint32_t> refs;
        QeXmlToken token;
        QEerrno err;
        while ((err = qeXmlNextElement(reader, &token)) == QE_OK) {
            if (!qeXmlIsElement(token, "template"))
                return fail("expected \"template\"");
            const char* name = qeXmlAttribute(reader, "name");
            if (name == nullptr)
                return fail("\"template\" without a name");
            uint32_t nameId = 0;
            // The name is written first, while the reader still stands on "template"; element()
            // then moves it on to "components".
            if (!text(name, "a template name", &nameId) || !element("components", &token))
                return false;
            std::vector<uint32_t> pairs;
            if (!components(&pairs))
                return false;
            // Leaves "components", so the next search finds its sibling "defaults" and not
            // something inside it.
            reader.leaveElement();
            uint32_t list[3] = {nameId, 0, 0};
            // addList() takes a count of words, so three components pass 6 here, whereas the
            // addSet() calls halve their vector's size because they count entries.
            if (!check(writer.addList(pairs.data(), uint32_t(pairs.size()), &list[1]), "a component list"))
                return false;
            err = qeXmlNextElement(reader, &token);
            // "defaults" is optional. Without it an empty set is still written, so a template list
            // has its three words in either case.
            if (err == QE_ENOMSG) {
                if (!check(writer.addSet(nullptr, 0, &list[2]), "the defaults"))
                    return false;
            } else if (err != QE_OK) {
                return check(err, "a template");
            } else {
                if (!qeXmlIsElement(token, "defaults"))
                    return fail("expected \"defaults\"");
                if (!valueSet(&list[2]))
                    return false;
                reader.leaveElement();
                // Only the end of the children is accepted after "defaults"; a second "defaults"
                // or a late "components" is refused.
                if (qeXmlNextElement(reader, &token) != QE_ENOMSG)
                    return fail("\"template\" holds more than components and defaults");
            }
            reader.leaveElement();
            uint32_t ref = 0;
            if (!check(writer.addList(list, 3, &ref), "a template"))
                return false;
            refs.push_back(ref);
        }
        if (err != QE_ENOMSG)
            return check(err, "the templates");
        if (!counted(count, refs.size(), "templates"))
            return false;
        uint32_t root = 0;
        return check(writer.addList(refs.data(), uint32_t(refs.size()), &root), "the template list") && finish(root, package);
    }

    // Builds one instance set of seven entries: 14 words are collected and addSet() is given 7.
    // The caller has entered "instance" and leaves it afterwards.
    bool instance(uint32_t* token)
    {
        const char* name = qeXmlAttribute(reader, "name");
        const char* templateName = qeXmlAttribute(reader, "template");
        if (name == nullptr || templateName == nullptr)
            return fail("\"instance\" without a name or template");
        std::vector<uint32_t> entries;
        uint32_t id = 0;
        if (!text(name, "an instance name", &id) || !entry(&entries, "name", id))
            return false;
        if (!text(templateName, "a template name", &id) || !entry(&entries, "template", id))
            return false;
        // Without a "uniqueid" attribute the sixteen bytes stay zero and the entry is still
        // written.
        uint8_t uniqueId[16] = {};
        if (const char* idText = qeXmlAttribute(reader, "uniqueid")) {
            QeValuePointer value(qeValueTypeWorldObjectId(), static_cast<void*>(uniqueId));
            if (value.fromText(idText) != QE_OK)
                return fail("\"uniqueid\" is not 32 hexadecimal digits");
        }
        if (!check(writer.addValue(qeValueTypeWorldObjectId(), static_cast<const void*>(uniqueId), &id), "the id") ||
            !entry(&entries, "uniqueid", id))
            return false;
        for (const char* f : {"persist", "archive", "network"}) {
            const char* value = qeXmlAttribute(reader, f);
            // "true" in either case or a text starting with 1 sets the flag; an absent attribute,
            // "yes" or an empty text clears it.
            if (!flag(&entries, f, value != nullptr && (strcasecmp(value, "true") == 0 || value[0] == '1')))
                return false;
        }
        QeXmlToken element;
        // Unlike a template's "defaults", "overrides" must be present, though its list may have no
        // values.
        if (!this->element("overrides", &element))
            return false;
        uint32_t overrides = 0;
        if (!valueSet(&overrides))
            return false;
        reader.leaveElement();
        return entry(&entries, "overrides", overrides) &&
               check(writer.addSet(entries.data(), uint32_t(entries.size() / 2), token), "an instance");
    }

    bool instances(std::vector<uint8_t>* package)
    {
        uint32_t count = 0;
        if (!this->count(&count))
            return false;
        const char* autoSpawn = qeXmlAttribute(reader, "autoSpawn");
        // An absent "autoSpawn" counts as true, the opposite of the instance flags. It is read
        // before the loop, while the reader still stands on the root.
        const bool spawn = autoSpawn == nullptr || strcasecmp(autoSpawn, "true") == 0 || autoSpawn[0] == '1';
        std::vector<uint32_t> refs;
        QeXmlToken token;
        QEerrno err;
        while ((err = qeXmlNextElement(reader, &token)) == QE_OK) {
            if (!qeXmlIsElement(token, "instance"))
                return fail("expected \"instance\"");
            uint32_t ref = 0;
            if (!instance(&ref))
                return false;
            reader.leaveElement();
            refs.push_back(ref);
        }
        if (err != QE_ENOMSG)
            return check(err, "the instances");
        if (!counted(count, refs.size(), "instances"))
            return false;
        std::vector<uint32_t> root;
        uint32_t list = 0;
        // The order matters because "list" is used twice: entry() stores the instance list's id
        // before addSet() overwrites it with the root set's id, which finish() then takes.
        return check(writer.addList(refs.data(), uint32_t(refs.size()), &list), "the instance list") &&
               entry(&root, "instances", list) && flag(&root, "autoSpawn", spawn) &&
               check(writer.addSet(root.data(), uint32_t(root.size() / 2), &list), "the root") && finish(list, package);
    }
};

} // namespace

bool compileObjectDocument(const std::vector<uint8_t>& document, std::vector<uint8_t>* package, std::string* error)
{
    // The limit also keeps the heap size within 32 bits: at 64 MiB the sum below is 1 GiB + 8 MiB
    // + 4096 bytes, so the casts to uint32_t lose nothing.
    if (document.size() > (64u << 20)) {
        *error = "the document is too large";
        return false;
    }
    // Values, names and blocks of the document: a few times its size is plenty.
    const size_t heapBytes = document.size() * 16 + kWorkspace + (8u << 20);
    // Declared before the heap and the reader, so it is freed after them; the heap works inside
    // this block.
    std::unique_ptr<uint8_t[]> range(new uint8_t[heapBytes]);
    QeMemoryHeap heap(range.get(), uint32_t(heapBytes), QeHeapDesc(QeAllocDesc("qe_object_package"), 32));
    QeMemoryReadStream in(document.data(), uint32_t(document.size()));
    QeXmlReader reader(&in, &heap, kWorkspace);
    bool ok = false;
    {
        // The braces end the compiler and its writer before the reader is closed and the heap goes
        // away.
        Compiler c(reader, heap, error);
        QeXmlToken root;
        if (reader.open() != QE_OK || qeXmlNextElement(reader, &root) != QE_OK)
            ok = c.fail("not an XML document");
        else if (qeXmlIsElement(root, "templates"))
            ok = c.templates(package);
        else if (qeXmlIsElement(root, "instances"))
            ok = c.instances(package);
        else
            ok = c.fail("the root is neither \"templates\" nor \"instances\"");
    }
    // Each branch above only sets ok, so the reader is closed after a failure too.
    reader.close();
    return ok;
}

} // namespace qetool
