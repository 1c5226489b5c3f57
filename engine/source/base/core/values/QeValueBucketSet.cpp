// Bucket sets. Binding walks a package's nested value sets with a work budget: a well-formed
// package stores every entry once, so a bind never visits more entries than the package has room
// for; sets that refer back to themselves or share children run out of budget and fail with 14.
#include "base/core/values/QeValueBucketSet.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueBucketStore.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValueType.h"

#include <cstring>
#include <new>

namespace qevo {

// Keeps a tree of named values as two flat pair arrays per set, while the values themselves stay
// in the buckets of a store and are reached by id. A set made by create gets its pairs one at a
// time within fixed capacities; bindBlock instead replaces everything with a package's set and
// recurses into nested ones. Lookups scan the pairs in order, so the first of several equal names
// wins. Each set owns its children, and destroy releases the whole subtree.
QeValueBucketSet* QeValueBucketSet::create(QeIAllocPool& pool, QeValueBucketStore& store, uint32_t valueCapacity,
                                           uint32_t childCapacity)
{
    void* block = pool.allocate(sizeof(QeValueBucketSet), alignof(QeValueBucketSet));
    if (block == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QeValueBucketSet* set = new (block) QeValueBucketSet(pool, &store, store);
    // A failed reserve may leave the value array allocated; destroy copes with that, because clear
    // frees each non-null array and the counts are still zero.
    if (set->reserve(valueCapacity, childCapacity) != 0) {
        set->destroy();
        return nullptr;
    }
    return set;
}

QeValueBucketSet* QeValueBucketSet::createBound(QeIAllocPool& pool, QeIValueSource& source)
{
    void* block = pool.allocate(sizeof(QeValueBucketSet), alignof(QeValueBucketSet));
    if (block == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // The null store marks the set as bound: the calls that add values or names test it and fail.
    // The arrays stay empty until bindBlock sizes them.
    return new (block) QeValueBucketSet(pool, nullptr, source);
}

QeValueBucketSet::QeValueBucketSet(QeIAllocPool& ownerPool, QeValueBucketStore* valueStore, QeIValueSource& valueSource)
    : pool(&ownerPool), store(valueStore), source(&valueSource), values(nullptr), valueCount(0), valueCapacity(0),
      children(nullptr), childCount(0), childCapacity(0)
{
}

QeValueBucketSet::~QeValueBucketSet()
{
    clear();
}

void QeValueBucketSet::destroy()
{
    // The pool pointer is a member, so it is saved before the destructor ends the object's life.
    QeIAllocPool* owner = pool;
    this->~QeValueBucketSet();
    owner->deallocate(this);
}

void QeValueBucketSet::clear()
{
    // Children are destroyed before the array that holds their pointers is freed; each one clears
    // its own children in turn.
    for (uint32_t i = 0; i < childCount; ++i)
        children[i].child->destroy();
    if (values != nullptr)
        pool->deallocate(values);
    if (children != nullptr)
        pool->deallocate(children);
    values = nullptr;
    children = nullptr;
    // Zero counts and null pointers let reserve start over after a clear, and make a second clear,
    // such as the destructor's, do nothing.
    valueCount = valueCapacity = childCount = childCapacity = 0;
}

// Expects a set without arrays, since it overwrites both pointers without freeing them: it runs on
// a new set or right after clear. The capacities are set only once both allocations have
// succeeded.
QEerrno QeValueBucketSet::reserve(uint32_t valueCap, uint32_t childCap)
{
    if (valueCap != 0) {
        values = static_cast<ValuePair*>(pool->allocate(valueCap * uint32_t(sizeof(ValuePair)), alignof(ValuePair)));
        if (values == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    if (childCap != 0) {
        children = static_cast<ChildPair*>(pool->allocate(childCap * uint32_t(sizeof(ChildPair)), alignof(ChildPair)));
        if (children == nullptr)
            return qeSetErrno(QE_ENOMEM);
    }
    valueCapacity = valueCap;
    childCapacity = childCap;
    return QE_OK;
}

QeTypedValue* QeValueBucketSet::getValue(const char* name)
{
    QeValueName key;
    key.set(name);
    for (uint32_t i = 0; i < valueCount; ++i) {
        // All 16 bytes are compared, including those after the terminator, which is why stored
        // names have to be zero padded.
        if (memcmp(values[i].name, key.words, 16) == 0)
            return source->elementOf(values[i].id);
    }
    return nullptr;
}

QeIValueTree* QeValueBucketSet::getChild(const char* name)
{
    QeValueName key;
    key.set(name);
    for (uint32_t i = 0; i < childCount; ++i) {
        if (memcmp(children[i].name, key.words, 16) == 0)
            return children[i].child;
    }
    return nullptr;
}

// Interns the name in the store and returns the address of its bytes there. The address can be
// kept in a pair because buckets grow by adding segments and never move the element data already
// stored.
const char* QeValueBucketSet::nameAddress(const char* name)
{
    uint32_t id = 0;
    if (store == nullptr || store->internName(name, &id) != 0)
        return nullptr;
    return static_cast<const char*>(store->getBucket(id >> 24)->addressAt(id & 0xFFFFFFu));
}

// The caller has to check that the pair array has room; the index is not tested here.
QEerrno QeValueBucketSet::appendValue(const char* name, int32_t bucket, int32_t position)
{
    const char* address = nameAddress(name);
    if (address == nullptr)
        return qeSetErrno(QE_ENOMEM);
    values[valueCount].name = address;
    // The bucket number goes in the top byte and the position in the low 24 bits: bucket 3,
    // position 5 gives 0x03000005.
    values[valueCount].id = uint32_t(bucket) << 24 | uint32_t(position);
    ++valueCount;
    return QE_OK;
}

QEerrno QeValueBucketSet::addValue(const char* name, const QeTypedValue& value)
{
    int32_t bucket = store != nullptr ? store->bucketOf(value.type()) : -1;
    // Testing for a free pair before touching the bucket keeps a full set from leaving values in
    // the store that no pair refers to.
    if (bucket < 0 || valueCount == valueCapacity)
        return qeSetErrno(QE_ENOMEM);
    int32_t position = store->getBucket(uint32_t(bucket))->addValue(value);
    if (position < 0)
        return qeSetErrno(QE_ENOMEM);
    return appendValue(name, bucket, position);
}

QEerrno QeValueBucketSet::setFromText(const char* name, const QeValueType* type, const char* text)
{
    int32_t bucket = store != nullptr && type != nullptr ? store->bucketOf(type) : -1;
    if (bucket < 0 || valueCount == valueCapacity)
        return qeSetErrno(QE_ENOMEM);
    QeValueBucket* b = store->getBucket(uint32_t(bucket));
    int32_t position;
    // Text goes to the string bucket directly, which stores its own copy; other types are first
    // parsed into a temporary value.
    if (type->isText()) {
        position = b->addText(text);
    } else {
        // The type's representation has to fit into 64 bytes at an alignment of 16.
        alignas(16) uint8_t scratch[64] = {};
        QeValuePointer parsed(type, static_cast<void*>(scratch));
        QEerrno err = type->fromText(parsed, text);
        if (err != 0)
            return err;
        position = b->addValue(parsed);
    }
    if (position < 0)
        return qeSetErrno(QE_ENOMEM);
    return appendValue(name, bucket, position);
}

// Takes ownership of the child from the moment of the call: on failure the child is destroyed
// here, so the caller must not use or destroy it after an error.
QEerrno QeValueBucketSet::addChild(const char* name, QeIValueTree* child)
{
    if (childCount == childCapacity) {
        if (child != nullptr)
            child->destroy();
        return qeSetErrno(QE_ENOMEM);
    }
    const char* address = nameAddress(name);
    if (address == nullptr) {
        if (child != nullptr)
            child->destroy();
        return qeSetErrno(QE_ENOMEM);
    }
    children[childCount].name = address;
    // The cast is unchecked, so the child has to be a QeValueBucketSet, as those from createChild
    // are.
    children[childCount].child = static_cast<QeValueBucketSet*>(child);
    ++childCount;
    return QE_OK;
}

QEerrno QeValueBucketSet::createChild(uint32_t valueCap, uint32_t childCap, QeIValueTree** out)
{
    QeValueBucketSet* set = store != nullptr ? create(*pool, *store, valueCap, childCap) : nullptr;
    if (set == nullptr)
        return QE_ENOMEM;
    *out = set;
    return QE_OK;
}

static QEerrno bindFault(const char* what, uint32_t offset)
{
    qeTraceChannel("ENGINE", "value set at offset %u: %s\n", offset, what);
    return qeSetErrno(QE_EFAULT);
}

QEerrno QeValueBucketSet::bindBlock(const QeBoundPackage& package, uint32_t setOffset)
{
    if (package.package == nullptr)
        return qeSetErrno(QE_EFAULT);
    // One entry is reckoned at 8 bytes, so a package of 800 bytes allows 100 entries over all
    // nested sets together.
    uint32_t budget = package.package->size / 8u;
    return bindAt(package, setOffset, 0, &budget);
}

QEerrno QeValueBucketSet::bindAt(const QeBoundPackage& bound, uint32_t setOffset, uint32_t depth, uint32_t* budget)
{
    const QeValuePackage& package = *bound.package;
    // Bounds the recursion, and with it the stack used, independently of the entry budget.
    if (depth >= QE_PACKAGE_MAX_DEPTH)
        return bindFault("nested too deeply", setOffset);
    QeValueSetBlock block;
    QEerrno err = qeValuePackageSet(package, setOffset, &block);
    if (err != 0)
        return err;
    // The budget is shared by the whole recursion. Comparing before subtracting keeps it from
    // wrapping: with 10 left, a set of 6 passes and leaves 4, and a further set of 6 fails.
    if (block.count > *budget)
        return bindFault("more entries than the package holds", setOffset);
    *budget -= block.count;

    // The first pass only counts, so that the arrays fit exactly and the second pass can append
    // without testing capacities.
    uint32_t valueTotal = 0;
    uint32_t childTotal = 0;
    for (uint32_t j = 0; j < block.count; ++j) {
        uint32_t nameId, valueId;
        qeValueSetEntry(block, j, &nameId, &valueId);
        if (valueId & QE_VALUE_ID_CHILD)
            ++childTotal;
        else
            ++valueTotal;
    }
    // The old content survives a bad set header or an exceeded budget, but is gone from here on; a
    // later failure leaves the set with the entries bound so far.
    clear();
    err = reserve(valueTotal, childTotal);
    if (err != 0)
        return err;

    for (uint32_t j = 0; j < block.count; ++j) {
        uint32_t nameId, valueId;
        qeValueSetEntry(block, j, &nameId, &valueId);
        const char* name = nullptr;
        // The pair keeps this address as it is, without interning the name, so the package has to
        // stay in memory as long as the set is used.
        if (qeValuePackageName(package, nameId, &name) != 0)
            return bindFault("bad name id", setOffset);
        if (valueId & QE_VALUE_ID_CHILD) {
            // The child is of the same kind as its parent, with or without a store. It starts with
            // no capacity because its own bindAt reserves the arrays.
            QeValueBucketSet* child = store != nullptr ? create(*pool, *store, 0, 0) : createBound(*pool, *source);
            if (child == nullptr)
                return QE_ENOMEM;
            err = child->bindAt(bound, valueId & 0x7FFFFFu, depth + 1, budget);
            if (err != 0) {
                // The child is not yet in the children array, so clear would not reach it and it
                // has to be destroyed here.
                child->destroy();
                return err;
            }
            children[childCount].name = name;
            children[childCount].child = child;
            ++childCount;
            continue;
        }
        if (qeValuePackageCheckId(package, valueId) != 0)
            return bindFault("bad value id", setOffset);
        uint32_t local = valueId >> 24;
        // Package positions are moved by the place where the package's bucket landed in the store:
        // base 100 and package position 5 give store position 105.
        uint32_t position = bound.base[local] + (valueId & 0xFFFFFFu);
        // A larger position would spill into the byte of the bucket number and name a different
        // bucket.
        if (position > 0xFFFFFFu)
            return bindFault("value position beyond the store", setOffset);
        values[valueCount].name = name;
        values[valueCount].id = uint32_t(bound.storeBucket[local]) << 24 | position;
        ++valueCount;
    }
    return QE_OK;
}

} // namespace qevo
