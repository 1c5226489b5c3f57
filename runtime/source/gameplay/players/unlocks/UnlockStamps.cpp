/*
 * Turns the unlock log into a timed run of stamp signals for the local players. After activate,
 * the next update gathers log positions into one list per player, and later updates send one step
 * per interval until every list is used up and "finished" goes out. During the run, entryAtSlot
 * maps a slot of the current page to a log position, which titleOf and badgeOf turn into text and
 * a badge. The lists hold positions and not copies, so the log must keep its order while they are
 * in use.
 */
#include "gameplay/players/unlocks/UnlockStamps.h"

#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/players/unlocks/UnlockSystem.h"

#include <cstdio>

namespace game {

namespace {

// The kinds stamped: where each takes its title, and its badge.
struct StampKind {
    int32_t kind;
    const char* collection;
    const char* recordType;
    const char* titleField;
    const char* badge;
};
// A log kind without a row here is skipped by collect and gets an empty title and badge.
const StampKind kStampKinds[] = {
    {UnlockLogEntry::eChampionship, "championships", "ChampionshipTemplate", "Name", "UnlockBadge.championship"},
    {UnlockLogEntry::eDriverTrio, "trios", "TrioDefinition", "name", "UnlockBadge.accessory_pack"},
    {UnlockLogEntry::eBannerPack, "banners", "BannersPack", "UnlockStampTitle", "UnlockBadge.banner_pack"},
};

const StampKind* stampKindOf(int32_t kind)
{
    for (const StampKind& stamped : kStampKinds)
        if (stamped.kind == kind)
            return &stamped;
    return nullptr;
}

} // namespace

void UnlockStamps::activate()
{
    // A run in progress cannot be restarted. The normal interval is set again here because proceed
    // may have shortened it in the previous run.
    if (state != kIdle && state != kDone)
        return;
    state = kActivated;
    interval = stampingTime;
}

bool UnlockStamps::proceed()
{
    if (state != kStamping)
        return false;
    // The shorter interval lasts for the rest of the run; the time already elapsed still counts
    // towards it.
    interval = rapidStampTime;
    return true;
}

void UnlockStamps::collect(const UnlockSystem& unlocks, const Player* const local[kLocalPlayers], bool realEvent)
{
    for (uint32_t& count : counts)
        count = 0;
    for (uint32_t i = 0; i < unlocks.getLogSize(); ++i) {
        const UnlockLogEntry* entry = unlocks.getLogEntry(i);
        if (entry == nullptr || entry->player == nullptr || stampKindOf(entry->kind) == nullptr)
            continue;
        const int32_t localIndex = entry->player->getLocalIndex();
        // Players who are not local are passed over, and entries beyond kMaxStamps are dropped
        // because the lists have a fixed size.
        if (localIndex < 0 || localIndex >= int32_t(kLocalPlayers) || counts[localIndex] >= kMaxStamps)
            continue;
        lists[localIndex][counts[localIndex]++] = int32_t(i);
    }
    // After a real event a present player without unlocks still gets one stamp, the placeholder;
    // otherwise the loop does not run at all.
    for (uint32_t i = 0; realEvent && i < kLocalPlayers; ++i)
        if (local[i] != nullptr && counts[i] == 0)
            lists[i][counts[i]++] = kNothingUnlocked;
    stampIndex = 0;
    elapsed = 0.0f;
    state = kStamping;
}

void UnlockStamps::stampStep(const Player* const local[kLocalPlayers], Emit emit, void* context)
{
    bool stamped = false;
    char signal[24];
    for (uint32_t i = 0; i < kLocalPlayers; ++i) {
        if (local[i] == nullptr || stampIndex >= counts[i])
            continue;
        stamped = true;
        // A full page is hidden before the first stamp of the next one. With four to a page, index
        // 4 hides the player's page and then shows slot 1.
        if (stampIndex != 0 && stampIndex % kPerPage == 0) {
            std::snprintf(signal, sizeof(signal), "hide_player_%u", i + 1);
            emit(context, signal);
        }
        std::snprintf(signal, sizeof(signal), "show_unlock_%u_%u", i + 1, stampIndex % kPerPage + 1);
        emit(context, signal);
    }
    // The index moves on only after the signals, so pageOffsetOf turns to a new page once this
    // step is over. The step that finds no stamp left ends the run, one interval after the last
    // stamp.
    ++stampIndex;
    if (!stamped) {
        state = kDone;
        emit(context, "finished");
    }
}

void UnlockStamps::update(float timeStep, const UnlockSystem& unlocks, const Player* const local[kLocalPlayers],
                          bool realEvent, Emit emit, void* context)
{
    if (state == kActivated) {
        collect(unlocks, local, realEvent);
        return;
    }
    if (state != kStamping)
        return;
    elapsed += timeStep;
    if (elapsed < interval)
        return;
    // Time beyond the interval is discarded, so a long frame gives one stamp and not a burst.
    elapsed = 0.0f;
    stampStep(local, emit, context);
}

uint32_t UnlockStamps::pageOffsetOf(uint32_t localIndex) const
{
    // The page of the player's last stamp shown: its stamps stop at its count.
    const uint32_t shown = stampIndex < counts[localIndex] ? stampIndex : counts[localIndex];
    // With four to a page, 4 shown gives 3 / 4 * 4 = 0 and 5 shown gives 4. Zero is handled apart
    // because the unsigned subtraction would wrap.
    return shown == 0 ? 0 : (shown - 1) / kPerPage * kPerPage;
}

bool UnlockStamps::entryAtSlot(uint32_t localIndex, uint32_t slot, int32_t* entry) const
{
    // The player index must be checked before pageOffsetOf, which reads counts without a test.
    if (localIndex >= kLocalPlayers || slot >= kPerPage)
        return false;
    const uint32_t position = pageOffsetOf(localIndex) + slot;
    if (position >= counts[localIndex])
        return false;
    *entry = lists[localIndex][position];
    return true;
}

const char* UnlockStamps::titleOf(const UnlockSystem& unlocks, int32_t entry)
{
    // The placeholder is not a log position, so it is handled before the lookup.
    if (entry == kNothingUnlocked)
        return "lng_unlocks_none";
    const UnlockLogEntry* logged =
        entry >= 0 && uint32_t(entry) < unlocks.getLogSize() ? unlocks.getLogEntry(uint32_t(entry)) : nullptr;
    const StampKind* kind = logged != nullptr ? stampKindOf(logged->kind) : nullptr;
    if (kind == nullptr)
        return "";
    GameValueCollection records(kind->collection, kind->recordType);
    // The logged index is checked against the records as loaded now; one outside them gives an
    // empty title.
    if (logged->index < 0 || logged->index >= records.getCount())
        return "";
    const GameValue* title = records.getRecord(logged->index).findValue(kind->titleField);
    return title != nullptr ? title->asText() : "";
}

const char* UnlockStamps::badgeOf(const UnlockSystem& unlocks, int32_t entry)
{
    if (entry == kNothingUnlocked)
        return "UnlockBadge.no_unlocks";
    const UnlockLogEntry* logged =
        entry >= 0 && uint32_t(entry) < unlocks.getLogSize() ? unlocks.getLogEntry(uint32_t(entry)) : nullptr;
    const StampKind* kind = logged != nullptr ? stampKindOf(logged->kind) : nullptr;
    return kind != nullptr ? kind->badge : "";
}

} // namespace game
