// The popup queue and its admission rule.
#include "ui/PopupManager.h"

#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "ui/InterruptMessages.h"

#include <cstdio>

namespace ui {

namespace {

// Keeps waiting popups in one array sorted by priority, with index 0 the popup to show. open makes
// an entry with create, lets admit prune the queue through judge, then places the entry with
// insertByPriority. Requests posted as messages reach onAdd and onRemove while dispatchInterrupts
// runs; onAdd goes through open too, while onRemove only marks an entry closed and leaves it
// queued. Entries leave through removeAt, which close, admit and clear share. Both tables are
// indexed by popup id, so their rows must stay in step; names may repeat, as "disconnected" does
// for 0, 8, 10 and 13.
const char* const kNames[kPopupIdCount] = {
    "disconnected", "disconnected_not_signed_in", "disconnected_cable", "disconnected_kicked", "join_fail_banned",
    "join_fail_password", "join_fail_session_full", "join_fail_session_closed", "disconnected", "",
    "disconnected", "inactive", "disconnected_platform", "disconnected", "session_create_fail",
    "session_join_fail", "session_search_fail", "lead_profile_ch", "any_profile_ch", "dlc_changed",
    "dlc_added", "not_signed_in_win", "confirm_guest", "save_corrupt_win", "load_corrupt_win",
    "ghost_corrupt_win", "no_space_win", "not_owner_win", "device_invalid_win", "no_device_win",
    "save_canceled_win", "load_canceled_win", "no_save_data_win", "save_complete_win", "load_complete_win",
    "confirm_overwrite_win", "newer_save_win", "new_player", "confirm_destruction", "confirm_disable",
    "show_save_warn", "saving", "loading", "not_signed_in_online", "not_lead_profile",
    "no_mp_privileges", "other_profiles_logged", "not_logged_in", "", "no_mp_age_restricted",
    "no_voice_age_restricted", "invite_accepted", "busy_activated", "confirmation", "confirmation_ghost",
    "dlc_bad", "", "message", "world_stats_request", "ixonet_connect_request",
    "ixonet_connect_error", "authenticating_pitwire_request", "leaderboard_read_request", "leaderboard_read_failed", "ghost_laps_not_signed_in",
    "ghost_laps_cont_priv_disallow", "ghost_laps_cont_priv_disallow2", "leaderboard_write_request", "leaderboard_write_failed", "marketplace_read_request",
    "", "controller_disconnected", "waiting_for_players", "", "",
    "confirm_lobby_leave", "leaderboard_friend_read_fail", "leaderboard_pivot_read_fail", "leaderboard_empty_read_fail", "leaderboard_not_signed_in",
    "ghost_read_failed",
};

// Priority by id: 3 the connection and session failures, 2 the save and profile notices, 1 the
// online notices, 0 the rest.
constexpr int8_t kPriorities[kPopupIdCount] = {
    3, 3, 3, 3, 3, 3, 3, 3, 3, 0, // 0-9
    3, 3, 3, 3, 3, 3, 3, 3, 3, 2, // 10-19
    0, 2, 2, 2, 2, 2, 2, 2, 2, 2, // 20-29
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // 30-39
    2, 2, 1, 1, 1, 1, 1, 1, 0, 3, // 40-49
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 50-59
    0, 0, 0, 0, 0, 0, 1, 1, 0, 0, // 60-69
    0, 0, 0, 0, 0, 1, 1, 1, 1, 1, // 70-79
    0,                            // 80
};

// Both ends count: within(47, 21, 47) is true.
bool within(int32_t id, int32_t first, int32_t last)
{
    return id >= first && id <= last;
}

// These two ids are positions in the tables above, where 41 is "saving" and 42 is "loading"; they
// must follow if the rows move.
constexpr int32_t kPopupSaving = 41;
constexpr int32_t kPopupLoading = 42;

// onAdd and onRemove share this test, so the ids that raise the interrupt count are the same ones
// that lower it.
bool isSaveNotice(int32_t id)
{
    return id == kPopupSaving || id == kPopupLoading;
}

// Covers 17 to 20, and so depends on these four ids staying consecutive.
bool isProfileOrContentChange(int32_t id)
{
    return within(id, kPopupLeadProfileChanged, kPopupDlcAdded);
}

} // namespace

const char* popupName(int32_t id)
{
    return within(id, 0, kPopupIdCount - 1) ? kNames[id] : nullptr;
}

int32_t popupPriority(int32_t id)
{
    return within(id, 0, kPopupIdCount - 1) ? kPriorities[id] : -1;
}

void PopupTexts::clear()
{
    for (qevo::QeUIString& text : texts)
        text.release();
}

bool PopupTexts::add(const char* text)
{
    // Stops at the first empty slot and returns what assign reports for it; a failed assign is not
    // tried again on a later slot.
    for (qevo::QeUIString& slot : texts) {
        if (slot.isEmpty())
            return slot.assign(text);
    }
    return false;
}

PopupManager::PopupManager(qevo::QeIAllocPool& pool) : allocator(&pool), entries(nullptr)
{
    entries = qevo::qeNewFromPool<qevo::QeArray<PopupEntry*>>(&pool, pool);
    // An array that cannot get its capacity is given back at once, which leaves one failure state
    // to test for: entries is null, open returns null and size answers 0.
    if (entries != nullptr && entries->setCapacity(20, kMaxEntries) != qevo::QE_OK) {
        qevo::qeDeleteFromPool(&pool, entries);
        entries = nullptr;
    }
}

PopupManager::~PopupManager()
{
    // The message queue goes first, since its handlers were registered with a pointer to this
    // manager.
    if (interrupts != nullptr)
        qevo::qeDeleteFromPoolAndNull(allocator, interrupts);
    // The array holds plain pointers, so the entries must be destroyed before the array is.
    clear();
    qevo::qeDeleteFromPool(allocator, entries);
}

// Fills in only the id, priority, handle and texts. Buttons, raiser and prompt fields keep their
// defaults until the caller sets them, as onAdd does after open.
PopupEntry* PopupManager::create(int32_t id)
{
    if (!within(id, 0, kPopupIdCount - 1))
        return nullptr;
    PopupEntry* entry = qevo::qeNewFromPool<PopupEntry>(allocator);
    if (entry == nullptr)
        return nullptr;
    entry->id = id;
    entry->priority = kPriorities[id];
    // Handle 0 means no entry to findByHandle, so when the counter wraps from 4294967295 to 0 it
    // is advanced once more, to 1.
    entry->handle = ++nextHandle != 0 ? nextHandle : ++nextHandle;
    // Empty texts are skipped, which closes gaps: pending texts in slots 0 and 2 are added to
    // slots 0 and 1 of the entry.
    for (uint32_t i = 0; pending != nullptr && i < PopupTexts::kCount; ++i) {
        if (!pending->at(i).isEmpty())
            entry->texts.add(pending->at(i).c_str());
    }
    return entry;
}

// Does not look in the queue. A queued entry must go through close instead, or the array would
// keep a pointer to freed memory.
void PopupManager::destroy(PopupEntry* entry)
{
    qevo::qeDeleteFromPool(allocator, entry);
}

// Lists the ids that stay when an invite is accepted; the rest are removed. For example 47 and 49
// stay, while 48 and the confirmations 53 and 54 go.
bool PopupManager::survivesInvite(int32_t waiting)
{
    return within(waiting, 21, 47) || waiting == 49 || waiting == 59 || waiting == 61 || waiting == 69 ||
           waiting == kPopupControllerDisconnected;
}

// What a waiting popup does when another arrives; the first matching line decides.
PopupManager::Verdict PopupManager::judge(int32_t waiting, int32_t incoming)
{
    // Must come before the next test, which would otherwise remove the busy popup for this arrival
    // as well.
    if (incoming == kPopupControllerDisconnected && waiting == kPopupBusyActivated)
        return Verdict::keep;
    // Applies to whatever else arrives, including a second busy popup, which replaces the first.
    if (waiting == kPopupBusyActivated)
        return Verdict::remove;
    // Of the platform and cable popups the platform one wins in either order: here it refuses the
    // later cable one, and in the next test it removes the earlier one.
    if (waiting == kPopupDisconnectedPlatform && incoming == kPopupDisconnectedCable)
        return Verdict::refuse;
    if (waiting == kPopupDisconnectedCable && incoming == kPopupDisconnectedPlatform)
        return Verdict::remove;
    const bool incomingDisconnect = incoming == kPopupDisconnected || incoming == kPopupDisconnectedPlatform;
    // A profile or content change wins over disconnects 0 and 12 in either order, by removing them
    // here and refusing them in the next test. The cable popup, 2, takes no part in this pair.
    if ((waiting == kPopupDisconnected || waiting == kPopupDisconnectedPlatform) && isProfileOrContentChange(incoming))
        return Verdict::remove;
    if (isProfileOrContentChange(waiting) && incomingDisconnect)
        return Verdict::refuse;
    // Ids 13 to 16 leave a waiting confirmation alone. The ghost confirmation below gives way only
    // to 17 to 20.
    if (waiting == kPopupConfirmation && (within(incoming, 0, 12) || isProfileOrContentChange(incoming)))
        return Verdict::remove;
    if (waiting == kPopupConfirmationGhost && isProfileOrContentChange(incoming))
        return Verdict::remove;
    // Works in one direction only: 15 is refused while 5 waits, but 5 arriving while 15 waits
    // leaves both queued.
    if ((within(waiting, 4, 7) || waiting == 10) && incoming == kPopupSessionJoinFail)
        return Verdict::refuse;
    return Verdict::keep;
}

// Changes the queue even when it answers false, so it is not a mere query.
bool PopupManager::admit(int32_t id)
{
    if (entries == nullptr)
        return false;
    if (id == kPopupInviteAccepted) {
        // Removing an entry moves the next one to index i, so i advances only past an entry that
        // stays.
        for (uint32_t i = 0; i < entries->size();) {
            if (survivesInvite((*entries)[i]->id))
                ++i;
            else
                removeAt(i);
        }
        return true;
    }
    // A refusal does not end the walk: the later entries are still pruned.
    bool admitted = true;
    for (uint32_t i = 0; i < entries->size();) {
        // With 17 and 52 waiting and 0 arriving, 17 refuses it and 52 is still removed, although
        // the result is false.
        const Verdict verdict = judge((*entries)[i]->id, id);
        if (verdict == Verdict::remove) {
            removeAt(i);
            continue;
        }
        if (verdict == Verdict::refuse)
            admitted = false;
        ++i;
    }
    return admitted;
}

qevo::QEerrno PopupManager::insertByPriority(PopupEntry* entry)
{
    // After the last entry of the same or a higher priority; at the front when there is none.
    uint32_t at = entries->size();
    // The strict comparison keeps equal priorities in order of opening: a new 2 among 3, 2, 2, 0
    // moves from index 4 to 3 and stops behind the last 2.
    while (at > 0 && (*entries)[at - 1]->priority < entry->priority)
        --at;
    return entries->insertAt(at, entry);
}

PopupEntry* PopupManager::open(int32_t id)
{
    if (entries == nullptr)
        return nullptr;
    // Made before admit runs, so an unknown id or a lack of memory leaves the waiting popups
    // untouched.
    PopupEntry* entry = create(id);
    if (entry == nullptr)
        return nullptr;
    // Pruning comes before the insertion and can free a place in a full queue. If either step
    // fails the new entry is destroyed, but the entries already pruned do not come back.
    if (!admit(id) || insertByPriority(entry) != qevo::QE_OK) {
        destroy(entry);
        return nullptr;
    }
    return entry;
}

// Null when nothing waits. An entry that onRemove marked closed is still returned here until it is
// taken out.
PopupEntry* PopupManager::front() const
{
    return at(0);
}

PopupEntry* PopupManager::find(int32_t id) const
{
    for (uint32_t i = 0; entries != nullptr && i < entries->size(); ++i) {
        if ((*entries)[i]->id == id)
            return (*entries)[i];
    }
    return nullptr;
}

// The index is not tested, so callers pass one below size. The pointer leaves the array before the
// entry is destroyed, and later entries move down by one.
void PopupManager::removeAt(uint32_t index)
{
    PopupEntry* entry = (*entries)[index];
    entries->eraseAt(index);
    destroy(entry);
}

// Compares pointers without reading through them, so null or an entry that is not queued matches
// nothing. No button callback is called; that is the work of answer.
void PopupManager::close(PopupEntry* entry)
{
    for (uint32_t i = 0; entries != nullptr && i < entries->size(); ++i) {
        if ((*entries)[i] == entry) {
            removeAt(i);
            return;
        }
    }
}

bool PopupManager::hasEntries() const
{
    return entries != nullptr && !entries->isEmpty();
}

uint32_t PopupManager::size() const
{
    return entries != nullptr ? entries->size() : 0;
}

PopupEntry* PopupManager::at(uint32_t index) const
{
    return entries != nullptr && index < entries->size() ? (*entries)[index] : nullptr;
}

// No callbacks are called, so raisers still waiting hear nothing.
void PopupManager::clear()
{
    while (entries != nullptr && !entries->isEmpty())
        removeAt(0);
}

PopupEntry* PopupManager::findByHandle(uint32_t handle) const
{
    for (uint32_t i = 0; handle != 0 && entries != nullptr && i < entries->size(); ++i) {
        if ((*entries)[i]->handle == handle)
            return (*entries)[i];
    }
    return nullptr;
}

void PopupManager::answer(PopupEntry* entry, uint32_t button)
{
    // An entry made by create but never queued is ignored, and its callback is not called.
    if (entry == nullptr || findByHandle(entry->handle) != entry)
        return;
    // Closed first: the callback may open or close popups of its own.
    const PopupCallback callback = button < PopupEntry::kButtons ? entry->buttons[button] : PopupCallback{};
    // The callback was copied out because close destroys the entry holding it; entry must not be
    // used after this. A button above 2 gives an empty callback, so the popup just closes.
    close(entry);
    if (callback.function != nullptr)
        callback.function(callback.object);
}

void PopupManager::dropUnshown(PopupEntry* entry)
{
    if (entry == nullptr)
        return;
    // kNoChoice, or a value outside 0 to 2, falls through to a plain close. The trace comes before
    // answer, which destroys the entry.
    if (entry->unshownChoice >= 0 && entry->unshownChoice < int32_t(PopupEntry::kButtons)) {
        qevo::qeTraceChannel("UI", "Popup \"%s\" cannot be shown: answered with button %d\n", popupName(entry->id),
                             int(entry->unshownChoice));
        answer(entry, uint32_t(entry->unshownChoice));
        return;
    }
    close(entry);
}

qevo::QEerrno PopupManager::startInterrupts(qevo::QeIAllocPool& messages, qevo::QeIAllocPool& handlers)
{
    if (interrupts != nullptr)
        return qevo::QE_OK;
    interrupts = qevo::qeNewFromPool<qevo::QeMessageQueue>(allocator, &messages, &handlers, kInterruptHandlerQueue);
    if (interrupts == nullptr)
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    // The handlers are static and get this pointer back as self, so the manager must stay at the
    // same address while the queue lives.
    qevo::QEerrno err = interrupts->registerHandler<AddInterruptMessage>(&PopupManager::onAdd, this);
    if (err == qevo::QE_OK)
        err = interrupts->registerHandler<RemoveInterruptMessage>(&PopupManager::onRemove, this);
    // A failed registration takes the queue down again, so areInterruptsStarted stays false and a
    // later call can start afresh.
    if (err != qevo::QE_OK)
        qevo::qeDeleteFromPoolAndNull(allocator, interrupts);
    return err;
}

void PopupManager::dispatchInterrupts()
{
    if (interrupts == nullptr)
        return;
    interrupts->dispatch();
    // Checked after the messages are handled, so a popup added in this call is already answered in
    // it when no display is attached.
    if (!hasDisplay())
        dropUnshownWithoutDisplay();
}

// Nothing can show a popup: those whose raisers wait are answered rather than left queued, and
// those taken down from outside go.
void PopupManager::dropUnshownWithoutDisplay()
{
    for (uint32_t i = 0; entries != nullptr && i < entries->size();) {
        PopupEntry* entry = (*entries)[i];
        // Tested before the choice, so a popup its raiser took down is closed without its callback
        // being called.
        if (entry->closed != 0 && entry->raiser != nullptr) {
            close(entry);
            continue;
        }
        // Without a choice there is no answer to give, so the entry stays queued until a display
        // can show it.
        if (entry->unshownChoice == PopupEntry::kNoChoice) {
            ++i;
            continue;
        }
        dropUnshown(entry);
        i = 0; // an answer may have changed the queue
    }
}

uint32_t PopupManager::onAdd(void* self, qevo::QeMessage* message)
{
    PopupManager& popups = *static_cast<PopupManager*>(self);
    const AddInterruptMessage& add = *static_cast<const AddInterruptMessage*>(message);
    PopupEntry* entry = popups.open(add.popupId);
    if (entry == nullptr) {
        // Refused or unknown: a raiser that waits hears its unshown choice.
        if (add.unshownChoice >= 0 && add.unshownChoice < int32_t(AddInterruptMessage::kChoices)) {
            const InterruptChoice& choice = add.choices[add.unshownChoice];
            if (choice.answer != nullptr)
                choice.answer(choice.object);
        }
        return qevo::QE_DISPATCH_CONTINUE;
    }
    for (uint32_t i = 0; i < PopupEntry::kButtons; ++i)
        entry->buttons[i] = PopupCallback{add.choices[i].answer, add.choices[i].object};
    // The object of the first choice identifies the raiser; onRemove compares it with the raiser
    // in the removal message.
    entry->raiser = add.choices[0].object;
    entry->unshownChoice = add.unshownChoice;
    entry->promptOwner = add.promptOwner;
    // The precision limits the read to the source array, so the text there need not end in a zero.
    // The copy holds at most 63 characters and is always terminated.
    snprintf(entry->promptSize, sizeof(entry->promptSize), "%.*s", int(sizeof(add.promptSize)), add.promptSize);
    snprintf(entry->promptPlayer, sizeof(entry->promptPlayer), "%.*s", int(sizeof(add.promptPlayer)), add.promptPlayer);
    if (isSaveNotice(entry->id))
        popups.raiseInterrupts();
    InterruptAddedMessage added;
    added.popupHandle = entry->handle;
    // Posts the handle back on the same queue, so the popup can later be taken down by it.
    popups.interrupts->post(added);
    return qevo::QE_DISPATCH_CONTINUE;
}

uint32_t PopupManager::onRemove(void* self, qevo::QeMessage* message)
{
    PopupManager& popups = *static_cast<PopupManager*>(self);
    const RemoveInterruptMessage& remove = *static_cast<const RemoveInterruptMessage*>(message);
    // By its handle when it is the raiser's; else the raiser's newest open one of that id (its
    // handle may not have reached the raiser yet).
    PopupEntry* entry = popups.findByHandle(remove.popupHandle);
    // A handle that belongs to another raiser or id is discarded, and the search below decides
    // instead.
    if (entry != nullptr && (entry->raiser != remove.raiser || entry->id != remove.popupId))
        entry = nullptr;
    // Entries with the same id share a priority and stand in order of opening, so the first match
    // from the back is the newest.
    for (uint32_t i = popups.size(); entry == nullptr && i > 0; --i) {
        PopupEntry* candidate = popups.at(i - 1);
        if (candidate->raiser == remove.raiser && candidate->id == remove.popupId && candidate->closed == 0)
            entry = candidate;
    }
    // A repeated removal by handle ends here, so the interrupt count is not lowered twice for one
    // popup.
    if (entry == nullptr || entry->closed != 0)
        return qevo::QE_DISPATCH_CONTINUE;
    entry->closed = 1;
    if (isSaveNotice(entry->id))
        popups.lowerInterrupts();
    return qevo::QE_DISPATCH_CONTINUE;
}

} // namespace ui
