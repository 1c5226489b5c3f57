// The UI's bound data, what the game's option lists need: a list the UI reads
// item by item, a selection over it whose index always stays below the list's size (0 for an
// empty list), and a process-wide registry of named selections the screens look up. The
// registry keeps pointers only; an owner removes its selections before they go. Update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeBoundList {
public:
    virtual ~QeBoundList() = default;
    virtual uint32_t count() const = 0;
    virtual const char* textAt(uint32_t index) const; // "" by default and past the end
    virtual int32_t numberAt(uint32_t index) const;   // 0 by default and past the end
};

class QeSelection {
public:
    explicit QeSelection(const QeBoundList& list) : list(&list) {}
    // Keeps the index below the list's size: a larger one becomes the last item (0 when empty).
    void setIndex(uint32_t newIndex);
    uint32_t getIndex() const { return index; }
    const QeBoundList& getList() const { return *list; }

private:
    const QeBoundList* list;
    uint32_t index = 0;
};

class QeUIBoundDataRegistry {
public:
    static constexpr uint32_t kMaxName = 48;
    static constexpr uint32_t kCapacity = 64;

    // Registers `selection` under `name` (at most 48 characters); a name already held is
    // re-pointed. 22 for a null or too long name or a null selection, 12 when full.
    QEerrno addBuffer(const char* name, QeSelection* selection);
    QeSelection* find(const char* name) const; // null when absent
    void removeSelection(const QeSelection* selection); // every name bound to it
    uint32_t size() const { return count; }

private:
    struct Entry {
        char name[kMaxName + 1];
        QeSelection* selection;
    };
    Entry entries[kCapacity] = {};
    uint32_t count = 0;
};

// The UI system's registry.
QeUIBoundDataRegistry& qeUIBoundDataRegistry();

} // namespace qevo
