// The time-trial screens' texts: fixed buffers the published blocks point into, refilled in place
// so a binding never reads a freed text.
#include "ui/TimeTrialBlocks.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/DatabaseStore.h"
#include "databases/TrackDatabaseEntry.h"

#include <cstdio>

namespace ui {

namespace {

// Turns a list of tracks and a finished run into short texts and lends them to the UI registry,
// where layouts find them by name. take() copies the track names, looks up their places in the
// store and moves the selection; refresh() then derives the four slots and the chosen track's
// targets and best laps. takeRun() fills the results texts on a separate path and leaves the
// selection alone. The registry holds addresses inside the object, so what publish() hands out has
// to be withdrawn before the object goes.
constexpr const char* kTrackList = "time_trial_tracks";
constexpr const char* kSlotBlocks[TimeTrialBlocks::kSlots] = {"tt_track_0", "tt_track_1", "tt_track_2", "tt_track_3"};
// Same order as the Field enum, because publish() pairs name and text by index.
constexpr const char* kFieldBlocks[TimeTrialBlocks::kFieldCount] = {"tt_gold",      "tt_silver",     "tt_bronze",
                                                                    "tt_best_50cc", "tt_best_100cc", "tt_best_150cc"};
constexpr const char* kResultBlocks[TimeTrialBlocks::kResultFieldCount] = {
    "tt_player_name", "tt_session_fastest", "tt_gold_target", "tt_silver_target", "tt_bronze_target"};
// The best-lap fields by kart class, as the fastest-lap text reads them.
constexpr uint32_t kClassFields[3] = {qevo::qeUIHashName("50cc"), qevo::qeUIHashName("100cc"), qevo::qeUIHashName("150cc")};
// With 1, a selection of track 5 puts tracks 4, 5, 6 and 7 into slots 0 to 3.
constexpr uint32_t kSelectedSlot = 1; // where the layout's highlight stands
constexpr const char* kNoTarget = "-";

// Writes one row per medal from `out` on, so the caller's medal rows must lie next to each other
// in the order of `milliseconds`. A target of 0 counts as none and reads "-", just as a null track
// does.
void targetTexts(const game::TrackDatabaseEntry* track, char (*out)[TimeTrialBlocks::kTextBytes])
{
    const game::TimeTrialTargets targets = track != nullptr ? game::TimeTrialTargets::of(*track) : game::TimeTrialTargets();
    for (uint32_t medal = 0; medal < game::kMedalCount; ++medal) {
        if (track == nullptr || targets.milliseconds[medal] == 0)
            qevo::qeStringCopy(out[medal], kNoTarget, TimeTrialBlocks::kTextBytes);
        else
            timeTrialTimeText(targets.milliseconds[medal], out[medal], TimeTrialBlocks::kTextBytes);
    }
}

const game::TrackDatabaseEntry* trackOfStore(const game::DatabaseStore* store, int32_t index)
{
    // -1 stands for a track the store lacks; the cast below would turn it into 4294967295.
    if (store == nullptr || index < 0)
        return nullptr;
    return static_cast<const game::TrackDatabaseEntry*>(store->getAt(&game::TrackDatabaseEntry::typeInfo, uint32_t(index)));
}

} // namespace

TimeTrialBlocks::TimeTrialBlocks() : selection(names)
{
    selection.wrap = false;
    for (const char*& slot : slotShown)
        slot = "";
    // The registry is given the addresses of these pointers. They stay on their buffers from here
    // on, and new text is written into the buffer itself.
    for (uint32_t field = 0; field < kFieldCount; ++field)
        shown[field] = texts[field];
    for (uint32_t field = 0; field < kResultFieldCount; ++field)
        resultShown[field] = results[field];
}

TimeTrialBlocks::~TimeTrialBlocks()
{
    withdraw();
}

qevo::QEerrno TimeTrialBlocks::publish()
{
    if (published)
        return qevo::QE_OK;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Marked first: a refusal half-way still withdraws what went out.
    published = true;
    // The loops stop as soon as `err` is set, so the first refusal's code is the one returned.
    qevo::QEerrno err = registry.addBuffer(kTrackList, &selection);
    for (uint32_t slot = 0; err == qevo::QE_OK && slot < kSlots; ++slot)
        err = registry.add(kSlotBlocks[slot], &slotShown[slot], sizeof slotShown[slot]);
    for (uint32_t field = 0; err == qevo::QE_OK && field < kFieldCount; ++field)
        err = registry.add(kFieldBlocks[field], &shown[field], sizeof shown[field]);
    for (uint32_t field = 0; err == qevo::QE_OK && field < kResultFieldCount; ++field)
        err = registry.add(kResultBlocks[field], &resultShown[field], sizeof resultShown[field]);
    if (err != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "The time-trial screens' game values not all published (%d)\n", int(err));
    return err;
}

void TimeTrialBlocks::withdraw()
{
    if (!published)
        return;
    published = false;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Absent names answer 22 and change nothing: the same walk serves a half-published set.
    registry.removeSelection(&selection);
    for (const char* block : kSlotBlocks)
        registry.remove(block);
    for (const char* block : kFieldBlocks)
        registry.remove(block);
    for (const char* block : kResultBlocks)
        registry.remove(block);
}

void TimeTrialBlocks::take(const qevo::QeBoundList& tracks, uint32_t selected, const TimeTrialListServices& given)
{
    services = given;
    names.rows = tracks.count() < kTracks ? tracks.count() : kTracks;
    for (uint32_t i = 0; i < names.rows; ++i) {
        qevo::qeStringCopy(names.texts[i], tracks.textAt(i), kTextBytes);
        storeIndex[i] = services.store != nullptr ? services.store->indexOf(&game::TrackDatabaseEntry::typeInfo, names.texts[i]) : -1;
    }
    selection.setIndex(selected < names.rows ? selected : 0);
    // No track has this index, so refresh() fills the panel even when the new list is on the same
    // number as the old one.
    filled = ~0u;
    refresh();
}

void TimeTrialBlocks::refresh()
{
    const uint32_t selected = selection.getIndex();
    // With track 0 selected, slot 0 asks for index 4294967295 and gets "", while slot 1 gets track
    // 0.
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        slotShown[slot] = names.textAt(selected + slot - kSelectedSlot); // unsigned: before the first is past the end
    // The lookups below run only for a newly selected track. Best laps stored meanwhile for the
    // same track show after the next take() or a move of the selection.
    if (filled == selected)
        return;
    filled = selected;
    const int32_t track = getStoreIndex(selected);
    targetTexts(trackOfStore(services.store, track), texts);
    for (uint32_t kartClass = 0; kartClass < 3; ++kartClass) {
        // Relies on the three best-lap fields being adjacent in Field: class 2 writes texts[3 +
        // 2], which is kBest150.
        char* best = texts[kBest50 + kartClass];
        if (track < 0 || services.players == nullptr)
            qevo::qeStringCopy(best, "--:--.--", kTextBytes);
        else
            fastestLapText(services, kClassFields[kartClass], track, best, kTextBytes);
    }
}

// The panel gets texts, but the verdict is judged from the numbers themselves. `storedBest` goes
// into the verdict alone and is not shown.
game::TimeTrialVerdict TimeTrialBlocks::takeRun(const char* player, uint64_t runBest, uint64_t storedBest,
                                                const game::TrackDatabaseEntry* track)
{
    qevo::qeStringCopy(results[kPlayerName], player != nullptr ? player : "", kTextBytes);
    if (runBest == game::kNoLapTime)
        qevo::qeStringCopy(results[kSessionFastest], "--:--.--", kTextBytes);
    else
        timeTrialTimeText(runBest, results[kSessionFastest], kTextBytes);
    targetTexts(track, results + kGoldTarget);
    const game::TimeTrialTargets targets = track != nullptr ? game::TimeTrialTargets::of(*track) : game::TimeTrialTargets();
    return game::judgeTimeTrialLap(runBest, storedBest, track != nullptr ? &targets : nullptr);
}

} // namespace ui
