// Signal delivery between UI nodes. A node fires a signal id; the node's event link for that id
// carries it to pins, and each pin hands its own signal to its target node's onLinkEvent. Outside
// the drain signals are queued in a fixed ring of 4000 entries; the drain delivers them once per
// frame, and signals fired while it runs are delivered at once. A frame that queues more than the
// ring holds loses the newest signals: each is counted, and the first of the frame is traced.
// Pins reach nodes through handles keyed by node id, so a pin outlives its target and reaches a
// later node of the same id. Update thread only; firing a signal never allocates.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeUIBlockPool;

class QeIAllocPool;
class QeUINodeBase;
template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;

// The node a pin reaches: null while no node of the id exists. Held by the node of that id and
// by every pin naming it; leaves the map when the last holder lets go.
struct QeUINodeHandle {
    QeUINodeBase* node;
    uint32_t id;
    uint32_t references;
};

// One target of a link; also the signal record the target's onLinkEvent receives.
struct QeUIPin {
    QeUINodeHandle* handle;
    uint32_t toPin;            // the signal the target receives
    uint32_t toObject;         // the target's node id
    const uint8_t* attributes; // packed attribute block (QeUIAttributes), or null; owned by the pin
    // A stand-alone signal record: no handle, no attributes.
    void set(uint32_t signal, uint32_t targetId);
};

class QeUILink {
public:
    enum class Kind : uint8_t { command, event };
    QeUILink(QeIAllocPool& pool, Kind kind, uint32_t signal) : pins(pool), id(signal), kind(kind) {}
    Kind getKind() const { return kind; }

    QeArray<QeUIPin*> pins; // in read order
    uint32_t id;            // the signal it listens for
private:
    Kind kind;
};

typedef QeArray<QeUILink*> QeUILinkList;

// The record per element id shared by an element and the nodes bound to it.
struct QeUIElementBinding {
    static constexpr uint32_t kCountMask = 0x7F;
    static constexpr uint32_t kShownBit = 0x80;
    static constexpr uint32_t kOpacityShift = 8;
    void* element;       // set when an element of the id is read; null before
    QeUINodeBase* owner; // the first bound node that drives the element
    uint32_t elementId;
    uint32_t state;      // bits 0-6 use count, bit 7 shown, bits 8-23 opacity (0xffff opaque)
    uint32_t useCount() const { return state & kCountMask; }
};

// Sees every signal before delivery (sender, link or null, id); true vetoes the delivery.
typedef bool (*QeUIDispatchHook)(void* context, QeUINodeBase* sender, QeUILink* link, uint32_t signal);

class QeUIEventDispatcher {
public:
    static constexpr uint32_t kRingCapacity = 4000;
    static constexpr uint32_t kHookCapacity = 8;
    static constexpr uint32_t kMaxHandles = 9300;
    static constexpr uint32_t kMaxBindings = 11000;

    // Maps and ring from `allocator`; links and pins from the process-wide pools (QeUIContext),
    // created here when missing. getStatus tells whether all of it could be had (12 if not).
    explicit QeUIEventDispatcher(QeIAllocPool& allocator);
    ~QeUIEventDispatcher();
    QeUIEventDispatcher(const QeUIEventDispatcher&) = delete;
    QeUIEventDispatcher& operator=(const QeUIEventDispatcher&) = delete;
    QEerrno getStatus() const { return status; }

    // Queues (sender, its event link for the id or null, id), or delivers at once during a drain.
    void dispatch(QeUINodeBase* sender, uint32_t signal);
    // Delivers the ring; signals fired meanwhile are delivered at once.
    void drain();
    bool isDraining() const { return immediate; }
    uint32_t getQueuedCount() const;
    uint32_t getDroppedCount() const { return dropped; } // signals lost to a full ring, ever

    // 12 when the table is full; 22 for a null function.
    QEerrno addHook(QeUIDispatchHook function, void* context);
    QEerrno removeHook(QeUIDispatchHook function, void* context); // 2 when absent

    // A pin from source's event link for sourceSignal to target, delivering targetSignal.
    // 12 when a link, pin or list cannot be had (nothing added then).
    QEerrno addEventLink(QeUINodeBase* source, uint32_t sourceSignal, QeUINodeBase* target, uint32_t targetSignal);
    // A pin on a link of `list` (created on first use), for code-built graphs and layout readers.
    // The pin takes ownership of `attributes` (freed with the pin, through the owner's allocator).
    QEerrno addPin(QeUILinkList*& list, QeUILink::Kind kind, uint32_t signal, uint32_t toPin, uint32_t toObject,
                   const uint8_t* attributes);
    // Returns every pin and link of the list to their pools and frees the list.
    void releaseLinks(QeUILinkList*& list);
    // Delivers a link's pins in order (sender, node as given).
    void deliver(QeUILink& link, QeUINodeBase* sender, QeUINodeBase* via);

    // The node's handle takes it (12 when no handle can be made). unregisterNode lets go, and
    // takes the node's queued signals out of the ring so a drain never reaches a dead node.
    QEerrno registerNode(QeUINodeBase* node);
    void unregisterNode(QeUINodeBase* node);
    QeUINodeHandle* findHandle(uint32_t id) const;
    // Takes the node's queued signals out of the ring (its links are about to go).
    void forgetQueued(const QeUINodeBase* node);

    // Binds the node to the element id's record (created on first use); null when full or out
    // of memory (12 recorded) or when the use count is at its 7-bit limit (12, not wrapped).
    QeUIElementBinding* bindElement(uint32_t elementId, QeUINodeBase* node)
    {
        return bindElement(elementId, node, findBinding(elementId));
    }
    // The same, given what findBinding answered for the id just before.
    QeUIElementBinding* bindElement(uint32_t elementId, QeUINodeBase* node, QeUIElementBinding* found);
    void unbindElement(uint32_t elementId);
    QeUIElementBinding* findBinding(uint32_t elementId) const;

private:
    struct RingEntry {
        QeUINodeBase* sender;
        QeUILink* link;
        uint32_t signal;
    };
    struct Hook {
        QeUIDispatchHook function;
        void* context;
    };
    typedef QeHashMap<uint32_t, QeUINodeHandle*, QeHashKeyTraits<uint32_t>> HandleMap;
    typedef QeHashMap<uint32_t, QeUIElementBinding*, QeHashKeyTraits<uint32_t>> BindingMap;

    bool runHooks(QeUINodeBase* sender, QeUILink* link, uint32_t signal) const;
    QeUINodeHandle* acquireHandle(uint32_t id);
    void releaseHandle(QeUINodeHandle* handle);
    void releasePin(QeUIPin* pin);
    void releaseBinding(QeUIElementBinding* binding);

    QeIAllocPool* allocator;
    HandleMap* handles;
    BindingMap* bindings;
    QeUIBlockPool* bindingPool; // a block for every binding the map has room for
    RingEntry* ring;
    Hook hooks[kHookCapacity];
    uint32_t readIndex;
    uint32_t writeIndex;
    uint32_t dropped;
    bool droppedThisFrame;
    bool immediate;
    QEerrno status;
};

} // namespace qevo
