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

QeUILayoutLoader::QeUILayoutLoader(QeUIOwner& uiOwner, QeUIElementFactoryRegistry& registry,
                                   QeUIOverrideTable* table, const QeValuePackage& document)
    : owner(&uiOwner), factories(&registry), overrides(table), package(&document), stack(uiOwner.getAllocator()),
      params(uiOwner.getAllocator()), elementBudget(document.size / kSmallestElementBytes + 1)
{
}

QeUILayoutLoader::~QeUILayoutLoader()
{
    if (root != nullptr)
        factories->destroyTree(root);
}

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
    root = nullptr;
    stack.clear();
    return qeSetErrno(code);
}

QEerrno QeUILayoutLoader::pushChildren(const QeUIDocList& children, QeUIElementBase* parent, uint32_t depth)
{
    if (children.size() != 0 && depth >= QE_UI_MAX_DOCUMENT_DEPTH) {
        qeTraceChannel("UI", "Layout nests deeper than %u elements\n", QE_UI_MAX_DOCUMENT_DEPTH);
        return QE_EIO;
    }
    if (stack.reserve(stack.size() + children.size()) != QE_OK)
        return QE_ENOMEM;
    for (uint32_t i = children.size(); i-- > 0;)
        stack.pushBack(Entry{children.item(i), parent, depth});
    return QE_OK;
}

QEerrno QeUILayoutLoader::begin()
{
    if (qeUIRootDict(*package, &rootDict) != QE_OK)
        return fail(QE_EIO);
    bound = true;
    uint32_t word = 0;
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
    root = factory->create();
    if (root == nullptr)
        return fail(QE_ENOMEM);
    QeMatrix4 transform;
    err = qeUIDictGetMatrix(rootDict, "transform", &transform);
    if (err != QE_OK)
        return fail(err);
    root->setTransform(transform);
    path[0] = rootDict.set.offset;
    err = pushChildren(children, root, 1);
    if (err != QE_OK)
        return fail(err);
    complete = stack.isEmpty();
    return complete ? QE_OK : QE_EAGAIN;
}

QEerrno QeUILayoutLoader::readLayoutParams(const QeUIDocList& list)
{
    params.clear();
    for (uint32_t i = 0; i < list.size(); ++i) {
        QeUIDocDict param;
        const char* name = nullptr;
        const char* value = nullptr;
        uint32_t nameLength = 0;
        uint32_t valueLength = 0;
        if (qeUIBindDict(*package, list.item(i), &param) != QE_OK ||
            qeUIDictGetText(param, "name", &name, &nameLength) != QE_OK ||
            qeUIDictGetText(param, "value", &value, &valueLength) != QE_OK)
            return QE_EIO;
        char key[256];
        const uint32_t kept = nameLength < sizeof(key) - 1 ? nameLength : uint32_t(sizeof(key) - 1);
        memcpy(key, name, kept);
        key[kept] = '\0';
        if (params.insert(key, value, valueLength) != QE_OK)
            return QE_ENOMEM;
    }
    return QE_OK;
}

// Looks up an optional list: absent is fine, present and not a list is 5.
static QEerrno optionalList(const QeValuePackage& package, const QeUIDocDict& dict, const char* key, QeUIDocList* out,
                            bool* present)
{
    uint32_t word = 0;
    *present = qeUIDictFind(dict, key, &word) == QE_OK;
    if (!*present)
        return QE_OK;
    return qeUIBindList(package, word, out) == QE_OK ? QE_OK : QE_EIO;
}

QEerrno QeUILayoutLoader::readElement(const Entry& entry, QeUIElementBase** out)
{
    QeUILayoutElementReader reader;
    reader.package = package;
    reader.parent = entry.parent;
    reader.params = &params;
    if (qeUIBindDict(*package, entry.item, &reader.dict) != QE_OK)
        return QE_EIO;
    for (uint32_t i = 0; i < entry.depth; ++i) {
        if (path[i] == reader.dict.set.offset) {
            qeTraceChannel("UI", "Layout element at %u is its own ancestor\n", reader.dict.set.offset);
            return QE_EIO;
        }
    }
    path[entry.depth] = reader.dict.set.offset;
    const char* typeName = nullptr;
    uint32_t typeNameLength = 0;
    QEerrno err = qeUIDictGetUInt(reader.dict, "typeID", &reader.typeId);
    if (err == QE_OK)
        err = qeUIDictGetText(reader.dict, "typeName", &typeName, &typeNameLength);
    if (err == QE_OK)
        err = qeUIDictGetText(reader.dict, "name", &reader.name, &reader.nameLength);
    if (err != QE_OK)
        return err;
    uint32_t word = 0;
    QeUIDocList paramList;
    if (qeUIDictFind(reader.dict, "params", &word) != QE_OK || qeUIBindList(*package, word, &paramList) != QE_OK)
        return QE_EIO;
    err = readLayoutParams(paramList);
    if (err != QE_OK)
        return err;
    if (qeUIDictFind(reader.dict, "children", &word) != QE_OK || qeUIBindList(*package, word, &reader.children) != QE_OK)
        return QE_EIO;
    if (optionalList(*package, reader.dict, "geoms", &reader.geoms, &reader.hasGeoms) != QE_OK ||
        optionalList(*package, reader.dict, "anims", &reader.anims, &reader.hasAnims) != QE_OK)
        return QE_EIO;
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
    if (err != QE_OK) {
        element->setParent(nullptr);
        destroyElement(element);
        return err;
    }
    if (readHook != nullptr)
        readHook(readHookContext, reader);
    *out = element;
    return QE_OK;
}

QEerrno QeUILayoutLoader::step()
{
    if (root == nullptr || stack.isEmpty())
        return root != nullptr ? QE_OK : qeSetErrno(QE_EDOOFUS);
    const Entry entry = stack.back();
    stack.popBack();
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
    root = nullptr;
    taken->initialise();
    return taken;
}

} // namespace qevo
