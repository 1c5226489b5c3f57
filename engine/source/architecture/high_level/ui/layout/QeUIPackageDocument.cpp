// Node records and package documents.
#include "architecture/high_level/ui/layout/QeUIPackageDocument.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/values/QeValueType.h"

#include <cstring>

namespace qevo {

// A record is a list of four words: at least 24 bytes with its tag and count.
static constexpr uint32_t kSmallestRecordBytes = 24;
// readAttributes sizes its stack arrays with this, so a pin with more entries is refused rather
// than cut short.
static constexpr uint32_t kMaxAttributes = 64; // per pin

namespace {

// State shared by the whole recursion over one tree. path holds the list offsets of the records
// from the root down to the current one, so only the entries up to the current depth mean
// anything. budget counts the records that may still be read; all branches draw on it and nothing
// is given back on the way up.
struct NodeRecordRead {
    QeUIOwner* owner;
    QeUIFactoryRegistry* factories;
    const QeValuePackage* package;
    uint32_t path[QE_UI_MAX_DOCUMENT_DEPTH];
    uint32_t budget;
};

// Positions inside a record's list. recordItems is their count, and readRecordAt refuses a list of
// any other length before it takes an item by position.
enum RecordItem : uint32_t { recordProperties = 0, recordChildren = 1, recordCommands = 2, recordEvents = 3, recordItems = 4 };

} // namespace

// For a finished child that its parent would not take: the factory is looked up by the node's own
// tag. A node that fails while it is being read goes back to the factory that made it instead.
static void destroyNode(QeUIFactoryRegistry& factories, QeUINodeBase* node)
{
    node->release();
    if (QeFactory* factory = factories.find(node->typeTag()))
        factory->destroyNode(node);
}

// A pin's "attributes": one entry per key, coded by its value's engine type, values copied in.
static QEerrno readAttributes(QeIAllocPool& allocator, const QeValuePackage& package, const QeUIDocDict& dict,
                              const uint8_t** out)
{
    const uint32_t count = qeUIDictSize(dict);
    // An empty dictionary succeeds and leaves *out alone, so the caller's null stands for no
    // attributes. 64 entries still fit the arrays below; 65 fail with QE_EIO.
    if (count == 0 || count > kMaxAttributes)
        return count == 0 ? QE_OK : qeSetErrno(QE_EIO);
    uint32_t ids[kMaxAttributes];
    uint32_t words[kMaxAttributes];
    QeUIAttributeType types[kMaxAttributes];
    for (uint32_t i = 0; i < count; ++i) {
        const char* key = nullptr;
        if (qeUIDictEntry(dict, i, &key, &words[i]) != QE_OK)
            return qeSetErrno(QE_EIO);
        // At most 16 characters of the key are read, so one without a terminator is not overrun,
        // and the zeroed 17th byte ends the copy. Keys that differ only after the 16th character
        // get the same id.
        char name[17] = {};
        memcpy(name, key, strnlen(key, 16));
        ids[i] = qeUIHashName(name);
        // The top byte of a value word is its bucket number: 0x03000010 gives bucket 3. A child
        // word, bucket 0 or a number past the table becomes type other, which keeps the bucket
        // table from being indexed with it.
        const uint32_t bucket = words[i] >> 24;
        const bool stored = (words[i] & QE_VALUE_ID_CHILD) == 0 && bucket != 0 && bucket < package.bucketCount;
        types[i] = stored ? qeUIAttributeTypeOf(package.buckets[bucket].type) : QeUIAttributeType::other;
    }
    uint8_t* block = nullptr;
    // The block is built from ids and types alone; the loop after it copies the values in.
    QEerrno err = qeUIBuildAttributes(allocator, ids, types, count, &block);
    if (err != QE_OK)
        return err;
    for (uint32_t i = 0; i < count; ++i) {
        // Must come before the bucket lookup, since other also covers the words whose bucket
        // number was refused above.
        if (types[i] == QeUIAttributeType::other)
            continue;
        const uint8_t* value = qeValuePackageValue(package, words[i], package.buckets[words[i] >> 24].type);
        // A stored value narrower than the attribute would be read past its end, so it is not
        // copied. The entry then stays as qeUIBuildAttributes left it and the read still succeeds.
        if (value != nullptr && qeUIAttributeBytes(types[i]) <= package.buckets[words[i] >> 24].type->size())
            qeUISetAttribute(block, ids[i], types[i], value);
    }
    *out = block;
    return QE_OK;
}

// A record's command or event list: each entry's signal id (`idKey`) and its "signals" pins.
static QEerrno readLinks(NodeRecordRead& read, const QeUIDocList& entries, const char* idKey, QeUILink::Kind kind,
                         QeUILinkList*& list)
{
    QeUIEventDispatcher* dispatcher = qeUIContext().dispatcher;
    // The empty test comes first so that a node without links can be read when there is no
    // dispatcher; only a list with entries needs one.
    if (entries.size() == 0)
        return QE_OK;
    if (dispatcher == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    for (uint32_t i = 0; i < entries.size(); ++i) {
        QeUIDocDict entry;
        QeUIDocList pins;
        uint32_t signal = 0;
        uint32_t word = 0;
        // The order of the tests matters: entry must be bound before its keys are looked up, and
        // word must hold the "signals" value before it is bound as a list. One bad entry fails the
        // whole list.
        if (qeUIBindDict(*read.package, entries.item(i), &entry) != QE_OK ||
            qeUIDictGetUInt(entry, idKey, &signal) != QE_OK || qeUIDictFind(entry, "signals", &word) != QE_OK ||
            qeUIBindList(*read.package, word, &pins) != QE_OK)
            return qeSetErrno(QE_EIO);
        for (uint32_t j = 0; j < pins.size(); ++j) {
            QeUIDocDict pin;
            uint32_t toPin = 0;
            uint32_t toObject = 0;
            if (qeUIBindDict(*read.package, pins.item(j), &pin) != QE_OK || qeUIDictGetUInt(pin, "to_pin", &toPin) != QE_OK ||
                qeUIDictGetUInt(pin, "to_object", &toObject) != QE_OK)
                return qeSetErrno(QE_EIO);
            const uint8_t* attributes = nullptr;
            QeUIDocDict attributeDict;
            // Attributes are optional, and a pin without the key passes null to addPin. A
            // dictionary that is there but cannot be read fails the list, and every cause, a
            // failed allocation included, is reported as QE_EIO.
            if (qeUIDictFind(pin, "attributes", &word) == QE_OK) {
                QEerrno err = qeUIBindDict(*read.package, word, &attributeDict);
                if (err == QE_OK)
                    err = readAttributes(read.owner->getAllocator(), *read.package, attributeDict, &attributes);
                if (err != QE_OK)
                    return qeSetErrno(QE_EIO);
            }
            // The attribute block is given back here only when addPin fails; after a success this
            // function no longer touches it. Any addPin failure is reported as QE_ENOMEM.
            if (dispatcher->addPin(list, kind, signal, toPin, toObject, attributes) != QE_OK) {
                if (attributes != nullptr)
                    read.owner->getAllocator().deallocate(const_cast<uint8_t*>(attributes));
                return qeSetErrno(QE_ENOMEM);
            }
        }
    }
    return QE_OK;
}

// Writes the tag's bytes lowest first, with '?' for each unprintable one: 0x00434241 becomes
// "ABC?". The fifth character is the terminator.
static void traceTypeCode(uint32_t tag, char (&out)[5])
{
    for (uint32_t i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        out[i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    out[4] = '\0';
}

// Nodes whose class is missing or refuses the record are traced and noted with the registry, so
// a class that was never registered can be listed after the fact.
static void noteRefusedNode(NodeRecordRead& read, uint32_t tag, const char* what)
{
    char code[5];
    traceTypeCode(tag, code);
    qeTraceChannel("UI", "Layout node of type '%s' (%08x) %s\n", code, tag, what);
    read.factories->noteRefusal(tag);
}

// Works depth first: bind the four parts, make the node, read its properties, then its links, then
// recurse into its children. *out is written only on success; on failure the node made here is
// destroyed before returning, so the caller has nothing to clean up.
static QEerrno readRecordAt(NodeRecordRead& read, uint32_t item, uint32_t depth, QeUINodeBase** out)
{
    // The depth test also keeps path[depth] inside its array. The budget bounds the total work
    // when many lists name the same record, which the ancestor test below does not catch.
    if (depth >= QE_UI_MAX_DOCUMENT_DEPTH || read.budget == 0)
        return qeSetErrno(QE_EIO);
    --read.budget;
    QeUIDocList record;
    if (qeUIBindList(*read.package, item, &record) != QE_OK || record.size() != recordItems)
        return qeSetErrno(QE_EIO);
    // A record is identified by its list offset. Only ancestors are compared, so a record may be
    // used twice side by side but not inside itself.
    for (uint32_t i = 0; i < depth; ++i) {
        if (read.path[i] == record.list.offset)
            return qeSetErrno(QE_EIO);
    }
    // Each sibling overwrites this slot, so nothing has to be undone on return.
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
    // A missing or unusable type counts as 0 and becomes a label silently. An unknown type other
    // than 0 becomes a label too, but is traced and noted with the registry.
    if (qeUIDictGetUInt(properties, "type", &type) != QE_OK)
        type = 0;
    QeFactory* factory = type != 0 ? read.factories->find(type) : nullptr;
    if (factory == nullptr && type != 0)
        noteRefusedNode(read, type, "has no registered class and stands as a label");
    if (factory == nullptr)
        factory = read.factories->find(QeUILabel::kTag);
    if (factory == nullptr)
        return qeSetErrno(QE_EIO);
    QeUINodeBase* node = factory->create();
    if (node == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = node->readProperties(reader, factory->getTag());
    // This only adds the trace; the QE_EIO from readProperties is what refuses the node.
    if (err == QE_EIO && node->typeTag() != factory->getTag())
        noteRefusedNode(read, factory->getTag(), "made a control of another type: the layout is refused");
    // Each step runs only while err is QE_OK, so the first failure falls through to the cleanup at
    // the end. That includes QE_ENOATTR from readProperties, by which a node asks to be skipped.
    if (err == QE_OK)
        err = readLinks(read, commands, "command", QeUILink::Kind::command, node->getCommandLinks());
    if (err == QE_OK)
        err = readLinks(read, events, "event", QeUILink::Kind::event, node->getEventLinks());
    for (uint32_t i = 0; err == QE_OK && i < children.size(); ++i) {
        QeUINodeBase* child = nullptr;
        const QEerrno childErr = readRecordAt(read, children.item(i), depth + 1, &child);
        // The nested call has already destroyed the skipped child. err stays QE_OK, so the
        // remaining siblings are still read.
        if (childErr == QE_ENOATTR)
            continue;
        err = childErr;
        // A child that was refused has no parent to destroy it, so it is destroyed here; the error
        // then ends the loop and takes this node down as well.
        if (err == QE_OK && (err = node->attachChild(child)) != QE_OK)
            destroyNode(*read.factories, child);
    }
    if (err != QE_OK) {
        // Back to the factory that made it: a control whose tag is not its factory's would
        // otherwise be freed into another class's pool.
        node->release();
        factory->destroyNode(node);
        return err;
    }
    *out = node;
    return QE_OK;
}

QEerrno qeUIReadNodeRecord(QeUIOwner& owner, QeUIFactoryRegistry& factories, const QeValuePackage& package,
                           uint32_t item, QeUINodeBase** out)
{
    // A package of 240 bytes may yield 240 / 24 + 1 = 11 records. The added one keeps the budget
    // above zero for sizes below 24.
    NodeRecordRead read{&owner, &factories, &package, {}, package.size / kSmallestRecordBytes + 1};
    return readRecordAt(read, item, 0, out);
}

QeUIPackageDocument::QeUIPackageDocument(QeUIOwner& uiOwner, QeUIFactoryRegistry& registry)
    : owner(&uiOwner), factories(&registry)
{
}

QEerrno QeUIPackageDocument::open(const void* data, uint32_t size)
{
    // Lowered first and raised only when both lists are bound. After a failed open the counts are
    // 0, packageName is null and the build calls are refused, even if package or name were already
    // overwritten.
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
    // A name of the wrong type makes the document malformed, hence QE_EIO; other codes, such as
    // the one for an absent key, pass through.
    if (err != QE_OK)
        return qeSetErrno(err == QE_EFAULT ? QE_EIO : err);
    // The length comes from the document, so it is cut to the buffer: of a 40-character name 32
    // are kept and name[32] ends them.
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

// Points into this object's own buffer, which a later open overwrites.
const char* QeUIPackageDocument::packageName() const
{
    return hasLists ? name : nullptr;
}

// Nothing is cached: each call reads the record again and hands the caller a new tree. Calling
// before a successful open gives QE_EDOOFUS, an index past the list QE_EINVAL.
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
