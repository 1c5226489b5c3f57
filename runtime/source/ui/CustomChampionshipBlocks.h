// The custom championship screen's game values, published under the names its package binds:
// "custom_tracks" (a selection over the tracks offered, or on the preset tab over the preset
// championships), the four shown rows' "custom_track_N", the six event rows' "custom_event_index_N",
// "custom_event_name_N" and "custom_event_mode_N", and the tab's texts "custom_list_head",
// "custom_events_head" and "custom_help".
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
    static constexpr uint32_t kMaxPresets = 32;
    enum Tab : uint32_t { kTabCustom, kTabPreset };
    static constexpr uint32_t kNameBytes = 32;
    enum EventColumn : uint32_t { kColumnIndex, kColumnName, kColumnMode, kEventColumnCount };

    CustomChampionshipBlocks();
    ~CustomChampionshipBlocks(); // withdraw()
    CustomChampionshipBlocks(const CustomChampionshipBlocks&) = delete;
    CustomChampionshipBlocks& operator=(const CustomChampionshipBlocks&) = delete;

    qevo::QEerrno publish(); // 0 once every block is published; else the first refusal's code
    void withdraw();

    // The custom tab: the tracks offered (the first kMaxTracks, names cut to their column); no
    // events yet and the selection on the first track.
    void takeTracks(const qevo::QeBoundList& tracks);
    // The preset tab: the championships offered (the first kMaxPresets, names cut), each open or
    // locked; the selection on the first and no events shown.
    void takePresets(const char* const* presets, const bool* locked, uint32_t count);
    // The event rows show these events (a preset's, at most kEventSlots) in place of the picks; the
    // heading says when the focused preset is locked.
    void showEvents(const char* const* tracks, const char* const* modes, uint32_t count, bool locked);
    Tab getTab() const { return tab; }
    uint32_t getFocused() const { return selection.getIndex(); }
    bool isPresetLocked(uint32_t preset) const { return tab != kTabPreset || preset >= names.rows || presetLocked[preset]; }
    const char* getListHead() const { return listHead; }
    const char* getEventsHead() const { return eventsHead; }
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
        char texts[kMaxPresets][kNameBytes] = {};
        uint32_t rows = 0;
    };

    void clearEvents();
    void addEvent(uint32_t track, const char* name, const char* mode);
    void showTab(Tab shown);

    NameList names;
    Tab tab = kTabCustom;
    bool presetLocked[kMaxPresets] = {};
    const char* listHead = "";
    const char* eventsHead = "";
    const char* help = "";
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
