// The stepwise layout loader.
#include "architecture/high_level/ui/layout/QeUILayoutLoader.h"

#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIElementFactory.h"
#include "architecture/high_level/ui/elements/QeUILayoutElementReader.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "base/core/QeTrace.h"

#include <cstring>

namespace qevo {

// Each element dictionary takes at least its tag, count and the five required entries.
static constexpr uint32_t kSmallestElementBytes = 48;

// The element budget bounds the whole load by the document's size: 4800 bytes allow 4800 / 48 + 1
// = 101 elements, so a dictionary listed over and over cannot keep the loader busy. Both key-name
// tables must hold kQeUINoNameId before their first scan.
QeUILayoutLoader::QeUILayoutLoader(QeUIOwner& uiOwner, QeUIElementFactoryRegistry& registry,
                                   QeUIOverrideTable* table, const QeValuePackage& document)
    : owner(&uiOwner), factories(&registry), overrides(table), package(&document), stack(uiOwner.getAllocator()),
      params(uiOwner.getAllocator()), elementBudget(document.size / kSmallestElementBytes + 1)
{
    for (uint32_t& id : elementKeyNames)
        id = kQeUINoNameId;
    for (uint32_t& id : paramKeyNames)
        id = kQeUINoNameId;
}

// takeRoot clears root, so a tree already handed to the caller is not freed here.
QeUILayoutLoader::~QeUILayoutLoader()
{
    if (root != nullptr)
        factories->destroyTree(root);
}

// For a single element that has not joined the tree; attached ones are freed through destroyTree
// from the root.
void QeUILayoutLoader::destroyElement(QeUIElementBase* element)
{
    element->release();
    factories->destroyElement(element);
}

// Frees everything built so far: a layout either loads whole or leaves nothing behind.
QEerrno QeUILayoutLoader::fail(QEerrno code)
{
    if (code == QE_EFAULT)
        code = QE_EIO; // a value of the wrong type is a malformed document
    qeTraceChannel("UI", "Layout load failed (%d) after %u elements\n", int(code), elementsRead);
    if (root != nullptr)
        factories->destroyTree(root);
    // Cleared so the destructor does not free the tree a second time, and so a later step answers
    // QE_EDOOFUS.
    root = nullptr;
    // The queued entries hold parent pointers into the tree just freed.
    stack.clear();
    return qeSetErrno(code);
}

// The depth is that of the children, not of the parent: begin passes 1 and readElement passes
// entry.depth + 1.
QEerrno QeUILayoutLoader::pushChildren(const QeUIDocList& children, QeUIElementBase* parent, uint32_t depth)
{
    // This limit also keeps path in bounds: a queued entry has a depth of at most 63, the last
    // index of path. An element at depth 63 without children calls with 64 and passes, since
    // nothing is queued.
    if (children.size() != 0 && depth >= QE_UI_MAX_DOCUMENT_DEPTH) {
        qeTraceChannel("UI", "Layout nests deeper than %u elements\n", QE_UI_MAX_DOCUMENT_DEPTH);
        return QE_EIO;
    }
    if (children.size() == 0)
        return QE_OK;
    // Room for the whole list is taken first, so running out of memory cannot leave half of it
    // queued.
    if (stack.reserve(stack.size() + children.size()) != QE_OK)
        return QE_ENOMEM;
    // Pushed last to first because step takes from the back: for children A, B, C the stack gets
    // C, B, A. A is read first and its own children land above B, which gives the depth-first
    // document order.
    for (uint32_t i = children.size(); i-- > 0;)
        stack.pushBack(Entry{children.item(i), parent, depth});
    return QE_OK;
}

// Call once, before step. The root is built here from its type, transform and id alone: it does
// not pass through readElement, so the read hook does not see it and elementsRead does not count
// it.
QEerrno QeUILayoutLoader::begin()
{
    if (qeUIRootDict(*package, &rootDict) != QE_OK)
        return fail(QE_EIO);
    bound = true;
    uint32_t word = 0;
    // Overrides are optional and their reader's result is dropped, so a malformed list does not
    // stop the layout. Records already set stay in the table even when the load fails later.
    if (overrides != nullptr && qeUIDictFind(rootDict, "overrides", &word) == QE_OK && qeUIIsList(*package, word)) {
        QeUIDocList list;
        if (qeUIBindList(*package, word, &list) == QE_OK)
            qeUIReadOverrideList(*overrides, *package, list);
    }
    uint32_t typeId = 0;
    QEerrno err = qeUIDictGetUInt(rootDict, "typeID", &typeId);
    const char* name = nullptr;
    uint32_t nameLength = 0;
    if (err == QE_OK)
        err = qeUIDictGetText(rootDict, "name", &name, &nameLength);
    if (err == QE_OK)
        err = qeUIDictFind(rootDict, "children", &word);
    if (err != QE_OK)
        return fail(err);
    QeUIDocList children;
    if (qeUIBindList(*package, word, &children) != QE_OK)
        return fail(QE_EIO);
    QeUIElementFactory* factory = factories->find(typeId);
    if (factory == nullptr)
        return fail(QE_EIO);
    // Kept in the member at once, so fail and the destructor can free it if a later read goes
    // wrong.
    root = factory->create();
    if (root == nullptr)
        return fail(QE_ENOMEM);
    QeMatrix4 transform;
    err = qeUIDictGetMatrix(rootDict, "transform", &transform);
    if (err != QE_OK)
        return fail(err);
    root->setTransform(transform);
    // A root with an id is bound as any element is, so a screen node can show and hide the layout.
    uint32_t rootId = 0;
    if (qeUIDictGetUInt(rootDict, "elementId", &rootId) == QE_OK && rootId != 0)
        root->bindElementId(rootId);
    // The root takes slot 0, so a descendant that refers back to the root dictionary is caught in
    // readElement.
    path[0] = rootDict.set.offset;
    err = pushChildren(children, root, 1);
    if (err != QE_OK)
        return fail(err);
    // A root without children is complete here and needs no step.
    complete = stack.isEmpty();
    return complete ? QE_OK : QE_EAGAIN;
}

// Parameter dictionaries hold a name and a value.
static constexpr QeUIDocKey kParamKeys[] = {qeUIDocKey("name"), qeUIDocKey("value")};

// The djb2 hash of a parameter name as the map would hash it terminated: up to its first zero
// and no further than 255 characters.
static uint32_t hashParamName(const char* name, uint32_t length)
{
    const uint32_t kept = length < 255 ? length : 255;
    uint32_t hash = 5381;
    // Starting from 5381, "a" gives 5381 * 33 + 97 = 177670, and an empty name stays 5381. The
    // signed char cast fixes the result for bytes above 127 whatever the platform's char is: 0xFF
    // subtracts 1.
    for (uint32_t i = 0; i < kept && name[i] != '\0'; ++i)
        hash = hash * 33u + uint32_t(int32_t(static_cast<signed char>(name[i])));
    return hash;
}

// A small direct-mapped cache: the top six bits of the product choose one of 64 slots, and a word
// that lands on another's slot replaces it. It holds only because the loader keeps to one package,
// where equal words name equal text.
uint32_t QeUILayoutLoader::paramNameHash(uint32_t word, const char* name, uint32_t length)
{
    const uint32_t slot = (word * 0x9E3779B1u) >> 26;
    // Without bit 32, word 0 would match an empty slot and get the hash 0.
    const uint64_t tagged = (uint64_t(1) << 32) | word;
    if (nameHashWords[slot] != tagged) {
        nameHashWords[slot] = tagged;
        nameHashes[slot] = hashParamName(name, length);
    }
    return nameHashes[slot];
}

QEerrno QeUILayoutLoader::readLayoutParams(const QeUIDocList& list)
{
    // The map is shared by all elements, so values of the previous one must go first.
    params.clear();
    for (uint32_t i = 0; i < list.size(); ++i) {
        QeUIDocDict param;
        uint32_t words[2] = {0, 0};
        uint32_t found = 0;
        const char* name = nullptr;
        const char* value = nullptr;
        uint32_t nameLength = 0;
        uint32_t valueLength = 0;
        // A found of 3 means both bits: 1 for the name and 2 for the value. A dictionary holding
        // only one of them fails the load.
        if (qeUIBindDict(*package, list.item(i), &param) != QE_OK ||
            qeUIDictScan(param, kParamKeys, 2, words, &found, paramKeyNames) != QE_OK || found != 3 ||
            qeUIValueText(*package, words[0], &name, &nameLength) != QE_OK ||
            qeUIValueText(*package, words[1], &value, &valueLength) != QE_OK)
            return QE_EIO;
        if (params.insert(paramNameHash(words[0], name, nameLength), value, valueLength) != QE_OK)
            return QE_ENOMEM;
    }
    return QE_OK;
}

// The element dictionary's keys, in the order the writer stores them.
enum ElementKey : uint32_t { // at most 16 (the loader's elementKeyNames)
    // These values index kElementKeys and words, and are the bit numbers in found: keyName is 2,
    // so its bit is 4. A new key must take the same place in both lists.
    keyTypeId,
    keyTypeName,
    keyName,
    keyParams,
    keyChildren,
    keyGeoms,
    keyAnims,
    keyTransform,
    keyElementId,
    kElementKeyCount
};

static constexpr QeUIDocKey kElementKeys[kElementKeyCount] = {
    qeUIDocKey("typeID"), qeUIDocKey("typeName"), qeUIDocKey("name"),      qeUIDocKey("params"),    qeUIDocKey("children"),
    qeUIDocKey("geoms"),  qeUIDocKey("anims"),    qeUIDocKey("transform"), qeUIDocKey("elementId"),
};

// A key that must be there: 3 when absent.
static inline bool has(uint32_t found, ElementKey key)
{
    return (found & (1u << key)) != 0;
}

// Looks up an optional list: absent is fine, present and not a list is 5.
static QEerrno optionalList(const QeValuePackage& package, uint32_t found, ElementKey key, uint32_t word,
                            QeUIDocList* out, bool* present)
{
    *present = has(found, key);
    if (!*present)
        return QE_OK;
    return qeUIBindList(package, word, out) == QE_OK ? QE_OK : QE_EIO;
}

// On failure nothing made here survives, and step decides from the code whether the load ends or
// the element is just left out.
QEerrno QeUILayoutLoader::readElement(const Entry& entry, QeUIElementBase** out)
{
    reader.package = package;
    reader.parent = entry.parent;
    reader.params = &params;
    reader.element = nullptr;
    reader.name = nullptr;
    reader.nameLength = 0;
    reader.typeId = 0;
    if (qeUIBindDict(*package, entry.item, &reader.dict) != QE_OK)
        return QE_EIO;
    // Slots 0 to depth - 1 hold this element's ancestors. Depth-first order keeps them right,
    // because earlier siblings and their subtrees write only at this depth or deeper. The same
    // dictionary under two separate parents is no cycle and passes; the budget limits such
    // repeats.
    for (uint32_t i = 0; i < entry.depth; ++i) {
        if (path[i] == reader.dict.set.offset) {
            qeTraceChannel("UI", "Layout element at %u is its own ancestor\n", reader.dict.set.offset);
            return QE_EIO;
        }
    }
    path[entry.depth] = reader.dict.set.offset;
    // Every key in one pass: lookups one by one would scan the whole dictionary for each absent one.
    uint32_t words[kElementKeyCount] = {};
    uint32_t found = 0;
    if (qeUIDictScan(reader.dict, kElementKeys, kElementKeyCount, words, &found, elementKeyNames) != QE_OK)
        return QE_EIO;
    const char* typeName = nullptr;
    uint32_t typeNameLength = 0;
    // A missing key gives QE_ESRCH, while a value of another type gives the code that fail turns
    // into QE_EIO.
    QEerrno err = has(found, keyTypeId) ? qeUIValueUInt(*package, words[keyTypeId], &reader.typeId) : QE_ESRCH;
    if (err == QE_OK)
        err = has(found, keyTypeName) ? qeUIValueText(*package, words[keyTypeName], &typeName, &typeNameLength) : QE_ESRCH;
    if (err == QE_OK)
        err = has(found, keyName) ? qeUIValueText(*package, words[keyName], &reader.name, &reader.nameLength) : QE_ESRCH;
    if (err != QE_OK)
        return err;
    QeUIDocList paramList;
    if (!has(found, keyParams) || qeUIBindList(*package, words[keyParams], &paramList) != QE_OK)
        return QE_EIO;
    // Must come before readProperties, which is handed these values through reader.params.
    err = readLayoutParams(paramList);
    if (err != QE_OK)
        return err;
    if (!has(found, keyChildren) || qeUIBindList(*package, words[keyChildren], &reader.children) != QE_OK)
        return QE_EIO;
    // An absent list leaves the previous element's list in the reader, so hasGeoms and hasAnims
    // must be tested before geoms or anims is used.
    if (optionalList(*package, found, keyGeoms, words[keyGeoms], &reader.geoms, &reader.hasGeoms) != QE_OK ||
        optionalList(*package, found, keyAnims, words[keyAnims], &reader.anims, &reader.hasAnims) != QE_OK)
        return QE_EIO;
    reader.hasTransform = has(found, keyTransform);
    reader.transformWord = words[keyTransform];
    reader.hasElementId = has(found, keyElementId);
    reader.elementIdWord = words[keyElementId];
    QeUIElementFactory* factory = factories->find(reader.typeId);
    if (factory == nullptr)
        return QE_EIO;
    QeUIElementBase* element = factory->create();
    if (element == nullptr)
        return QE_ENOMEM;
    reader.element = element;
    element->setParent(entry.parent); // settings that reach up (culling) see the branch
    err = element->readProperties(reader, *owner);
    if (err == QE_OK)
        err = pushChildren(reader.children, element, entry.depth + 1);
    // The children are already queued with this element as their parent, so a failure here has to
    // end the load: fail empties the stack before those entries are used.
    if (err == QE_OK)
        err = element->reserveChildren(reader.children.size());
    if (err != QE_OK) {
        // The element was never attached, so the parent link lent for reading is dropped before it
        // is destroyed.
        element->setParent(nullptr);
        destroyElement(element);
        return err;
    }
    // Runs after the children are queued but before the element is attached, and not for elements
    // that are left out.
    if (readHook != nullptr)
        readHook(readHookContext, reader);
    *out = element;
    return QE_OK;
}

QEerrno QeUILayoutLoader::step()
{
    // Stepping a finished tree is harmless and answers QE_OK. Without a root, that is before
    // begin, after a failure or after takeRoot, it is a misuse.
    if (root == nullptr || stack.isEmpty())
        return root != nullptr ? QE_OK : qeSetErrno(QE_EDOOFUS);
    // Copied and popped first, because readElement pushes the children and may move the stack's
    // storage.
    const Entry entry = stack.back();
    stack.popBack();
    // Elements that end up left out count too.
    if (++elementsRead > elementBudget)
        return fail(QE_EIO);
    QeUIElementBase* element = nullptr;
    const QEerrno err = readElement(entry, &element);
    if (err == QE_ENOATTR) {
        // Left out: the element is gone and its children were never queued.
    } else if (err != QE_OK) {
        return fail(err);
    } else {
        element->setParent(nullptr);
        const QEerrno attached = entry.parent->attachChild(element);
        if (attached != QE_OK) {
            // The tree does not hold this element yet, so the destroyTree in fail would not reach
            // it.
            destroyElement(element);
            return fail(attached);
        }
    }
    complete = stack.isEmpty();
    return complete ? QE_OK : QE_EAGAIN;
}

QeUIElementBase* QeUILayoutLoader::takeRoot()
{
    if (!complete || root == nullptr)
        return nullptr;
    QeUIElementBase* taken = root;
    // Ownership passes here: the destructor finds no root, and a second call returns null.
    root = nullptr;
    taken->initialise();
    return taken;
}

} // namespace qevo
