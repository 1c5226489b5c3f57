// Bound data. The option lists' entries stay dense: removal moves the last entry into the gap.
// Blocks and bindings change under the lock; a binding points at its block while the block is
// published and is cleared before the block is freed, which is what keeps a reader off a
// removed block's memory.
#include "architecture/high_level/ui/QeUIBoundData.h"

#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIMarshals.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/threads/QeCriticalSection.h"

#include <cstring>

namespace qevo {

// The fallback for lists whose entries carry no text; numberAt() does the same for numbers.
const char* QeBoundList::textAt(uint32_t) const
{
    return "";
}

int32_t QeBoundList::numberAt(uint32_t) const
{
    return 0;
}

// An empty list also gives 0, so the index is a valid entry only while count() is not zero.
uint32_t QeSelection::lastIndex() const
{
    const uint32_t n = count();
    return n == 0 ? 0 : n - 1;
}

void QeSelection::setIndex(uint32_t newIndex)
{
    // Clamps: with 5 entries, 9 becomes 4; with none, the index becomes 0.
    index = newIndex < count() ? newIndex : lastIndex();
}

bool QeSelection::next()
{
    const uint32_t was = index;
    // At the end of 3 entries (index 2), wrapping goes to 0 and not wrapping stays at 2 and
    // returns false. The second branch also pulls an index back into range when the list has
    // shrunk.
    if (index + 1 < count())
        ++index;
    else
        index = wrap ? 0 : lastIndex();
    return index != was;
}

bool QeSelection::previous()
{
    const uint32_t was = index;
    if (index > 0)
        --index;
    else if (wrap)
        index = lastIndex();
    return index != was;
}

// Stops at the last entry whatever `wrap` says: from 3 of 5 entries, moving by 4 ends at 4.
bool QeSelection::moveForward(uint32_t n)
{
    const uint32_t was = index;
    setIndex(index + n);
    return index != was;
}

bool QeSelection::moveBack(uint32_t n)
{
    const uint32_t was = index;
    setIndex(index - n);
    return index != was;
}

QeUIBoundDataRegistry::QeUIBoundDataRegistry() {}

QeUIBoundDataRegistry::~QeUIBoundDataRegistry()
{
    shutdown();
}

// Lists may be registered before init(), which publishes them later. A known name gets the new
// selection in its existing entry. The selection is kept by pointer, not copied, so it has to stay
// alive until removeSelection() is called for it.
QEerrno QeUIBoundDataRegistry::addBuffer(const char* name, QeSelection* selection)
{
    if (name == nullptr || selection == nullptr || std::strlen(name) > kMaxName)
        return QE_EINVAL;
    bool known = false;
    for (uint32_t i = 0; i < count && !known; ++i) {
        if (std::strcmp(entries[i].name, name) == 0) {
            entries[i].selection = selection;
            known = true;
        }
    }
    if (!known) {
        if (count == kCapacity)
            return QE_ENOMEM;
        std::strcpy(entries[count].name, name);
        entries[count].selection = selection;
        ++count;
    }
    // The published data is the selection object itself, so readers see its index change without
    // another add().
    return isInitialised() ? add(name, selection, sizeof(QeSelection)) : QE_OK;
}

// Looks in the registered lists rather than the published blocks, so it also works before init().
QeSelection* QeUIBoundDataRegistry::find(const char* name) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(entries[i].name, name) == 0)
            return entries[i].selection;
    return nullptr;
}

// Goes through the whole table, since one selection may be registered under several names.
void QeUIBoundDataRegistry::removeSelection(const QeSelection* selection)
{
    for (uint32_t i = 0; i < count;) {
        if (entries[i].selection == selection) {
            // Done first, because the name is read from the entry that the next line overwrites.
            removeBlockIfPublished(entries[i].name);
            // The index stays where it is, so the entry moved into the gap is examined next.
            entries[i] = entries[--count];
        } else {
            ++i;
        }
    }
}

void QeUIBoundDataRegistry::removeBlockIfPublished(const char* name)
{
    if (!isInitialised())
        return;
    // Held across the test and the removal so that no other thread can change the blocks in
    // between. remove() takes the same lock again, so the lock has to be re-entrant.
    lock->lock();
    if (findBlock(name) != nullptr)
        remove(name);
    lock->unlock();
}

QEerrno QeUIBoundDataRegistry::init(QeIAllocPool& pool)
{
    if (isInitialised())
        return QE_OK;
    allocator = &pool;
    blocks = qeNewFromPool<QeArray<QeUIBoundDataBlock*>>(&pool, pool);
    bindings = qeNewFromPool<QeArray<QeUIDataBinding*>>(&pool, pool);
    lock = qeNewFromPool<QeCriticalSection>(&pool);
    if (blocks == nullptr || bindings == nullptr || lock == nullptr) {
        shutdown();
        return qeSetErrno(QE_ENOMEM);
    }
    // Publishes the lists registered so far. A failure here is only traced, and init() still
    // succeeds.
    for (uint32_t i = 0; i < count; ++i) {
        if (add(entries[i].name, entries[i].selection, sizeof(QeSelection)) != QE_OK)
            qeTraceChannel("UI", "Option list %s not published\n", entries[i].name);
    }
    return QE_OK;
}

// The contents go first, while the lock and arrays still exist, and the allocator is cleared last
// because the deletions need it. The registered lists are kept, so a later init() publishes them
// again. A second call returns at once.
void QeUIBoundDataRegistry::shutdown()
{
    if (allocator == nullptr)
        return;
    clear();
    qeDeleteFromPoolAndNull(allocator, blocks);
    qeDeleteFromPoolAndNull(allocator, bindings);
    qeDeleteFromPoolAndNull(allocator, lock);
    allocator = nullptr;
}

// Expects the arrays to exist and the caller to hold the lock.
QeUIBoundDataBlock* QeUIBoundDataRegistry::findBlock(const char* name) const
{
    for (QeUIBoundDataBlock* block : *blocks)
        if (strcmp(block->name, name) == 0)
            return block;
    return nullptr;
}

// Points every binding of the name at the block, or at nothing when `block` is null. Several
// bindings can share a name, with different types or none. The caller holds the lock.
void QeUIBoundDataRegistry::resolveAll(const QeUIBoundDataBlock* block, const char* name)
{
    for (QeUIDataBinding* binding : *bindings)
        if (strcmp(binding->name, name) == 0)
            binding->block = block;
    qeUINoteBindingsChanged();
}

QEerrno QeUIBoundDataRegistry::add(const char* name, void* data, uint32_t size)
{
    if (name == nullptr || name[0] == '\0' || strlen(name) > QeUIBoundDataBlock::kMaxName || data == nullptr)
        return qeSetErrno(QE_EINVAL);
    if (!isInitialised())
        return qeSetErrno(QE_ENOMEM);
    // Allocated and filled before the lock is taken, so the lock covers only the changes to the
    // shared arrays.
    QeUIBoundDataBlock* block =
        static_cast<QeUIBoundDataBlock*>(allocator->allocate(sizeof(QeUIBoundDataBlock), alignof(QeUIBoundDataBlock)));
    if (block == nullptr)
        return qeSetErrno(QE_ENOMEM);
    strcpy(block->name, name);
    block->data = data;
    block->size = size;
    lock->lock();
    // Adding a published name replaces its block: the bindings are cleared, the old block is
    // freed, and then resolveAll() points them at the new one. This keeps at most one block per
    // name.
    if (findBlock(name) != nullptr)
        remove(name);
    QEerrno err = blocks->pushBack(block);
    if (err == QE_OK)
        resolveAll(block, name);
    lock->unlock();
    if (err != QE_OK) {
        // The block never entered the array, so it is still this method's to free.
        allocator->deallocate(block);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

QEerrno QeUIBoundDataRegistry::remove(const char* name)
{
    if (name == nullptr || !isInitialised())
        return qeSetErrno(QE_EINVAL);
    lock->lock();
    QEerrno err = QE_EINVAL;
    for (uint32_t i = 0; i < blocks->size(); ++i) {
        QeUIBoundDataBlock* block = (*blocks)[i];
        if (strcmp(block->name, name) != 0)
            continue;
        // The bindings must be cleared before the block they point at is freed.
        resolveAll(nullptr, name);
        blocks->eraseAt(i);
        allocator->deallocate(block);
        err = QE_OK;
        break;
    }
    lock->unlock();
    return err == QE_OK ? QE_OK : qeSetErrno(err);
}

// Readers asking for the same name and type share one binding once it has a marshal of that type.
// Each successful call adds a reference, to be given back with releaseBinding().
QeUIDataBinding* QeUIBoundDataRegistry::getBinding(const char* name, const char* type)
{
    if (!isInitialised() || name == nullptr)
        return nullptr;
    const bool typed = type != nullptr && type[0] != '\0';
    lock->lock();
    QeUIDataBinding* found = nullptr;
    for (QeUIDataBinding* binding : *bindings) {
        // A binding without marshal never matches: each untyped reader gets its own.
        if (strcmp(binding->name, name) == 0 && typed && binding->marshal != nullptr &&
            strcmp(binding->marshal->typeName(), type) == 0) {
            found = binding;
            break;
        }
    }
    if (found == nullptr) {
        found = qeNewFromPool<QeUIDataBinding>(allocator, name);
        if (found != nullptr && bindings->pushBack(found) != QE_OK)
            qeDeleteFromPoolAndNull(allocator, found);
        if (found != nullptr) {
            // Null when nothing is published under the name yet; a later add() fills it in through
            // resolveAll(), so a reader may bind before its data exists.
            found->block = findBlock(found->name);
            qeUINoteBindingsChanged();
        }
    }
    if (found != nullptr)
        ++found->references;
    lock->unlock();
    if (found == nullptr)
        qeSetErrno(QE_ENOMEM);
    return found;
}

// Only lowers the count. The binding stays in the array, and can be found and shared again, until
// collectUnused() frees it.
void QeUIBoundDataRegistry::releaseBinding(QeUIDataBinding* binding)
{
    if (binding != nullptr && binding->references > 0)
        --binding->references;
}

void QeUIBoundDataRegistry::freeBinding(QeUIDataBinding* binding)
{
    // Only an owned marshal is destroyed, and before the binding, which holds the pointer to its
    // factory. The caller takes the binding out of the array.
    if (binding->owned && binding->marshal != nullptr) {
        if (QeUIMarshalFactory* factory = binding->marshalFactory)
            factory->destroyInstance(binding->marshal);
    }
    qeDeleteFromPool(allocator, binding);
    qeUINoteBindingsChanged();
}

void QeUIBoundDataRegistry::collectUnused()
{
    if (!isInitialised())
        return;
    lock->lock();
    for (uint32_t i = 0; i < bindings->size();) {
        QeUIDataBinding* binding = (*bindings)[i];
        if (binding->references != 0) {
            ++i;
            continue;
        }
        // Erasing brings another binding to position i, so the index does not advance.
        bindings->eraseAt(i);
        freeBinding(binding);
    }
    lock->unlock();
}

// Frees the bindings whatever their reference count, so pointers obtained from getBinding() are
// invalid afterwards. Bindings go before blocks, so none is left pointing at a freed block.
void QeUIBoundDataRegistry::clear()
{
    if (!isInitialised())
        return;
    lock->lock();
    for (QeUIDataBinding* binding : *bindings)
        freeBinding(binding);
    bindings->clear();
    for (QeUIBoundDataBlock* block : *blocks)
        allocator->deallocate(block);
    blocks->clear();
    lock->unlock();
}

uint32_t QeUIBoundDataRegistry::getBlockCount() const
{
    // The arrays exist only between init() and shutdown(); outside that the count is 0.
    return blocks != nullptr ? blocks->size() : 0;
}

uint32_t QeUIBoundDataRegistry::getBindingCount() const
{
    return bindings != nullptr ? bindings->size() : 0;
}

QeUIBoundDataRegistry& qeUIBoundDataRegistry()
{
    // Created on the first call and destroyed at program exit, where its destructor runs
    // shutdown(). The pool given to init() must still exist then, unless shutdown() was called
    // earlier.
    static QeUIBoundDataRegistry registry;
    return registry;
}

} // namespace qevo
