// The leaderboard screen's texts: fixed buffers the published blocks point into, refilled in place
// so a binding never reads a freed text.
#include "ui/LeaderboardBlocks.h"

#include "base/core/QeTrace.h"
#include "ui/ShownRows.h"
#include "base/core/text/QeStringUtil.h"
#include "gameplay/network/LeaderboardManager.h"

#include <cstdio>

namespace ui {

namespace {

// Keeps the board's texts in arrays inside the object and publishes pointers to them, so a new
// page changes what the screen reads without publishing again. take() copies a page into the row
// texts, selects the first row and calls refresh(), which points the slots at the rows from the
// first shown one on. After publish(), the selection moves through the screen or
// stepPastShownRows(), and a refresh() must follow for the slots to catch up.
constexpr const char* kRowList = "lb_rows";
constexpr const char* kHeadBlocks[3] = {"lb_track", "lb_cc_class", "lb_view"};
constexpr const char* kColumnBlocks[LeaderboardBlocks::kColumnCount] = {"lb_rank", "lb_name", "lb_time"};
constexpr const char* kClassNames[3] = {"50cc", "100cc", "150cc"};
constexpr const char* kGlobalView = "Global";
constexpr const char* kFriendsView = "Friends";

} // namespace

LeaderboardBlocks::LeaderboardBlocks() : selection(names)
{
    selection.wrap = false;
    // The track and class pointers stay fixed, since setBoard() rewrites the buffers behind them;
    // only the view entry is repointed, between two literals.
    headShown[0] = track;
    headShown[1] = kartClass;
    headShown[2] = kGlobalView;
    // A slot can be read before the first take(), so each starts on an empty string rather than
    // null.
    for (auto& slot : slotShown)
        for (const char*& text : slot)
            text = "";
}

LeaderboardBlocks::~LeaderboardBlocks()
{
    withdraw();
}

qevo::QEerrno LeaderboardBlocks::publish()
{
    if (published)
        return qevo::QE_OK;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Marked first: a refusal half-way still withdraws what went out.
    published = true;
    qevo::QEerrno err = registry.addBuffer(kRowList, &selection);
    // The first refusal ends the loop and skips the shown rows, so err keeps that refusal's code.
    for (uint32_t i = 0; err == qevo::QE_OK && i < 3; ++i)
        err = registry.add(kHeadBlocks[i], &headShown[i], sizeof headShown[i]);
    if (err == qevo::QE_OK)
        err = publishShownRows(kColumnBlocks, kColumnCount, kSlots, &slotShown[0][0]);
    if (err != qevo::QE_OK)
        qevo::qeTraceChannel("UI", "The leaderboard's game values not all published (%d)\n", int(err));
    return err;
}

void LeaderboardBlocks::withdraw()
{
    if (!published)
        return;
    published = false;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Absent names answer 22 and change nothing: the same walk serves a half-published set.
    registry.removeSelection(&selection);
    for (const char* block : kHeadBlocks)
        registry.remove(block);
    withdrawShownRows(kColumnBlocks, kColumnCount, kSlots);
}

void LeaderboardBlocks::setBoard(const char* trackName, int32_t kartClassIndex)
{
    qevo::qeStringCopy(track, trackName != nullptr ? trackName : "", sizeof track);
    qevo::qeStringCopy(kartClass, kartClassIndex >= 0 && kartClassIndex < 3 ? kClassNames[kartClassIndex] : "-", sizeof kartClass);
    // Drops the previous board's rows at once, so the new heading never stands over old times.
    take(nullptr, 0);
}

void LeaderboardBlocks::setView(bool friends)
{
    headShown[2] = friends ? kFriendsView : kGlobalView;
}

void LeaderboardBlocks::take(const network::LeaderboardRow* rows, uint32_t count)
{
    // Null rows count as none and a longer page is cut: 250 rows become 100.
    names.rows = rows == nullptr ? 0 : count < kMaxRows ? count : kMaxRows;
    for (uint32_t row = 0; row < names.rows; ++row) {
        char (*texts)[kTextBytes] = names.texts[row];
        std::snprintf(texts[kColumnRank], kTextBytes, "%u", unsigned(rows[row].rank));
        // Names come from the board: cut to the column, whatever their length.
        qevo::qeStringCopy(texts[kColumnName], rows[row].name, kTextBytes);
        qevo::qeStringCopy(texts[kColumnTime], rows[row].timeText, kTextBytes);
    }
    selection.setIndex(0);
    // refresh() returns early when the top row is unchanged, so the old one is forgotten here;
    // otherwise a shorter page could leave slots on rows that are gone.
    first = ~0u;
    refresh();
}

bool LeaderboardBlocks::refresh()
{
    const uint32_t top = firstShownRow(first, selection.getIndex(), kSlots);
    if (top == first)
        return false;
    first = top;
    // Slots past the last row get "" from getRowText(): with 5 rows shown from the top, slots 5 to
    // 7 are blank.
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        for (uint32_t column = 0; column < kColumnCount; ++column)
            slotShown[slot][column] = getRowText(first + slot, Column(column));
    return true;
}

// Moves only the selection; the slots follow at the next refresh(). With 20 rows and the top at 0,
// Down on row 7 selects row 8, while Down on row 3 returns false.
bool LeaderboardBlocks::stepPastShownRows(bool down)
{
    const uint32_t selected = selection.getIndex();
    const uint32_t top = first == ~0u ? 0 : first;
    if (down && selected == top + kSlots - 1 && selected + 1 < names.rows) {
        selection.setIndex(selected + 1);
        return true;
    }
    if (!down && selected == top && selected > 0) {
        selection.setIndex(selected - 1);
        return true;
    }
    return false;
}

uint32_t LeaderboardBlocks::getHighlightedSlot() const
{
    const uint32_t top = first == ~0u ? 0 : first;
    const uint32_t selected = selection.getIndex();
    // With the top at 3 and row 5 selected, the answer is slot 2. Testing selected >= top first
    // keeps the unsigned subtraction from wrapping.
    return names.rows != 0 && selected >= top && selected - top < kSlots ? selected - top : kSlots;
}

const char* LeaderboardBlocks::getRowText(uint32_t row, Column column) const
{
    return row < names.rows && column < kColumnCount ? names.texts[row][column] : "";
}

const char* LeaderboardBlocks::getSlotText(uint32_t slot, Column column) const
{
    return slot < kSlots && column < kColumnCount ? slotShown[slot][column] : "";
}

} // namespace ui
