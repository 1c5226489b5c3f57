// The popup queue and its admission rule.
#include "ui/PopupManager.h"

#include "base/core/containers/QeArray.h"
#include "base/core/memory/QePoolNew.h"

namespace ui {

namespace {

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

bool within(int32_t id, int32_t first, int32_t last)
{
    return id >= first && id <= last;
}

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
    for (qevo::QeUIString& slot : texts) {
        if (slot.isEmpty())
            return slot.assign(text);
    }
    return false;
}

PopupManager::PopupManager(qevo::QeIAllocPool& pool) : allocator(&pool), entries(nullptr)
{
    entries = qevo::qeNewFromPool<qevo::QeArray<PopupEntry*>>(&pool, pool);
    if (entries != nullptr && entries->setCapacity(20, kMaxEntries) != qevo::QE_OK) {
        qevo::qeDeleteFromPool(&pool, entries);
        entries = nullptr;
    }
}

PopupManager::~PopupManager()
{
    clear();
    qevo::qeDeleteFromPool(allocator, entries);
}

PopupEntry* PopupManager::create(int32_t id)
{
    if (!within(id, 0, kPopupIdCount - 1))
        return nullptr;
    PopupEntry* entry = qevo::qeNewFromPool<PopupEntry>(allocator);
    if (entry == nullptr)
        return nullptr;
    entry->id = id;
    entry->priority = kPriorities[id];
    return entry;
}

void PopupManager::destroy(PopupEntry* entry)
{
    qevo::qeDeleteFromPool(allocator, entry);
}

bool PopupManager::survivesInvite(int32_t waiting)
{
    return within(waiting, 21, 47) || waiting == 49 || waiting == 59 || waiting == 61 || waiting == 69 ||
           waiting == kPopupControllerDisconnected;
}

// What a waiting popup does when another arrives; the first matching line decides.
PopupManager::Verdict PopupManager::judge(int32_t waiting, int32_t incoming)
{
    if (incoming == kPopupControllerDisconnected && waiting == kPopupBusyActivated)
        return Verdict::keep;
    if (waiting == kPopupBusyActivated)
        return Verdict::remove;
    if (waiting == kPopupDisconnectedPlatform && incoming == kPopupDisconnectedCable)
        return Verdict::refuse;
    if (waiting == kPopupDisconnectedCable && incoming == kPopupDisconnectedPlatform)
        return Verdict::remove;
    const bool incomingDisconnect = incoming == kPopupDisconnected || incoming == kPopupDisconnectedPlatform;
    if ((waiting == kPopupDisconnected || waiting == kPopupDisconnectedPlatform) && isProfileOrContentChange(incoming))
        return Verdict::remove;
    if (isProfileOrContentChange(waiting) && incomingDisconnect)
        return Verdict::refuse;
    if (waiting == kPopupConfirmation && (within(incoming, 0, 12) || isProfileOrContentChange(incoming)))
        return Verdict::remove;
    if (waiting == kPopupConfirmationGhost && isProfileOrContentChange(incoming))
        return Verdict::remove;
    if ((within(waiting, 4, 7) || waiting == 10) && incoming == kPopupSessionJoinFail)
        return Verdict::refuse;
    return Verdict::keep;
}

bool PopupManager::admit(int32_t id)
{
    if (entries == nullptr)
        return false;
    if (id == kPopupInviteAccepted) {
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
    while (at > 0 && (*entries)[at - 1]->priority < entry->priority)
        --at;
    return entries->insertAt(at, entry);
}

PopupEntry* PopupManager::open(int32_t id)
{
    if (entries == nullptr)
        return nullptr;
    PopupEntry* entry = create(id);
    if (entry == nullptr)
        return nullptr;
    if (!admit(id) || insertByPriority(entry) != qevo::QE_OK) {
        destroy(entry);
        return nullptr;
    }
    return entry;
}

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

void PopupManager::removeAt(uint32_t index)
{
    PopupEntry* entry = (*entries)[index];
    entries->eraseAt(index);
    destroy(entry);
}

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

void PopupManager::clear()
{
    while (entries != nullptr && !entries->isEmpty())
        removeAt(0);
}

} // namespace ui
