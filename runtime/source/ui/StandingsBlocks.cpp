// The standings' texts: fixed buffers the published blocks point into, refilled in place so a
// binding never reads a freed text.
#include "ui/StandingsBlocks.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "game_event_structure/Player.h"
#include "gameplay/race/RaceStandings.h"

#include <cstdio>

namespace ui {

namespace {

// Turns a championship's event order into fixed text buffers and publishes them, with a selection
// over the drivers' names, in the bound data registry. The blocks point at members of the object,
// so filling and publishing are independent: take rewrites the buffers whether or not the blocks
// are out. Publishing and withdrawing walk the same rows and build the same names, and the
// published flag keeps either from running twice in a row.
constexpr const char* kStandings = "championship_standings";
constexpr const char* kEvent = "standings_event";
constexpr const char* kColumnBlocks[StandingsBlocks::kColumnCount] = {"standing_pos", "standing_driver", "standing_race",
                                                                      "standing_total"};

void rowBlockName(uint32_t row, uint32_t column, char* out, size_t size)
{
    std::snprintf(out, size, "%s_%u", kColumnBlocks[column], unsigned(row));
}

} // namespace

// Every column pointer starts at an empty literal rather than null, so a row read before the first
// take gives "". The selection stops at the ends of the list instead of wrapping.
StandingsBlocks::StandingsBlocks() : selection(names)
{
    selection.wrap = false;
    for (RowTexts& row : rows)
        for (const char*& shown : row.shown)
            shown = "";
}

// The destructor's body runs before the members are destroyed, so the buffers and the selection
// still exist while their blocks are withdrawn.
StandingsBlocks::~StandingsBlocks()
{
    withdraw();
}

qevo::QEerrno StandingsBlocks::publish()
{
    if (published)
        return qevo::QE_OK;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Marked first: a refusal half-way still withdraws what went out.
    published = true;
    // Each step runs only while the ones before it succeeded, so `err` keeps the first refusal's
    // code for the trace and the caller.
    qevo::QEerrno err = registry.addBuffer(kStandings, &selection);
    if (err == qevo::QE_OK)
        err = registry.add(kEvent, &eventShown, sizeof eventShown);
    if (err == qevo::QE_OK)
        err = publishRowBlocks();
    if (err != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "The standings' game values not all published (%d)\n", int(err));
    return err;
}

qevo::QEerrno StandingsBlocks::publishRowBlocks()
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    for (uint32_t row = 0; row < kRows; ++row) {
        for (uint32_t column = 0; column < kColumnCount; ++column) {
            char name[qevo::QeUIBoundDataBlock::kMaxName + 1];
            rowBlockName(row, column, name, sizeof name);
            // The block is given the address of the column pointer, with a pointer's size, not the
            // characters themselves. The rows array must therefore stay where it is while
            // published.
            const qevo::QEerrno err = registry.add(name, &rows[row].shown[column], sizeof rows[row].shown[column]);
            if (err != qevo::QE_OK)
                return err;
        }
    }
    return qevo::QE_OK;
}

void StandingsBlocks::withdraw()
{
    if (!published)
        return;
    // Clearing the flag lets a later publish start again from the first block.
    published = false;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Absent names answer 22 and change nothing: the same walk serves a half-published set.
    registry.removeSelection(&selection);
    registry.remove(kEvent);
    for (uint32_t row = 0; row < kRows; ++row) {
        for (uint32_t column = 0; column < kColumnCount; ++column) {
            char name[qevo::QeUIBoundDataBlock::kMaxName + 1];
            rowBlockName(row, column, name, sizeof name);
            registry.remove(name);
        }
    }
}

void StandingsBlocks::take(const game::RaceStandings& standings, uint32_t event, uint32_t events)
{
    const game::RaceRecordList& order = standings.getEventOrder();
    // At most kRows records are shown: with 8 records rows 0 to 7 are filled and rows 8 to 11 get
    // a null record, while with 15 the last 3 are left out.
    const uint32_t shownRows = order.count < kRows ? order.count : kRows;
    for (uint32_t row = 0; row < kRows; ++row) {
        RowTexts& texts = rows[row];
        char* name = names.texts[row];
        const game::RaceFinishRecord* record = row < shownRows ? order.items[row] : nullptr;
        // All four texts are emptied before the record is looked at, so a row that had a driver
        // last time and has none now keeps nothing of the old one.
        texts.position[0] = texts.race[0] = texts.total[0] = name[0] = '\0';
        if (record != nullptr) {
            std::snprintf(texts.position, sizeof texts.position, "%u", unsigned(row + 1));
            std::snprintf(texts.race, sizeof texts.race, "%d", int(record->eventPoints));
            std::snprintf(texts.total, sizeof texts.total, "%d", int(record->eventTotal));
            // A missing or empty display name falls back to the slot counted from 1, so slotIndex
            // 3 reads "Kart 4". A record without a player reads "Kart 0".
            const game::Player* player = record->player;
            const char* shownName = player != nullptr ? player->getDisplayName() : nullptr;
            if (shownName != nullptr && shownName[0] != '\0')
                qevo::qeStringCopy(name, shownName, kNameBytes);
            else
                std::snprintf(name, kNameBytes, "Kart %u", unsigned(player != nullptr ? player->slotIndex + 1 : 0));
        }
        texts.shown[kColumnPosition] = texts.position;
        texts.shown[kColumnDriver] = name;
        texts.shown[kColumnRace] = texts.race;
        texts.shown[kColumnTotal] = texts.total;
    }
    // The new count is set before the index goes back to the top, so the selection's list already
    // has its new length by then.
    names.rows = shownRows;
    selection.setIndex(0);
    std::snprintf(eventText, sizeof eventText, "Event %u of %u", unsigned(event), unsigned(events));
}

const char* StandingsBlocks::getText(uint32_t row, Column column) const
{
    return row < kRows && column < kColumnCount ? rows[row].shown[column] : "";
}

} // namespace ui
