// Node base, node factories, their registry and the node descriptor.
#include "engine/systems/event_system/QeEventNode.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/values/QeValueType.h"
#include "base/core/memory/QeAllocPool.h"
#include "engine/systems/event_system/QeEventDocument.h"
#include "engine/systems/event_system/QeEventGraph.h"

#include <cstring>

namespace qevo {

// Turns the records of an event graph document into nodes wired to a graph instance. The registry
// maps a type name to a factory and gives that factory the pool its nodes are built in, so a
// factory has to be added before it can make anything. While a node binds, its descriptor resolves
// hashed pin names to input slots, output ids and data offsets by walking two parallel lists, one
// of names and one of ids. Signals leave through the same descriptor into the instance's queue.
const QeObjectTypeInfo QeEventNode::typeInfo("EventNode", "QeEventNode");

QeEventNode::~QeEventNode() {}

const QeObjectTypeInfo* QeEventNode::getTypeInfo() const
{
    return &typeInfo;
}

QeEventNodeFactory::QeEventNodeFactory(const char* typeShortName) : pool(nullptr), typeName(), context(nullptr)
{
    typeName.set(typeShortName);
}

QeEventNodeFactory::~QeEventNodeFactory() {}

// A factory not yet added to a registry has no pool and gets null here, just as when the pool is
// exhausted, so makeNode needs one check for both.
void* QeEventNodeFactory::allocateNode(uint32_t size, uint32_t alignment)
{
    return pool != nullptr ? pool->allocate(size, alignment) : nullptr;
}

// makeNode builds nodes with placement new in pool memory, so the destructor is called by hand and
// the block then goes back to the same pool. A null node counts as success.
QEerrno QeEventNodeFactory::destroy(QeEventNode* node)
{
    if (node == nullptr)
        return QE_OK;
    node->~QeEventNode();
    return pool->deallocate(node);
}

// The map keeps a pointer to the factory, not a copy, so the factory must live as long as it can
// be found here. The pool is stored before the insert and stays set even when the insert is
// refused.
QEerrno QeEventNodeFactoryRegistry::add(QeEventNodeFactory& factory, QeIAllocPool& pool)
{
    factory.pool = &pool;
    QEerrno err = map.insert(factory.typeName, &factory);
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QeEventNodeFactory* QeEventNodeFactoryRegistry::find(const QeValueName& typeName)
{
    QeEventNodeFactory** found = map.findValue(typeName);
    return found != nullptr ? *found : nullptr;
}

// Pairs of parallel lists of a node record: names and ids.
namespace {
struct PinLists {
    QeValueListBlock names;
    QeValueListBlock ids;
    uint32_t idCount; // entries of the id list (0 when it is missing)
    uint32_t count; // entries with both a name and an id
};

// With 3 ids and 2 names, idCount is 3 and count is 2; with 3 ids and no name list they are 3 and
// 0. Pin totals follow the ids, while lookups by name or index stop at count and so stay inside
// both lists.
PinLists pinLists(const QeEventNodeDesc& desc, const char* namesKey, const char* idsKey)
{
    PinLists p = {};
    if (desc.package == nullptr)
        return p;
    if (qeEventFindList(*desc.package, desc.record, idsKey, &p.ids) != QE_OK)
        return PinLists{};
    p.idCount = p.ids.count;
    if (qeEventFindList(*desc.package, desc.record, namesKey, &p.names) == QE_OK)
        p.count = p.names.count < p.ids.count ? p.names.count : p.ids.count;
    return p;
}

// The name is read first, so a false return caused by an unreadable id can leave the name already
// written.
bool pinAt(const QeEventNodeDesc& desc, const PinLists& p, uint32_t i, const char** name, int32_t* id)
{
    if (i >= p.count)
        return false;
    if (qeEventReadText(*desc.package, qeValueListElement(p.names, i), name) != QE_OK)
        return false;
    return qeEventReadInt(*desc.package, qeValueListElement(p.ids, i), id) == QE_OK;
}

// Compares hashes, not text, in list order. An unreadable name is skipped, but the first matching
// name settles the search: if its id cannot be read the result is -1, and later entries are not
// tried.
int32_t findPin(const QeEventNodeDesc& desc, const char* namesKey, const char* idsKey, uint32_t nameId)
{
    PinLists p = pinLists(desc, namesKey, idsKey);
    for (uint32_t i = 0; i < p.count; ++i) {
        const char* name = nullptr;
        if (qeEventReadText(*desc.package, qeValueListElement(p.names, i), &name) != QE_OK)
            continue;
        if (qeEventNameId(name) != nameId)
            continue;
        int32_t id = -1;
        return qeEventReadInt(*desc.package, qeValueListElement(p.ids, i), &id) == QE_OK ? id : -1;
    }
    return -1;
}
} // namespace

uint32_t QeEventNodeDesc::inputCount() const
{
    return pinLists(*this, "inputnames", "inputids").idCount;
}

uint32_t QeEventNodeDesc::outputCount() const
{
    return pinLists(*this, "outputnames", "outputids").idCount;
}

int32_t QeEventNodeDesc::findInput(uint32_t nameId) const
{
    return findPin(*this, "inputnames", "inputids", nameId);
}

int32_t QeEventNodeDesc::findOutput(uint32_t nameId) const
{
    return findPin(*this, "outputnames", "outputids", nameId);
}

// With a data block of 16 bytes and a size of 4, offset 12 passes (12 + 4 = 16) and offset 13
// gives -1. The sum is taken in 64 bits because a large size could wrap around in 32 bits and pass
// the test.
int32_t QeEventNodeDesc::findData(uint32_t nameId, uint32_t size) const
{
    int32_t offset = findPin(*this, "datanames", "dataids", nameId);
    // An offset from outside data may point anywhere: only whole items inside the block count.
    if (offset < 0 || data == nullptr || uint64_t(uint32_t(offset)) + size > dataSize)
        return -1;
    return offset;
}

void* QeEventNodeDesc::dataAddress(uint32_t nameId, uint32_t size) const
{
    int32_t offset = findData(nameId, size);
    return offset >= 0 ? data + offset : nullptr;
}

bool QeEventNodeDesc::getInput(uint32_t i, const char** name, int32_t* id) const
{
    return pinAt(*this, pinLists(*this, "inputnames", "inputids"), i, name, id);
}

bool QeEventNodeDesc::getOutput(uint32_t i, const char** name, int32_t* id) const
{
    return pinAt(*this, pinLists(*this, "outputnames", "outputids"), i, name, id);
}

int32_t QeEventNodeDesc::bindInput(uint32_t nameId, const QeEventHandler& handler) const
{
    int32_t slot = findInput(nameId);
    if (slot < 0 || instance == nullptr || uint32_t(slot) >= instance->getInputCount())
        return -1;
    instance->setHandler(uint32_t(slot), handler);
    return slot;
}

void QeEventNodeDesc::bindInputAt(int32_t slot, const QeEventHandler& handler) const
{
    if (slot >= 0 && instance != nullptr)
        instance->setHandler(uint32_t(slot), handler);
}

QEerrno QeEventNodeDesc::readIdValue(const char* name, uint8_t out[16]) const
{
    QeValueSetBlock values;
    if (package == nullptr || qeEventFindSet(*package, record, "values", &values) != QE_OK)
        return qeSetErrno(QE_ENOATTR);
    uint32_t word = 0;
    if (qeEventFindValue(*package, values, name, &word) != QE_OK)
        return qeSetErrno(QE_ESRCH);
    const QeValueType* type = nullptr;
    const uint8_t* bytes = nullptr;
    // The size test comes before the copy because exactly 16 bytes are read from the value; on a
    // failure the caller's buffer is left untouched.
    if (qeEventValueBytes(*package, word, &type, &bytes) != QE_OK || type == nullptr || type->size() != 16)
        return qeSetErrno(QE_EFAULT);
    memcpy(out, bytes, 16);
    return QE_OK;
}

QEerrno QeEventNodeDesc::readTextValue(const char* name, const char** text) const
{
    QeValueSetBlock values;
    if (package == nullptr || qeEventFindSet(*package, record, "values", &values) != QE_OK)
        return qeSetErrno(QE_ENOATTR);
    uint32_t word = 0;
    if (qeEventFindValue(*package, values, name, &word) != QE_OK)
        return qeSetErrno(QE_ESRCH);
    return qeEventReadText(*package, word, text);
}

QEerrno QeEventNodeDesc::postOutput(int32_t outputId) const
{
    return instance != nullptr ? instance->postSignal(outputId) : QE_OK;
}

// The instance is processed even when posting fails, so signals queued earlier still go out; the
// code returned is that of the post.
QEerrno QeEventNodeDesc::fireOutput(int32_t outputId) const
{
    if (instance == nullptr)
        return QE_OK;
    QEerrno err = instance->postSignal(outputId);
    instance->processSignals();
    return err;
}

} // namespace qevo
