// The time-trial screens' game values, published under the names their packages bind. The track
// choice: "time_trial_tracks" (a selection over the playable tracks), the slots "tt_track_N" (N 0
// to 3: the selected track in slot 1, where the layout's highlight stands), the selected track's
// targets "tt_gold", "tt_silver", "tt_bronze" and the lead's best laps "tt_best_50cc",
// "tt_best_100cc", "tt_best_150cc". The results panel: "tt_player_name", "tt_session_fastest" and
// the race track's "tt_gold_target", "tt_silver_target", "tt_bronze_target". Every block points
// into this object, so it withdraws them before it goes. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "gameplay/players/TimeTrialResults.h"
#include "ui/controls/TimeTrialMarshals.h"

#include <cstdint>

namespace game {
class TrackDatabaseEntry;
}

namespace ui {

class TimeTrialBlocks {
public:
    static constexpr uint32_t kSlots = 4;
    static constexpr uint32_t kTracks = 20; // the time-trial records' tracks
    static constexpr uint32_t kTextBytes = 32;
    // The choice's texts besides the slots, in the order their blocks are named above.
    enum Field : uint32_t { kGold, kSilver, kBronze, kBest50, kBest100, kBest150, kFieldCount };
    // The results panel's texts.
    enum ResultField : uint32_t { kPlayerName, kSessionFastest, kGoldTarget, kSilverTarget, kBronzeTarget, kResultFieldCount };

    TimeTrialBlocks();
    ~TimeTrialBlocks(); // withdraw()
    TimeTrialBlocks(const TimeTrialBlocks&) = delete;
    TimeTrialBlocks& operator=(const TimeTrialBlocks&) = delete;

    // 0 once every block is published; else the first refusal's code.
    qevo::QEerrno publish();
    void withdraw();

    // The tracks named by `tracks` (at most 20), on `selected`; their targets and the lead's best
    // laps come through `services` (a track the store lacks shows "-" and no best).
    void take(const qevo::QeBoundList& tracks, uint32_t selected, const TimeTrialListServices& services);
    void refresh(); // the slots and the panel from the selection as it stands

    uint32_t getCount() const { return names.rows; }
    uint32_t getSelected() const { return selection.getIndex(); }
    const char* getTrackName(uint32_t track) const { return names.textAt(track); }
    int32_t getStoreIndex(uint32_t track) const { return track < names.rows ? storeIndex[track] : -1; }
    const char* getSlotText(uint32_t slot) const { return slot < kSlots ? slotShown[slot] : ""; }
    const char* getText(Field field) const { return field < kFieldCount ? texts[field] : ""; }

    // The results panel of a run whose best lap is `runBest` (game::kNoLapTime: none) against the
    // best stored before it and the race track's targets (null: none); the verdict says which
    // signals the panel is sent.
    game::TimeTrialVerdict takeRun(const char* player, uint64_t runBest, uint64_t storedBest, const game::TrackDatabaseEntry* track);
    const char* getResultText(ResultField field) const { return field < kResultFieldCount ? results[field] : ""; }

private:
    class NameList final : public qevo::QeBoundList {
    public:
        uint32_t count() const override { return rows; }
        const char* textAt(uint32_t index) const override { return index < rows ? texts[index] : ""; }
        char texts[kTracks][kTextBytes] = {};
        uint32_t rows = 0;
    };

    NameList names;
    qevo::QeSelection selection;
    int32_t storeIndex[kTracks] = {};
    TimeTrialListServices services;
    uint32_t filled = ~0u; // the track the panel shows
    const char* slotShown[kSlots] = {};
    char texts[kFieldCount][kTextBytes] = {};
    const char* shown[kFieldCount] = {};
    char results[kResultFieldCount][kTextBytes] = {};
    const char* resultShown[kResultFieldCount] = {};
    bool published = false;
};

} // namespace ui
