// The custom championship screen's texts, copied into this object, which the published blocks
// point into, so a binding never reads a freed text.
#include "ui/CustomChampionshipBlocks.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "ui/ShownRows.h"

#include <cstdio>

namespace ui {

namespace {

constexpr const char* kTrackList = "custom_tracks";
constexpr const char* kTrackColumns[] = {"custom_track"};
constexpr const char* kEventColumns[CustomChampionshipBlocks::kEventColumnCount] = {"custom_event_index", "custom_event_name",
                                                                                    "custom_event_mode"};

} // namespace

CustomChampionshipBlocks::CustomChampionshipBlocks() : selection(names)
{
    selection.wrap = false;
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
    if (err == qevo::QE_OK)
        err = publishShownRows(kTrackColumns, 1, kTrackSlots, trackShown);
    if (err == qevo::QE_OK)
        err = publishShownRows(kEventColumns, kEventColumnCount, kEventSlots, &eventShown[0][0]);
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
}

void CustomChampionshipBlocks::takeTracks(const qevo::QeBoundList& tracks)
{
    names.rows = tracks.count() < kMaxTracks ? tracks.count() : kMaxTracks;
    for (uint32_t track = 0; track < names.rows; ++track)
        qevo::qeStringCopy(names.texts[track], tracks.textAt(track), kNameBytes);
    events = 0;
    for (auto& row : eventShown)
        for (const char*& text : row)
            text = "";
    selection.setIndex(0);
    first = ~0u;
    refresh();
}

bool CustomChampionshipBlocks::addFocusedTrack(const char* mode)
{
    const uint32_t track = selection.getIndex();
    if (events >= kEventSlots || track >= names.rows)
        return false;
    eventTracks[events] = track;
    char(&row)[kEventColumnCount][kNameBytes] = eventTexts[events];
    std::snprintf(row[kColumnIndex], kNameBytes, "%u", unsigned(events + 1));
    qevo::qeStringCopy(row[kColumnName], names.texts[track], kNameBytes);
    qevo::qeStringCopy(row[kColumnMode], mode != nullptr ? mode : "", kNameBytes);
    for (uint32_t column = 0; column < kEventColumnCount; ++column)
        eventShown[events][column] = row[column];
    ++events;
    return true;
}

const char* CustomChampionshipBlocks::getEventText(uint32_t event, EventColumn column) const
{
    return event < events && column < kEventColumnCount ? eventTexts[event][column] : "";
}

void CustomChampionshipBlocks::refresh()
{
    first = firstShownRow(first, selection.getIndex(), kTrackSlots);
    for (uint32_t slot = 0; slot < kTrackSlots; ++slot)
        trackShown[slot] = first + slot < names.rows ? names.texts[first + slot] : "";
}

} // namespace ui
