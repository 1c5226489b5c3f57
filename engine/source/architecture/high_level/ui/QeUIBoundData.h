// Bound data: the road by which game code feeds values to the UI. Game code publishes named
// blocks of its own memory (never copied); UI nodes read them through data bindings, one per
// distinct (block name, marshal type), shared and counted. A binding resolves when its block is
// added and is unresolved again, under the registry's lock, the moment the block is removed or
// replaced, so no binding ever reads the memory of a block that is gone. The registry also
// keeps the game's option lists by name (selections over QeBoundList). Blocks may be added and
// removed from game threads; bindings are read on the update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeCriticalSection;
class QeIAllocPool;
class QeUIDataBinding;
template <class T>
class QeArray;

class QeBoundList {
public:
    virtual ~QeBoundList() = default;
    virtual uint32_t count() const = 0;
    virtual const char* textAt(uint32_t index) const; // "" by default and past the end
    virtual int32_t numberAt(uint32_t index) const;   // 0 by default and past the end
};

// A cursor that game code publishes as the value of an array marshal; the index always stays
// below count() (0 when empty). Game code derives from it to give count and the current item,
// or hands it a QeBoundList.
class QeSelection {
public:
    QeSelection() = default;
    explicit QeSelection(const QeBoundList& list) : list(&list) {}
    virtual ~QeSelection() = default;
    virtual uint32_t count() const { return list != nullptr ? list->count() : 0; }
    // The current item's address, or null (base: none).
    virtual const void* getCurrent() const { return nullptr; }

    // A larger index becomes the last item (0 when empty).
    void setIndex(uint32_t newIndex);
    uint32_t getIndex() const { return index; }
    const QeBoundList& getList() const { return *list; }
    bool hasList() const { return list != nullptr; }
    // Each answers whether the index changed; with wrap the ends meet.
    bool next();
    bool previous();
    bool moveForward(uint32_t n);
    bool moveBack(uint32_t n); // computed unsigned: moving back past the first lands on the last
    uint32_t lastIndex() const;

    uint32_t auxiliary = 0; // for subclasses
    uint32_t currentRow = 0; // the item a paged list's row is reading (set by its marshal)
    bool wrap = true;

private:
    const QeBoundList* list = nullptr;
    uint32_t index = 0;
};

// A published block: the game's value at `data`, `size` bytes.
struct QeUIBoundDataBlock {
    static constexpr uint32_t kMaxName = 47;
    char name[kMaxName + 1];
    void* data; // never owned
    uint32_t size;
};

class QeUIBoundDataRegistry {
public:
    static constexpr uint32_t kMaxName = 48;
    static constexpr uint32_t kCapacity = 64;

    QeUIBoundDataRegistry();
    ~QeUIBoundDataRegistry(); // shutdown()
    QeUIBoundDataRegistry(const QeUIBoundDataRegistry&) = delete;
    QeUIBoundDataRegistry& operator=(const QeUIBoundDataRegistry&) = delete;

    // Registers `selection` under `name` (at most 48 characters); a name already held is
    // re-pointed. The selection is also published as the block of that name (now, or by init
    // when the UI is not up yet), so array marshals read and step it. 22 for a null or too long
    // name or a null selection, 12 when full; else what publishing answered (22 for a name of
    // 48 characters, which no block can hold: the selection stays registered).
    QEerrno addBuffer(const char* name, QeSelection* selection);
    QeSelection* find(const char* name) const; // null when absent
    // Every name bound to it, and their blocks: no binding reads the selection afterwards.
    void removeSelection(const QeSelection* selection);
    uint32_t size() const { return count; }

    // Blocks and bindings take their memory from `allocator` (the UI allocator); 12 when the
    // block array or the lock cannot be had. Before it the calls below answer 12. The selections
    // registered before are published then.
    QEerrno init(QeIAllocPool& allocator);
    bool isInitialised() const { return blocks != nullptr; }
    // Publishes `size` bytes at `data` under `name` (at most 47 characters); a block of that name
    // is removed first. Every binding of the name resolves to it. 22 for a bad name or null data.
    QEerrno add(const char* name, void* data, uint32_t size);
    // Withdraws the block: every binding of the name is unresolved first. 22 when absent.
    QEerrno remove(const char* name);
    // The binding of (name, marshal type), made and resolved when absent; one reference more.
    // Null (12) when it cannot be made. A null or empty type names a binding without marshal.
    QeUIDataBinding* getBinding(const char* name, const char* type);
    // Drops one reference; the binding stays until collectUnused.
    void releaseBinding(QeUIDataBinding* binding);
    // Frees every binding without references (and its marshal).
    void collectUnused();
    // Frees every binding and block.
    void clear();
    // clear(), then the arrays and the lock go back to the allocator; init may run again.
    void shutdown();
    uint32_t getBlockCount() const;
    uint32_t getBindingCount() const;

private:
    struct Entry {
        char name[kMaxName + 1];
        QeSelection* selection;
    };
    void resolveAll(const QeUIBoundDataBlock* block, const char* name);
    void removeBlockIfPublished(const char* name);
    QeUIBoundDataBlock* findBlock(const char* name) const;
    void freeBinding(QeUIDataBinding* binding);

    Entry entries[kCapacity] = {};
    uint32_t count = 0;
    QeIAllocPool* allocator = nullptr;
    QeArray<QeUIBoundDataBlock*>* blocks = nullptr;
    QeArray<QeUIDataBinding*>* bindings = nullptr;
    QeCriticalSection* lock = nullptr;
};

// The UI system's registry.
QeUIBoundDataRegistry& qeUIBoundDataRegistry();

} // namespace qevo
