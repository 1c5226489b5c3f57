// The statistics screen's texts: fixed buffers the published blocks point into, refilled in
// place so a binding never reads a freed text.
#include "ui/StatsBlocks.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "base/core/QeTrace.h"
#include "game_values/GameValueCollection.h"

#include <cstdio>

namespace ui {

namespace {

// Shows a window of seven rows onto the current tab of a statistics list, with the selected row
// held in the second slot. Opening rebuilds the list and changing tab moves within it; both then
// recount the rows, put the selection on the first one and refill the slot texts. The published
// blocks point at those texts through pointers set once in the constructor. Moving the selection
// does not refill the slots by itself, so refresh has to follow it.
constexpr const char* kRows = "stats_rows";
constexpr const char* kColumnBlocks[StatsBlocks::kColumnCount] = {"stats_title", "stats_value"};
// Hashes of the field names that statsRowText is asked for. The entries are indexed by Column, so
// they must keep the same order as the enum and the block names above.
constexpr uint32_t kColumnFields[StatsBlocks::kColumnCount] = {qevo::qeUIHashName("title"), qevo::qeUIHashName("value")};
// The slot of the selected row; the rows before it are above.
constexpr uint32_t kSelectedSlot = 1;

void slotBlockName(uint32_t slot, uint32_t column, char* out, size_t size)
{
    std::snprintf(out, size, "%s_%u", kColumnBlocks[column], unsigned(slot));
}

// Counts the badges anew on each call, and a negative count becomes 0 so that it cannot turn into
// a huge unsigned row count.
uint32_t badgeCount()
{
    game::GameValueCollection badges("unlocks.unlockables.Badge", "Badge");
    const int count = badges.getCount();
    return count > 0 ? uint32_t(count) : 0u;
}

} // namespace

// The pointers are never moved afterwards; only the characters behind them change. The buffers
// start zeroed, so blocks published before open show empty texts.
StatsBlocks::StatsBlocks() : selection(rows)
{
    selection.wrap = false;
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        for (uint32_t column = 0; column < kColumnCount; ++column)
            shown[slot][column] = texts[slot][column];
}

StatsBlocks::~StatsBlocks()
{
    withdraw();
}

qevo::QEerrno StatsBlocks::publish()
{
    if (published)
        return qevo::QE_OK;
    // Marked first: a refusal half-way still withdraws what went out.
    published = true;
    qevo::QEerrno err = qevo::qeUIBoundDataRegistry().addBuffer(kRows, &selection);
    if (err == qevo::QE_OK)
        err = publishSlotBlocks();
    if (err != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "The statistics' game values not all published (%d)\n", int(err));
    return err;
}

qevo::QEerrno StatsBlocks::publishSlotBlocks()
{
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        for (uint32_t column = 0; column < kColumnCount; ++column) {
            char name[qevo::QeUIBoundDataBlock::kMaxName + 1];
            slotBlockName(slot, column, name, sizeof name);
            const qevo::QEerrno err = registry.add(name, &shown[slot][column], sizeof shown[slot][column]);
            if (err != qevo::QE_OK)
                return err;
        }
    }
    return qevo::QE_OK;
}

void StatsBlocks::withdraw()
{
    if (!published)
        return;
    published = false;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Absent names answer 22 and change nothing: the same walk serves a half-published set.
    registry.removeSelection(&selection);
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        for (uint32_t column = 0; column < kColumnCount; ++column) {
            char name[qevo::QeUIBoundDataBlock::kMaxName + 1];
            slotBlockName(slot, column, name, sizeof name);
            registry.remove(name);
        }
    }
}

// The services are kept in the object because rowText needs them again at every refresh. The old
// content is replaced before the build, and the tab is shown even when the build is missing or
// fails, so the slots never go on showing the previous list.
bool StatsBlocks::open(const StatsScreenServices& given)
{
    services = given;
    content = game::StatsListContent();
    const bool built = services.build != nullptr && services.build(services.context, &content);
    content.activate();
    showTab();
    return built;
}

bool StatsBlocks::moveTab(bool next)
{
    // When the content refuses the move, the selection and the slot texts stay as they are.
    if (!(next ? content.next() : content.previous()))
        return false;
    showTab();
    return true;
}

// The order matters: the row count bounds what rowText accepts and the index decides which rows
// are read, so both must be set before the refill.
void StatsBlocks::showTab()
{
    rows.rows = content.rowCountOfTab(badgeCount());
    selection.setIndex(0);
    refresh();
}

// The output is ended first, so a row past the tab gives "" without asking the services. `out`
// must have room for at least one character.
void StatsBlocks::rowText(uint32_t row, Column column, char* out, uint32_t capacity) const
{
    out[0] = '\0';
    if (row < rows.rows && column < kColumnCount)
        statsRowText(services, content, row, kColumnFields[column], out, capacity);
}

// With row 4 selected, slot 0 shows row 3, slot 1 row 4 and slot 6 row 9. With row 0 selected,
// slot 0 works out to 4294967295, which rowText's range check turns into an empty text.
void StatsBlocks::refresh()
{
    const uint32_t selected = selection.getIndex();
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        // Unsigned: the slot above the first row lands past the rows and stays empty.
        const uint32_t row = selected + slot - kSelectedSlot;
        for (uint32_t column = 0; column < kColumnCount; ++column)
            rowText(row, Column(column), texts[slot][column], kTextBytes);
    }
}

const char* StatsBlocks::getSlotText(uint32_t slot, Column column) const
{
    return slot < kSlots && column < kColumnCount ? texts[slot][column] : "";
}

} // namespace ui
