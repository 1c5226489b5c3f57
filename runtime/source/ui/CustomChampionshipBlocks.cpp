// The custom championship screen's texts, copied into this object, which the published blocks
// point into, so a binding never reads a freed text.
#include "ui/CustomChampionshipBlocks.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "ui/ShownRows.h"

#include <cstdio>
#include <initializer_list>

namespace ui {

namespace {

// Holds the track or preset list, the picked events and the tab's wording, and gives the registry
// the addresses of pointer members, so the screen's texts change by repointing those members and
// nothing has to be published again. takeTracks or takePresets loads a list, drops the events and
// resets the selection. After that addFocusedTrack appends picks on the custom tab, while
// showEvents replaces the rows outright. refresh has to follow a move of the selection, because
// the shown track rows are worked out only there.
constexpr const char* kTrackList = "custom_tracks";
constexpr const char* kTrackColumns[] = {"custom_track"};
constexpr const char* kEventColumns[CustomChampionshipBlocks::kEventColumnCount] = {"custom_event_index", "custom_event_name",
                                                                                    "custom_event_mode"};

constexpr const char* kListHeadBlock = "custom_list_head";
constexpr const char* kEventsHeadBlock = "custom_events_head";
constexpr const char* kHelpBlock = "custom_help";

// String literals outlive every instance, so the members can point straight at these texts without
// copying them.
struct TabTexts {
    const char* listHead;
    const char* eventsHead;
    const char* help;
};
// Indexed by Tab, so the rows must stay in the order of that enum.
constexpr TabTexts kTabTexts[] = {
    {"Tracks", "Events", "Select: add event   |   Right: presets   |   Back"},
    {"Championships", "Events", "Select: race   |   Left: custom   |   Back"},
};
constexpr const char* kLockedEventsHead = "Events - Locked";

} // namespace

// The shown pointers start as null in the class and are set to empty texts here, so a binding
// finds a string even before a list has been taken.
CustomChampionshipBlocks::CustomChampionshipBlocks() : selection(names)
{
    selection.wrap = false;
    showTab(kTabCustom);
    for (const char*& text : trackShown)
        text = "";
    for (auto& row : eventShown)
        for (const char*& text : row)
            text = "";
}

CustomChampionshipBlocks::~CustomChampionshipBlocks()
{
    withdraw();
}

qevo::QEerrno CustomChampionshipBlocks::publish()
{
    if (published)
        return qevo::QE_OK;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Marked first: a refusal half-way still withdraws what went out.
    published = true;
    qevo::QEerrno err = registry.addBuffer(kTrackList, &selection);
    // Each step runs only if the one before it succeeded, which keeps the first refusal's code in
    // err.
    if (err == qevo::QE_OK)
        err = publishShownRows(kTrackColumns, 1, kTrackSlots, trackShown);
    if (err == qevo::QE_OK)
        err = publishShownRows(kEventColumns, kEventColumnCount, kEventSlots, &eventShown[0][0]);
    if (err == qevo::QE_OK)
        err = registry.add(kListHeadBlock, &listHead, sizeof listHead);
    if (err == qevo::QE_OK)
        err = registry.add(kEventsHeadBlock, &eventsHead, sizeof eventsHead);
    if (err == qevo::QE_OK)
        err = registry.add(kHelpBlock, &help, sizeof help);
    if (err != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "The custom championship's game values not all published (%d)\n", int(err));
    return err;
}

void CustomChampionshipBlocks::withdraw()
{
    if (!published)
        return;
    published = false;
    // Absent names answer 22 and change nothing: the same walk serves a half-published set.
    qevo::qeUIBoundDataRegistry().removeSelection(&selection);
    withdrawShownRows(kTrackColumns, 1, kTrackSlots);
    withdrawShownRows(kEventColumns, kEventColumnCount, kEventSlots);
    for (const char* name : {kListHeadBlock, kEventsHeadBlock, kHelpBlock})
        qevo::qeUIBoundDataRegistry().remove(name);
}

void CustomChampionshipBlocks::showTab(Tab shown)
{
    tab = shown;
    listHead = kTabTexts[shown].listHead;
    eventsHead = kTabTexts[shown].eventsHead;
    help = kTabTexts[shown].help;
}

// Only the count and the shown pointers are reset. The old characters stay in eventTexts, hidden
// by the check against events in getEventText.
void CustomChampionshipBlocks::clearEvents()
{
    events = 0;
    for (auto& row : eventShown)
        for (const char*& text : row)
            text = "";
}

void CustomChampionshipBlocks::takeTracks(const qevo::QeBoundList& tracks)
{
    showTab(kTabCustom);
    // names has room for 32 rows because the presets share it, but tracks stop at 16.
    names.rows = tracks.count() < kMaxTracks ? tracks.count() : kMaxTracks;
    for (uint32_t track = 0; track < names.rows; ++track)
        qevo::qeStringCopy(names.texts[track], tracks.textAt(track), kNameBytes);
    clearEvents();
    selection.setIndex(0);
    // ~0u is the value first starts with, so the new list's shown rows are not worked out from
    // where the previous list stood.
    first = ~0u;
    refresh();
}

// Both arrays must hold at least count entries, or 32 if count is larger. A null name becomes an
// empty row, so the later presets keep their indices and their locks.
void CustomChampionshipBlocks::takePresets(const char* const* presets, const bool* locked, uint32_t count)
{
    showTab(kTabPreset);
    names.rows = count < kMaxPresets ? count : kMaxPresets;
    for (uint32_t preset = 0; preset < names.rows; ++preset) {
        qevo::qeStringCopy(names.texts[preset], presets[preset] != nullptr ? presets[preset] : "", kNameBytes);
        presetLocked[preset] = locked[preset];
    }
    clearEvents();
    selection.setIndex(0);
    first = ~0u;
    refresh();
}

void CustomChampionshipBlocks::showEvents(const char* const* tracks, const char* const* modes, uint32_t count, bool locked)
{
    clearEvents();
    // These events come by name alone, so each is stored with track 0 and getEventTrack says
    // nothing useful about them. With a count of 8, the first six are shown.
    for (uint32_t event = 0; event < count && event < kEventSlots; ++event)
        addEvent(0, tracks[event], modes[event]);
    eventsHead = locked ? kLockedEventsHead : kTabTexts[tab].eventsHead;
}

// Does not check for room: both callers make sure events is below kEventSlots first. The texts are
// copied, so the caller's strings may go afterwards.
void CustomChampionshipBlocks::addEvent(uint32_t track, const char* name, const char* mode)
{
    eventTracks[events] = track;
    char(&row)[kEventColumnCount][kNameBytes] = eventTexts[events];
    // Rows are numbered from 1 for display: with two events already held, the new one reads "3".
    std::snprintf(row[kColumnIndex], kNameBytes, "%u", unsigned(events + 1));
    qevo::qeStringCopy(row[kColumnName], name != nullptr ? name : "", kNameBytes);
    qevo::qeStringCopy(row[kColumnMode], mode != nullptr ? mode : "", kNameBytes);
    for (uint32_t column = 0; column < kEventColumnCount; ++column)
        eventShown[events][column] = row[column];
    ++events;
}

bool CustomChampionshipBlocks::addFocusedTrack(const char* mode)
{
    const uint32_t track = selection.getIndex();
    // The row check also covers an empty list, where no index is valid. A track already picked is
    // accepted again as a further event.
    if (tab != kTabCustom || events >= kEventSlots || track >= names.rows)
        return false;
    addEvent(track, names.texts[track], mode);
    return true;
}

const char* CustomChampionshipBlocks::getEventText(uint32_t event, EventColumn column) const
{
    return event < events && column < kEventColumnCount ? eventTexts[event][column] : "";
}

void CustomChampionshipBlocks::refresh()
{
    first = firstShownRow(first, selection.getIndex(), kTrackSlots);
    // Slots past the end are blanked: with two rows and first at 0, slots 2 and 3 show empty
    // texts.
    for (uint32_t slot = 0; slot < kTrackSlots; ++slot)
        trackShown[slot] = first + slot < names.rows ? names.texts[first + slot] : "";
}

} // namespace ui
