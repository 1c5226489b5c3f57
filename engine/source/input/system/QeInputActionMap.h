// An action map: actions ordered by their id word, each with its binding list, plus the name,
// device kinds and priority of the preset it came from. Presets read from documents and every
// player's live map are action maps. Not locked: the input system's locks guard them.
#pragma once
#include "input/system/QeInputBindingList.h"

namespace qevo {

constexpr uint32_t QE_INPUT_MAX_DEVICE_KINDS = 6;

// Index of the first of `count` entries, ascending by keyAt(i), whose key is not below key.
template <class KeyAt>
uint32_t qeInputLowerBound(uint32_t count, uint64_t key, KeyAt keyAt)
{
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (keyAt(mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

class QeInputActionMap {
public:
    // libraries: the input system's library list, used when sources are bound (may be null).
    QeInputActionMap(QeIAllocPool& pool, const QeInputLibraryList* libraries);
    ~QeInputActionMap();
    QeInputActionMap(const QeInputActionMap&) = delete;
    QeInputActionMap& operator=(const QeInputActionMap&) = delete;

    // Becomes a copy of other (actions with their bindings, name, kinds, priority) and shares its
    // library list. 12 leaves this map empty.
    QEerrno assign(const QeInputActionMap& other);
    // No actions, no name, no kinds, priority 0.
    void reset();
    // No actions; name, kinds and priority stay.
    void removeActions();

    QeInputActionIdWrapper getName() const { return name; }
    void setName(QeInputActionIdWrapper id) { name = id; }
    uint32_t getPriority() const { return priority; } // compared unsigned
    void setPriority(uint32_t value) { priority = value; }
    const QeArray<QeInputActionIdWrapper>& getDeviceKinds() const { return kinds; }
    // 12 past the sixth kind.
    QEerrno addDeviceKind(QeInputActionIdWrapper kind) { return kinds.pushBack(kind); }
    bool hasDeviceKind(QeInputActionIdWrapper kind) const { return kinds.find(kind) >= 0; }
    bool isAnyDown() const { return anyDown; }
    const QeInputLibraryList* getLibraries() const { return libraries; }
    QeIAllocPool& getPool() const { return *pool; }

    uint32_t actionCount() const { return actions.size(); }
    QeInputActionIdWrapper actionIdAt(uint32_t i) const { return actions[i].id; }
    const QeInputBindingList& bindingsAt(uint32_t i) const { return *actions[i].bindings; }
    // Null when the map has no such action.
    QeInputBindingList* findAction(QeInputActionIdWrapper id) const;
    // Inserts the action with a copy of list, or merges list into the present one without
    // replacing. 22 for the null id, 12 when out of memory.
    QEerrno addAction(QeInputActionIdWrapper id, const QeInputBindingList& list);

    // Queries of one action; 0 or false when it is absent.
    float getActionValue(QeInputActionIdWrapper id) const;
    bool isActionDown(QeInputActionIdWrapper id) const;
    bool isActionPressed(QeInputActionIdWrapper id) const;
    bool isActionReleased(QeInputActionIdWrapper id) const;

    // Reads every binding in action-id order; sets the any-down flag.
    QEerrno update();
    QEerrno bindSourceAll(const QeInputSourceRef& source);
    QEerrno unbindSourceAll(const QeInputSourceRef& source);
    void clearAllBindings();   // fully clears every binding's source
    void emptyBindingLists();  // the actions stay, with empty lists
    // Every action of other merged in: absent ones inserted with a copy, present ones merged with
    // the binding-list rule. A null action id is 22 and skipped; the first error is returned.
    QEerrno mergeFrom(const QeInputActionMap& other, bool replace);
    // Appends every valid source of a binding once, in action then binding order.
    QEerrno collectBoundSources(QeArray<QeInputSourceRef>& out) const;

private:
    struct Action {
        QeInputActionIdWrapper id;
        QeInputBindingList* bindings; // owned, from pool
    };
    // Position of id, or where it would go.
    uint32_t lowerBound(QeInputActionIdWrapper id) const;
    void destroyActions();

    QeIAllocPool* pool;
    const QeInputLibraryList* libraries; // not owned
    QeArray<Action> actions;             // ascending by id word
    bool anyDown;
    QeInputActionIdWrapper name;
    QeArray<QeInputActionIdWrapper> kinds; // at most six
    uint32_t priority;
};

} // namespace qevo
