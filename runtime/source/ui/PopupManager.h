// The front end's popup queue: entries ordered by falling priority (equal priorities in order of
// opening), the front one being the popup to show. Before a popup is queued the waiting ones are
// pruned against it, and a waiting one may refuse it. Other threads add and take down popups
// through the "interrupt_handler" queue, whose messages are handled in the manager's update.
// Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeMessage;
class QeMessageQueue;
template <class T>
class QeArray;
} // namespace qevo

namespace ui {

// Popup ids with a meaning of their own in the admission rule.
enum PopupId : int32_t {
    kPopupDisconnected = 0,
    kPopupDisconnectedCable = 2,
    kPopupDisconnectedPlatform = 12,
    kPopupSessionJoinFail = 15,
    kPopupLeadProfileChanged = 17,
    kPopupAnyProfileChanged = 18,
    kPopupContentChanged = 19,
    kPopupDlcAdded = 20,
    kPopupInviteAccepted = 51,
    kPopupBusyActivated = 52,
    kPopupConfirmation = 53,
    kPopupConfirmationGhost = 54,
    kPopupControllerDisconnected = 71,
    kPopupIdCount = 81,
};

// The name of a popup id ("" for the ids without one, null past the last), and its priority
// (0 lowest .. 3; -1 past the last).
const char* popupName(int32_t id);
int32_t popupPriority(int32_t id);

struct PopupCallback {
    void (*function)(void* object) = nullptr;
    void* object = nullptr;
};

// The texts a requester fills before opening a popup (a name, a size ...), which every new entry
// shows: five at most; one more is dropped.
class PopupTexts {
public:
    static constexpr uint32_t kCount = 5;
    void clear();
    // Into the first empty text; false (all unchanged) when all five are in use.
    bool add(const char* text);
    const qevo::QeUIString& at(uint32_t index) const { return texts[index < kCount ? index : 0]; }

private:
    qevo::QeUIString texts[kCount];
};

struct PopupEntry {
    static constexpr uint32_t kButtons = 3;
    static constexpr uint32_t kTextBytes = 64;
    static constexpr int32_t kNoChoice = -1;
    int32_t id = 0;
    int32_t priority = 0;
    PopupCallback buttons[kButtons];
    uint32_t closed = 0; // 1: to be taken down from outside
    uint32_t handle = 0; // names the entry in the queue's messages; never 0
    // What a popup raised through the queue carries: who raised it, the button taken for it when
    // it cannot be shown, and for a save prompt the player and the profile's size.
    const void* raiser = nullptr;
    int32_t unshownChoice = kNoChoice;
    const void* promptOwner = nullptr;
    char promptSize[kTextBytes] = {};
    char promptPlayer[kTextBytes] = {};
    PopupTexts texts; // the requester's pending texts when it was made
};

class PopupManager {
public:
    // The queue never holds more than this: a flood of requests is refused, not grown without end.
    static constexpr uint32_t kMaxEntries = 64;

    explicit PopupManager(qevo::QeIAllocPool& allocator);
    ~PopupManager(); // clear()
    PopupManager(const PopupManager&) = delete;
    PopupManager& operator=(const PopupManager&) = delete;

    // A new entry for `id`, admitted and queued by priority; null for an unknown id, a refusal,
    // a full queue or no memory.
    PopupEntry* open(int32_t id);
    // A new entry, not queued (null for ids of 81 and above, or no memory), with a copy of the
    // pending texts; the caller queues or destroys it.
    PopupEntry* create(int32_t id);
    void destroy(PopupEntry* entry);
    // Prunes the waiting entries against `id`; false when one of them refuses it.
    bool admit(int32_t id);
    PopupEntry* front() const;
    PopupEntry* find(int32_t id) const; // the first from the front
    // Takes the entry out of the queue and destroys it; an entry not queued is left alone.
    void close(PopupEntry* entry);
    bool hasEntries() const;
    uint32_t size() const;
    PopupEntry* at(uint32_t index) const; // null past the end
    // Removes and destroys every entry, front first.
    void clear();

    // Calls the entry's callback for `button` (0 to 2; a missing one is skipped), then closes it.
    void answer(PopupEntry* entry, uint32_t button);
    // An entry the front end cannot show: answered with its unshown choice when it has one, so
    // a raiser waiting on it goes on, then closed.
    void dropUnshown(PopupEntry* entry);
    PopupEntry* findByHandle(uint32_t handle) const;
    // The texts each new entry copies (the UI manager's); null for none. Not owned.
    void setPendingTexts(const PopupTexts* texts) { pending = texts; }

    // The "interrupt_handler" queue with its "AddIRQ" and "RemoveIRQ" handlers: 0, 88 when it
    // cannot take handlers, 12 without memory; 0 at once when it is up already.
    qevo::QEerrno startInterrupts(qevo::QeIAllocPool& messages, qevo::QeIAllocPool& handlers);
    bool areInterruptsStarted() const { return interrupts != nullptr; }
    // Handles the messages posted since the last call, in posting order.
    void dispatchInterrupts();
    // The controls that show popups: while none is up, an entry raised through the queue cannot
    // be shown, and is dropped (answered) at the next dispatch.
    void attachDisplay() { ++displays; }
    void detachDisplay() { displays -= displays > 0 ? 1 : 0; }
    bool hasDisplay() const { return displays > 0; }
    // The interruptions over the game: the save notices ("saving", "loading") raised through the
    // queue and not yet taken down, and the controllers gone (raised and lowered by the UI
    // manager); never below 0.
    uint32_t getInterruptCount() const { return interruptCount; }
    void raiseInterrupts() { ++interruptCount; }
    void lowerInterrupts() { interruptCount -= interruptCount > 0 ? 1 : 0; }

private:
    enum class Verdict { keep, remove, refuse };
    static bool survivesInvite(int32_t waiting);
    static Verdict judge(int32_t waiting, int32_t incoming);
    void removeAt(uint32_t index);
    qevo::QEerrno insertByPriority(PopupEntry* entry);

    static uint32_t onAdd(void* self, qevo::QeMessage* message);
    static uint32_t onRemove(void* self, qevo::QeMessage* message);
    void dropUnshownWithoutDisplay();

    qevo::QeIAllocPool* allocator;
    qevo::QeArray<PopupEntry*>* entries; // owned, from allocator
    qevo::QeMessageQueue* interrupts = nullptr; // owned, from allocator
    const PopupTexts* pending = nullptr;
    uint32_t nextHandle = 0;
    uint32_t displays = 0;
    uint32_t interruptCount = 0;
};

} // namespace ui
