// The custom championship screen's game values, published under the names its package binds:
// "custom_tracks" (a selection over the tracks offered), the four shown rows' "custom_track_N"
// and the six event rows' "custom_event_index_N", "custom_event_name_N" and "custom_event_mode_N".
// The tracks and events are copied in; every block points into this object, so it withdraws them
// before it goes. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"

#include <cstdint>

namespace ui {

class CustomChampionshipBlocks {
public:
    static constexpr uint32_t kTrackSlots = 4;
    static constexpr uint32_t kEventSlots = 6;
    static constexpr uint32_t kMaxTracks = 16;
    static constexpr uint32_t kNameBytes = 32;
    enum EventColumn : uint32_t { kColumnIndex, kColumnName, kColumnMode, kEventColumnCount };

    CustomChampionshipBlocks();
    ~CustomChampionshipBlocks(); // withdraw()
    CustomChampionshipBlocks(const CustomChampionshipBlocks&) = delete;
    CustomChampionshipBlocks& operator=(const CustomChampionshipBlocks&) = delete;

    qevo::QEerrno publish(); // 0 once every block is published; else the first refusal's code
    void withdraw();

    // The tracks offered (the first kMaxTracks, names cut to their column); no events yet and the
    // selection on the first track.
    void takeTracks(const qevo::QeBoundList& tracks);
    // The focused track as the next event, raced in `mode`; false once kEventSlots are picked.
    bool addFocusedTrack(const char* mode);
    void refresh(); // the shown track rows from the selection as it stands

    uint32_t getEventCount() const { return events; }
    uint32_t getEventTrack(uint32_t event) const { return event < events ? eventTracks[event] : 0; } // index among the tracks
    const char* getEventText(uint32_t event, EventColumn column) const;
    const char* getTrackName(uint32_t track) const { return names.textAt(track); }

private:
    class NameList final : public qevo::QeBoundList {
    public:
        uint32_t count() const override { return rows; }
        const char* textAt(uint32_t index) const override { return index < rows ? texts[index] : ""; }
        char texts[kMaxTracks][kNameBytes] = {};
        uint32_t rows = 0;
    };

    NameList names;
    qevo::QeSelection selection;
    uint32_t first = ~0u;
    const char* trackShown[kTrackSlots] = {};
    uint32_t events = 0;
    uint32_t eventTracks[kEventSlots] = {};
    char eventTexts[kEventSlots][kEventColumnCount][kNameBytes] = {};
    const char* eventShown[kEventSlots][kEventColumnCount] = {};
    bool published = false;
};

} // namespace ui
