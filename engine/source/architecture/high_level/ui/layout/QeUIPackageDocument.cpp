// Node records and package documents.
#include "architecture/high_level/ui/layout/QeUIPackageDocument.h"

#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeTrace.h"

#include <cstring>

namespace qevo {

// A record is a list of four words: at least 24 bytes with its tag and count.
static constexpr uint32_t kSmallestRecordBytes = 24;

namespace {

struct NodeRecordRead {
    QeUIOwner* owner;
    QeUIFactoryRegistry* factories;
    const QeValuePackage* package;
    uint32_t path[QE_UI_MAX_DOCUMENT_DEPTH];
    uint32_t budget;
};

enum RecordItem : uint32_t { recordProperties = 0, recordChildren = 1, recordCommands = 2, recordEvents = 3, recordItems = 4 };

} // namespace

static void destroyNode(QeUIFactoryRegistry& factories, QeUINodeBase* node)
{
    node->release();
    if (QeFactory* factory = factories.find(node->typeTag()))
        factory->destroyNode(node);
}

static QEerrno readRecordAt(NodeRecordRead& read, uint32_t item, uint32_t depth, QeUINodeBase** out)
{
    if (depth >= QE_UI_MAX_DOCUMENT_DEPTH || read.budget == 0)
        return qeSetErrno(QE_EIO);
    --read.budget;
    QeUIDocList record;
    if (qeUIBindList(*read.package, item, &record) != QE_OK || record.size() != recordItems)
        return qeSetErrno(QE_EIO);
    for (uint32_t i = 0; i < depth; ++i) {
        if (read.path[i] == record.list.offset)
            return qeSetErrno(QE_EIO);
    }
    read.path[depth] = record.list.offset;
    QeUIDocDict properties;
    QeUIDocList children, commands, events;
    if (qeUIBindDict(*read.package, record.item(recordProperties), &properties) != QE_OK ||
        qeUIBindList(*read.package, record.item(recordChildren), &children) != QE_OK ||
        qeUIBindList(*read.package, record.item(recordCommands), &commands) != QE_OK ||
        qeUIBindList(*read.package, record.item(recordEvents), &events) != QE_OK)
        return qeSetErrno(QE_EIO);
    const QeUIPropertyReader reader(*read.package, properties);
    uint32_t type = 0;
    if (qeUIDictGetUInt(properties, "type", &type) != QE_OK)
        type = 0;
    QeFactory* factory = type != 0 ? read.factories->find(type) : nullptr;
    if (factory == nullptr)
        factory = read.factories->find(QeUILabel::kTag);
    if (factory == nullptr)
        return qeSetErrno(QE_EIO);
    QeUINodeBase* node = factory->create();
    if (node == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = node->readProperties(reader, factory->getTag());
    for (uint32_t i = 0; err == QE_OK && i < children.size(); ++i) {
        QeUINodeBase* child = nullptr;
        const QEerrno childErr = readRecordAt(read, children.item(i), depth + 1, &child);
        if (childErr == QE_ENOATTR)
            continue;
        err = childErr;
        if (err == QE_OK && (err = node->attachChild(child)) != QE_OK)
            destroyNode(*read.factories, child);
    }
    if (err != QE_OK) {
        destroyNode(*read.factories, node);
        return err;
    }
    *out = node;
    return QE_OK;
}

QEerrno qeUIReadNodeRecord(QeUIOwner& owner, QeUIFactoryRegistry& factories, const QeValuePackage& package,
                           uint32_t item, QeUINodeBase** out)
{
    NodeRecordRead read{&owner, &factories, &package, {}, package.size / kSmallestRecordBytes + 1};
    return readRecordAt(read, item, 0, out);
}

QeUIPackageDocument::QeUIPackageDocument(QeUIOwner& uiOwner, QeUIFactoryRegistry& registry)
    : owner(&uiOwner), factories(&registry)
{
}

QEerrno QeUIPackageDocument::open(const void* data, uint32_t size)
{
    hasLists = false;
    QEerrno err = qeUIOpenDocument(data, size, &package);
    QeUIDocDict root;
    if (err == QE_OK)
        err = qeUIRootDict(package, &root);
    if (err != QE_OK)
        return err;
    const char* text = nullptr;
    uint32_t length = 0;
    err = qeUIDictGetText(root, "PackageName", &text, &length);
    if (err != QE_OK)
        return qeSetErrno(err == QE_EFAULT ? QE_EIO : err);
    const uint32_t kept = length < kMaxPackageName ? length : kMaxPackageName;
    memcpy(name, text, kept);
    name[kept] = '\0';
    uint32_t word = 0;
    if ((err = qeUIDictFind(root, "Screens", &word)) != QE_OK)
        return qeSetErrno(err);
    if (qeUIBindList(package, word, &screens) != QE_OK)
        return qeSetErrno(QE_EIO);
    if ((err = qeUIDictFind(root, "Stages", &word)) != QE_OK)
        return qeSetErrno(err);
    if (qeUIBindList(package, word, &stages) != QE_OK)
        return qeSetErrno(QE_EIO);
    hasLists = true;
    return QE_OK;
}

const char* QeUIPackageDocument::packageName() const
{
    return hasLists ? name : nullptr;
}

QEerrno QeUIPackageDocument::buildScreen(uint32_t index, QeUINodeBase** out)
{
    if (!hasLists)
        return qeSetErrno(QE_EDOOFUS);
    if (index >= screens.size())
        return qeSetErrno(QE_EINVAL);
    return qeUIReadNodeRecord(*owner, *factories, package, screens.item(index), out);
}

QEerrno QeUIPackageDocument::buildStage(uint32_t index, QeUINodeBase** out)
{
    if (!hasLists)
        return qeSetErrno(QE_EDOOFUS);
    if (index >= stages.size())
        return qeSetErrno(QE_EINVAL);
    return qeUIReadNodeRecord(*owner, *factories, package, stages.item(index), out);
}

} // namespace qevo
